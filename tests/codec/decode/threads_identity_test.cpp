// Decompression on worker threads against the serial decoder: every container, sampling and
// Qfactor (field coding included), restart intervals, markers inside the coded data, truncated
// files, memory budgets and output kinds give the same pixels, files and statuses with 1, 3 and
// 4 threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "codec/compress.h"
#include "codec/decoder.h"
#include "codec/decompress.h"
#include "core/status.h"
#include "platform/machine.h"
#include "platform/worker_pool.h"
#include "tests/codec/decode/decode_fixtures.h"

using namespace decode_test;

namespace {

constexpr uint16_t kThreadCounts[] = {3, 4};

void Machine(uint32_t conventionalKb) {
  MachineConfig c = orva_test::DefaultConfig();
  c.conventionalKb = conventionalKb;
  ConfigureMachine(c);
}

// A 24-bit (or grey) BitMap of the test picture, row 0 at the top.
void MakeSource(BitMap* b, const Image& im, bool grey) {
  orva_test::MakeBitMap(b, orva_test::Kind::Ems, static_cast<int16_t>(im.Width),
                        static_cast<int16_t>(im.Height), grey ? 8 : 24);
  b->Orientation = 2;
  b->BgrOrder = 0;
  if (grey) {
    b->Flags |= BITMAP_GREY;
    for (int i = 0; i < 256; ++i)
      b->Palette[3 * i] = b->Palette[3 * i + 1] = b->Palette[3 * i + 2] = static_cast<uint8_t>(i);
  }
  std::vector<uint8_t> row(b->BytesPerLine);
  for (int y = 0; y < im.Height; ++y) {
    for (int x = 0; x < im.Width; ++x) {
      const uint8_t* p = im.At(x, y);
      if (grey) {
        row[x] = static_cast<uint8_t>((77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8);
      } else {
        std::copy(p, p + 3, &row[3 * x]);
      }
    }
    PutBitMapRow(b, row.data(), static_cast<int16_t>(y), b->BytesPerLine);
  }
}

struct Outcome {
  int16_t status;
  std::vector<uint8_t> bytes;  // the output file, or the decoded BitMap's picture
  bool operator==(const Outcome& o) const { return status == o.status && bytes == o.bytes; }
};

// Every way out of the decoder for one compressed file.
std::vector<Outcome> DecodeAllWays(const std::string& file) {
  std::vector<Outcome> out;
  for (int16_t code : {DECOMPRESS_TGA24, DECOMPRESS_TGA16}) {
    const int16_t status = DecompressToTga(file.c_str(), "o.tga", code);
    out.push_back({status, orva_test::ReadFile("o.tga")});
  }
  BitMap b{};
  const int16_t status = DecompressToBitMap(file.c_str(), &b, DECOMPRESS_TYPE_TRUE_COLOUR);
  out.push_back({status, status == SUCCESS ? FromBitMap(&b).Rgb : std::vector<uint8_t>{}});
  FreeBitMap(&b);
  return out;
}

class DecompressThreads : public testing::Test {
 protected:
  void SetUp() override { ResetCodecState(); }
  void TearDown() override {
    ResetWorkers(0);
    ResetCodecState();
  }
};

TEST_F(DecompressThreads, EveryFileDecodesTheSameOnEveryThreadCount) {
  const Image im = MakePicture(520, 300);
  std::vector<std::string> files;
  Machine(600);
  for (bool grey : {false, true}) {
    BitMap source{};
    MakeSource(&source, im, grey);
    for (int16_t format = ORVA; format <= ORVA2JTF; ++format) {
      std::vector<int16_t> qfactors = {20, 80};
      if (format == ORVA) qfactors = {5, 20, 60, 150};  // 1 x 1, 2 x 1, 2 x 2, field coding
      if (grey) qfactors = {30};
      for (int16_t q : qfactors) {
        const std::string name =
            "f" + std::to_string(format) + "q" + std::to_string(q) + (grey ? "g" : "c") + ".jpg";
        ASSERT_EQ(CompressBitMap(&source, name.c_str(), format, q, 1), SUCCESS) << name;
        files.push_back(name);
      }
    }
    FreeBitMap(&source);
  }
  // Damaged streams: cut inside the coded data, and bytes of the data replaced by a marker.
  {
    std::vector<uint8_t> f = orva_test::ReadFile("f1q20c.jpg");
    std::vector<uint8_t> cut(f.begin(), f.begin() + static_cast<long>(f.size() * 2 / 3));
    orva_test::WriteFile("cut.jpg", cut);
    f[f.size() / 2] = 0xFF;
    f[f.size() / 2 + 1] = 0xD3;
    orva_test::WriteFile("marker.jpg", f);
    files.push_back("cut.jpg");
    files.push_back("marker.jpg");
    // A marker put between data bytes (an early EOI, a stray RST) and a run of noise, where the
    // threaded decoder's plain stretches must stop as the serial decoder does.
    const std::vector<uint8_t> g = orva_test::ReadFile("f3q20c.jpg");
    const long third = static_cast<long>(g.size() / 3);
    std::vector<uint8_t> eoi = g, rst = g, noise = g;
    eoi.insert(eoi.begin() + 2 * third, {0xFF, 0xD9});
    rst.insert(rst.begin() + third, {0xFF, 0xD5});
    for (long i = 0; i < 24; ++i)
      noise[static_cast<size_t>(third + 7 * i)] = static_cast<uint8_t>(37 * i + 11);
    orva_test::WriteFile("eoi.jpg", eoi);
    orva_test::WriteFile("rst.jpg", rst);
    orva_test::WriteFile("noise.jpg", noise);
    for (const char* name : {"eoi.jpg", "rst.jpg", "noise.jpg"})
      files.push_back(name);
  }
  // Restart intervals, from libjpeg when it is there.
  if (ToolAvailable("cjpeg")) {
    WritePpm("in.ppm", im);
    for (const char* sample : {"1x1", "2x1", "2x2"}) {
      const std::string name = std::string("restart") + sample + ".jpg";
      ASSERT_EQ(decode_test::Run(std::string("cjpeg -baseline -restart 3 -sample ") + sample +
                                 " -outfile " + name + " in.ppm"),
                0);
      files.push_back(name);
    }
    // The same markers with the DRI segment taken out: without an interval each one is passed
    // where it stands, at the start of an MCU.
    std::vector<uint8_t> f = orva_test::ReadFile("restart1x1.jpg");
    for (size_t i = 0; i + 6 <= f.size(); ++i) {
      if (f[i] == 0xFF && f[i + 1] == 0xDD) {
        f.erase(f.begin() + static_cast<long>(i), f.begin() + static_cast<long>(i) + 6);
        break;
      }
    }
    orva_test::WriteFile("nodri.jpg", f);
    files.push_back("nodri.jpg");
  }
  for (uint32_t kb : {600u, 120u}) {
    Machine(kb);
    for (const std::string& file : files) {
      ResetWorkers(1);
      const std::vector<Outcome> serial = DecodeAllWays(file);
      const bool damaged = file == "cut.jpg" || file == "rst.jpg" || file == "noise.jpg";
      if (!damaged && kb == 600) {
        for (const Outcome& o : serial)
          ASSERT_EQ(o.status, SUCCESS) << file << " kb " << kb;
      }
      for (uint16_t threads : kThreadCounts) {
        if (kb != 600 && threads != 4) continue;
        ResetWorkers(threads);
        const std::vector<Outcome> threaded = DecodeAllWays(file);
        // A one-piece file has the lane as well as the workers: a shortage of work memory would
        // pass the identity unseen, the decode going on serially.
        if (!damaged && file.find("jpg") != std::string::npos && file[0] == 'f' &&
            (file[1] == '1' || file[1] == '3' || file[1] == '5')) {
          EXPECT_EQ(DecodeThreading(), 3) << file << " threads " << threads;
        }
        for (size_t i = 0; i < serial.size(); ++i) {
          EXPECT_TRUE(threaded[i] == serial[i])
              << file << " kb " << kb << " threads " << threads << " output " << i;
        }
      }
    }
  }
}

}  // namespace
