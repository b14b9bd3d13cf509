// The vector colour conversion against the table conversion it replaces: for every input layout
// and luminance sampling, MCUs that put every byte value (every 5-bit value for 16-bit pixels)
// in every channel of every pixel, solid and saturated colours (the largest chrominance sums),
// and random pixels must give the same blocks, sample for sample. Each MCU row is its own
// allocation ending at the MCU's last byte, so a read past it shows under AddressSanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codec/encoder_internal.h"
#include "tests/codec/encode/encode_fixtures.h"

using namespace encode_test;

namespace {

struct Shape {
  int16_t Layout;
  int BytesPerPixel;
  int16_t H, V;
};

constexpr Shape kShapes[] = {
    {LAYOUT_16, 2, 1, 1}, {LAYOUT_16, 2, 2, 1}, {LAYOUT_16, 2, 2, 2}, {LAYOUT_16, 2, 4, 1},
    {LAYOUT_24, 3, 1, 1}, {LAYOUT_24, 3, 2, 1}, {LAYOUT_24, 3, 2, 2}, {LAYOUT_24, 3, 4, 1},
    {LAYOUT_32, 4, 1, 1}, {LAYOUT_32, 4, 2, 1}, {LAYOUT_32, 4, 2, 2}, {LAYOUT_32, 4, 4, 1},
};

// Pixel bytes of one MCU, row after row; the MCU is converted from separately allocated rows
// that start `kLead` bytes before its first pixel and end at its last byte.
using McuBytes = std::vector<uint8_t>;
constexpr uint32_t kLead = 5;

class ColourVector : public CodecTest {
 protected:
  void Compare(const Shape& s, const std::vector<McuBytes>& mcus) {
    EncoderState e{};
    e.Layout = s.Layout;
    e.BytesPerPixel = static_cast<int16_t>(s.BytesPerPixel);
    e.Params.HSampling[0] = s.H;
    e.Params.VSampling[0] = s.V;
    ASSERT_EQ(BuildColourTables(&e), 0);
    if (__builtin_cpu_supports("avx2")) {
      EXPECT_TRUE(ConvertMcuVectorised(&e));
    }
    const int rowBytes = 8 * s.H * s.BytesPerPixel;
    const int height = 8 * s.V;
    const int samples = (s.H * s.V + 2) * 64;
    std::vector<std::vector<uint8_t>> rows(height);
    std::vector<const uint8_t*> rowPointers(height);
    for (size_t m = 0; m < mcus.size(); ++m) {
      ASSERT_EQ(mcus[m].size(), static_cast<size_t>(rowBytes * height));
      for (int y = 0; y < height; ++y) {
        rows[y].assign(kLead, 0xA5);
        rows[y].insert(rows[y].end(), mcus[m].begin() + y * rowBytes,
                       mcus[m].begin() + (y + 1) * rowBytes);
        rowPointers[y] = rows[y].data();
      }
      std::vector<int16_t> vector(samples, 0x5A5A), tables(samples, -0x5A5B);
      ConvertMcu(&e, rowPointers.data(), kLead, vector.data());
      ConvertMcuTables(&e, rowPointers.data(), kLead, tables.data());
      for (int i = 0; i < samples; ++i) {
        if (vector[i] != tables[i]) {
          ADD_FAILURE() << "layout " << s.Layout << " sampling " << s.H << "x" << s.V << " MCU "
                        << m << ": block " << i / 64 << " sample " << i % 64 << ": vector "
                        << vector[i] << ", tables " << tables[i];
          break;
        }
      }
      if (HasFailure()) break;
    }
    FreeCodecTable(e.ColourTables);
  }
};

int PixelCount(const Shape& s) {
  return 64 * s.H * s.V;
}

// Pixel i of the MCU as bytes, blue green red (and a fourth byte), or as a 16-bit word with
// 5-bit channels (blue lowest) and bit 15 from `extra` (the fourth byte of a 32-bit pixel).
void PutPixel(const Shape& s, McuBytes& mcu, int i, int b, int g, int r, int extra) {
  uint8_t* p = mcu.data() + static_cast<size_t>(i) * s.BytesPerPixel;
  if (s.Layout == LAYOUT_16) {
    const int w = (b & 31) | ((g & 31) << 5) | ((r & 31) << 10) | ((extra & 1) << 15);
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
    return;
  }
  p[0] = static_cast<uint8_t>(b);
  p[1] = static_cast<uint8_t>(g);
  p[2] = static_cast<uint8_t>(r);
  if (s.BytesPerPixel == 4) p[3] = static_cast<uint8_t>(extra);
}

McuBytes NewMcu(const Shape& s) {
  return McuBytes(static_cast<size_t>(PixelCount(s)) * s.BytesPerPixel);
}

// For m = 0..255 every channel of every pixel takes every value (every 5-bit value eight
// times over for 16-bit pixels), in a different mix of neighbours in each MCU.
std::vector<McuBytes> EveryValue(const Shape& s) {
  std::vector<McuBytes> mcus;
  for (int m = 0; m < 256; ++m) {
    McuBytes mcu = NewMcu(s);
    for (int i = 0; i < PixelCount(s); ++i) {
      PutPixel(s, mcu, i, m + 37 * i, m + 101 * i + 85, m + 59 * i + 170, (m >> 5) + i);
    }
    mcus.push_back(mcu);
  }
  return mcus;
}

// Solid MCUs of the eight corners of the colour cube and of every grey, and MCUs whose pixels
// alternate between two corners.
std::vector<McuBytes> Saturated(const Shape& s) {
  const int full = s.Layout == LAYOUT_16 ? 31 : 255;
  std::vector<McuBytes> mcus;
  for (int a = 0; a < 8; ++a) {
    for (int z = 0; z < 8; ++z) {
      McuBytes mcu = NewMcu(s);
      for (int i = 0; i < PixelCount(s); ++i) {
        const int c = (i & 1) != 0 ? z : a;
        PutPixel(s, mcu, i, (c & 1) * full, ((c >> 1) & 1) * full, ((c >> 2) & 1) * full, 255);
      }
      mcus.push_back(mcu);
    }
  }
  for (int v = 0; v <= full; ++v) {
    McuBytes mcu = NewMcu(s);
    for (int i = 0; i < PixelCount(s); ++i)
      PutPixel(s, mcu, i, v, v, v, v);
    mcus.push_back(mcu);
  }
  return mcus;
}

std::vector<McuBytes> Random(const Shape& s, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<McuBytes> mcus;
  for (int m = 0; m < 300; ++m) {
    McuBytes mcu = NewMcu(s);
    for (uint8_t& byte : mcu)
      byte = static_cast<uint8_t>(random() >> 24);
    mcus.push_back(mcu);
  }
  return mcus;
}

TEST_F(ColourVector, EveryValueInEveryChannelMatchesTables) {
  for (const Shape& s : kShapes)
    Compare(s, EveryValue(s));
}

TEST_F(ColourVector, SaturatedAndSolidColoursMatchTables) {
  for (const Shape& s : kShapes)
    Compare(s, Saturated(s));
}

TEST_F(ColourVector, RandomPixelsMatchTables) {
  for (const Shape& s : kShapes)
    Compare(s, Random(s, 20261223u + static_cast<uint32_t>(s.Layout * 16 + s.H * 4 + s.V)));
}

}  // namespace
