// The GIF LZW encoder against the hashed string table GIF writers have always used (the Unix
// compress table: 5003 slots probed from (c << 4) XOR p with the displacement 5003 - i), kept
// here as the reference: the image data SaveGif writes must be byte for byte what the hashed
// encoder makes of the same pixels, on images that fill the table many times over, that never
// fill it, that build long strings, and at the edges of the sub-block and code-width steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/status.h"
#include "formats/gif.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The hashed encoder with 9-bit initial codes: pixels (top row first, one byte each) in, image
// data sub-blocks (without the terminator) out.
Bytes HashedLzw(const Bytes& pixels) {
  constexpr int kSlots = 5003;
  std::vector<int32_t> hash(kSlots, -1);
  std::vector<uint16_t> codes(kSlots, 0);
  Bytes data;
  uint32_t bits = 0;
  int bitCount = 0, width = 9, limit = 511, nextFree = 258;
  bool clearSignalled = false;
  auto output = [&](int code) {
    bits |= static_cast<uint32_t>(code) << bitCount;
    bitCount += width;
    while (bitCount >= 8) {
      data.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      bitCount -= 8;
    }
    if (clearSignalled) {
      width = 9;
      limit = 511;
      clearSignalled = false;
    } else if (nextFree > limit) {
      ++width;
      limit = width == 12 ? 4096 : (1 << width) - 1;
    }
  };
  output(256);
  if (!pixels.empty()) {
    int prefix = pixels[0];
    for (size_t x = 1; x < pixels.size(); ++x) {
      int c = pixels[x];
      int32_t key = (c << 12) + prefix;
      int slot = (c << 4) ^ prefix;
      bool found = hash[slot] == key;
      if (!found && hash[slot] >= 0) {
        int displacement = slot == 0 ? 1 : kSlots - slot;
        do {
          slot -= displacement;
          if (slot < 0) slot += kSlots;
          found = hash[slot] == key;
        } while (!found && hash[slot] >= 0);
      }
      if (found) {
        prefix = codes[slot];
        continue;
      }
      output(prefix);
      if (nextFree < 4096) {
        codes[slot] = static_cast<uint16_t>(nextFree++);
        hash[slot] = key;
      } else {
        std::fill(hash.begin(), hash.end(), -1);
        nextFree = 258;
        clearSignalled = true;
        output(256);
      }
      prefix = c;
    }
    output(prefix);
  }
  output(257);
  while (bitCount > 0) {
    data.push_back(static_cast<uint8_t>(bits));
    bits >>= 8;
    bitCount -= 8;
  }
  Bytes blocks;
  for (size_t at = 0; at < data.size(); at += 254) {
    size_t n = std::min<size_t>(254, data.size() - at);
    blocks.push_back(static_cast<uint8_t>(n));
    blocks.insert(blocks.end(), data.begin() + static_cast<long>(at),
                  data.begin() + static_cast<long>(at + n));
  }
  return blocks;
}

struct Picture {
  std::string name;
  int16_t width;
  int16_t height;
  int16_t bits;  // of the BitMap: 1, 4 or 8
  uint32_t (*pixel)(int x, int y, uint32_t noise);
};

uint32_t Noise(int, int, uint32_t n) {
  return n >> 24;
}
uint32_t FewColours(int x, int y, uint32_t n) {
  return ((x / 3 + y) & 1) * 2 + ((n >> 28) == 0);
}
uint32_t Flat(int, int, uint32_t) {
  return 77;
}
uint32_t Photo(int x, int y, uint32_t n) {
  return (x / 24 + y / 16) % 200 + ((x / 300 + y / 200) % 2) * 40 + (n >> 30);
}
uint32_t Pattern(int x, int y, uint32_t) {
  return static_cast<uint32_t>((x * 13 + y * 7) ^ (x * y));
}

const Picture kPictures[] = {
    {"noise_fills_the_table_again_and_again", 600, 400, 8, Noise},
    {"few_colours_reach_twelve_bit_codes", 997, 301, 8, FewColours},
    {"flat_builds_long_strings", 1500, 900, 8, Flat},
    {"photograph_like", 1200, 800, 8, Photo},
    {"pattern", 255, 129, 8, Pattern},
    {"one_pixel", 1, 1, 8, Noise},
    {"one_row", 3001, 1, 8, Noise},
    {"one_column", 1, 2999, 8, Photo},
    {"four_bit", 513, 77, 4, Noise},
    {"one_bit", 1001, 203, 1, Noise},
};

class GifLzwIdentity : public testing::TestWithParam<Picture> {};

TEST_P(GifLzwIdentity, SavedDataIsTheHashedEncodersBytes) {
  const Picture& p = GetParam();
  for (uint8_t orientation : {uint8_t{0}, uint8_t{2}}) {
    BitMap b{};
    // Small pictures in one conventional block, large ones in expanded memory.
    bool small = static_cast<int32_t>(p.width) * p.height * p.bits / 8 < 32768;
    orva_test::MakeBitMap(&b, small ? orva_test::Kind::Conventional : orva_test::Kind::Ems, p.width,
                          p.height, p.bits);
    b.Orientation = orientation;
    b.FileFormat = 4;
    // Pixels in file order (top row first), and the same pixels packed into BitMap rows.
    Bytes pixels;
    uint32_t seed = 12345;
    const uint32_t mask = (1u << p.bits) - 1;
    Bytes row(b.BytesPerLine);
    for (int fileRow = 0; fileRow < p.height; ++fileRow) {
      std::fill(row.begin(), row.end(), 0);
      for (int x = 0; x < p.width; ++x) {
        seed = seed * 1103515245 + 12345;
        uint32_t v = p.pixel(x, fileRow, seed) & mask;
        pixels.push_back(static_cast<uint8_t>(v));
        int per = 8 / p.bits;
        row[x / per] |= static_cast<uint8_t>(v << (8 - p.bits * (x % per + 1)));
      }
      int y = orientation == 2 ? fileRow : p.height - 1 - fileRow;
      ASSERT_EQ(PutBitMapRow(&b, row.data(), static_cast<int16_t>(y), b.BytesPerLine),
                static_cast<int32_t>(b.BytesPerLine));
    }
    ASSERT_EQ(SaveGif("x.gif", &b, 8), SUCCESS);
    Bytes file = orva_test::ReadFile("x.gif");
    constexpr size_t kDataStart = 13 + 768 + 11;
    ASSERT_GT(file.size(), kDataStart + 2);
    Bytes data(file.begin() + kDataStart, file.end() - 2);
    Bytes expected = HashedLzw(pixels);
    EXPECT_EQ(data.size(), expected.size()) << p.name;
    EXPECT_TRUE(data == expected) << p.name << " orientation " << int{orientation};
    EXPECT_EQ(file[file.size() - 2], 0);
    FreeBitMap(&b);
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, GifLzwIdentity, testing::ValuesIn(kPictures),
                         [](const testing::TestParamInfo<Picture>& info) {
                           return info.param.name;
                         });

}  // namespace
