// Compression and decompression over a sweep of conventional memory sizes: each run either fails
// for want of memory (-1 or -60) or succeeds, and once it has succeeded at some size it succeeds
// at every larger one. The bands are sized from what the run's other buffers and tables leave,
// so more memory can only give larger bands, never a failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/decompress.h"
#include "tests/codec/encode/encode_fixtures.h"

using namespace encode_test;
using orva_test::Kind;

namespace {

struct Case {
  const char* Name;
  int16_t Format;
  int16_t Qfactor;  // above 100 with the ORVA format: field coding
  bool Grey;
};

constexpr Case kCases[] = {
    {"orva", ORVA, 50, false},           {"orva field", ORVA, 150, false},
    {"orva grey", ORVA, 50, true},       {"orva field grey", ORVA, 150, true},
    {"jfif", JFIF, 50, false},           {"jfif grey", JFIF, 50, true},
    {"jtif", JTIF, 50, false},           {"jtif grey", JTIF, 50, true},
    {"orva1jfif", ORVA1JFIF, 50, false}, {"orva1jtif", ORVA1JTIF, 50, false},
    {"orva2jfif", ORVA2JFIF, 50, false}, {"orva2jtf", ORVA2JTF, 50, false},
};

constexpr int kWidth = 512;
constexpr int kHeight = 384;

void Configure(uint32_t conventionalKb) {
  MachineConfig config = orva_test::DefaultConfig();
  config.conventionalKb = conventionalKb;
  ConfigureMachine(config);
}

int16_t Compress(const Case& c, const std::string& out) {
  BitMap b{};
  if (c.Grey) {
    MakeGreyBitMap(&b, Kind::Xms, kWidth, kHeight, GreyPicture(kWidth, kHeight));
  } else {
    MakeColourBitMap(&b, Kind::Xms, kWidth, kHeight, Picture(kWidth, kHeight));
  }
  const int16_t status = CompressBitMap(&b, out.c_str(), c.Format, c.Qfactor, 0);
  FreeBitMap(&b);
  return status;
}

int16_t DecompressToFile(const std::string& in) {
  return DecompressToTga(in.c_str(), "sweep.tga", DECOMPRESS_TGA24);
}

int16_t DecompressToNewBitMap(const std::string& in) {
  BitMap b{};
  const int16_t status = DecompressToBitMap(in.c_str(), &b, DECOMPRESS_TYPE_TRUE_COLOUR);
  if (BitMapHasStorage(&b)) FreeBitMap(&b);
  return status;
}

// The statuses of one operation by memory size: failures only for want of memory, and none
// above the first size that worked.
void ExpectMonotonic(const std::string& what, const std::vector<uint32_t>& sizes,
                     const std::vector<int16_t>& statuses) {
  bool worked = false;
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (statuses[i] == SUCCESS) {
      worked = true;
      continue;
    }
    EXPECT_TRUE(statuses[i] == ERR_NO_MEMORY || statuses[i] == ERR_BAND_MEMORY)
        << what << " at " << sizes[i] << " KB: " << statuses[i];
    EXPECT_FALSE(worked) << what << " failed with " << statuses[i] << " at " << sizes[i]
                         << " KB after working with less";
  }
  EXPECT_TRUE(worked) << what << " never worked";
}

TEST(MemorySweep, MoreMemoryNeverFailsWhereLessWorked) {
  // The files to decompress, made with the default memory.
  for (const Case& c : kCases)
    ASSERT_EQ(Compress(c, std::string(c.Name) + ".cmp"), SUCCESS) << c.Name;
  std::vector<uint32_t> sizes;
  for (uint32_t kb = 24; kb <= 600; kb += 24)
    sizes.push_back(kb);
  std::vector<std::vector<int16_t>> compressed(std::size(kCases)), toFile(std::size(kCases)),
      toBitMap(std::size(kCases));
  for (uint32_t kb : sizes) {
    Configure(kb);
    for (size_t i = 0; i < std::size(kCases); ++i) {
      const std::string file = std::string(kCases[i].Name) + ".cmp";
      compressed[i].push_back(Compress(kCases[i], "sweep.cmp"));
      toFile[i].push_back(DecompressToFile(file));
      toBitMap[i].push_back(DecompressToNewBitMap(file));
    }
  }
  Configure(orva_test::DefaultConfig().conventionalKb);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const std::string name = kCases[i].Name;
    ExpectMonotonic("compress " + name, sizes, compressed[i]);
    ExpectMonotonic("decompress " + name + " to TGA", sizes, toFile[i]);
    ExpectMonotonic("decompress " + name + " to a BitMap", sizes, toBitMap[i]);
  }
}

}  // namespace
