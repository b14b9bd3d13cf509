// Colour optimisation: histogram, palette choice, nearest-key mapping and the whole reduction on
// every storage kind and deep depth.
#include "process/optimize.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "core/status.h"
#include "platform/far_heap.h"
#include "process/optimize_steps.h"
#include "tests/process/pixels.h"
#include "tests/support/test_support.h"

using orva_test::Kind;
using orva_test::MakeBitMap;
using process_test::Fill;
using process_test::kKinds;

namespace {

struct Rgb {
  uint8_t r, g, b;
};

// The stored pixel value of a colour at `bits` (16: 5-5-5 word; 24/32: bytes in BgrOrder order,
// a 32-bit pixel's fourth byte 0xAB).
uint32_t Encode(Rgb c, int bits, uint8_t bgrOrder) {
  if (bits == 16) return static_cast<uint32_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
  uint32_t v = bgrOrder ? (c.b | c.g << 8 | c.r << 16) : (c.r | c.g << 8 | c.b << 16);
  return bits == 32 ? v | 0xAB000000u : v;
}

Rgb PaletteEntry(const BitMap& b, uint32_t index) {
  return {b.Palette[3 * index], b.Palette[3 * index + 1], b.Palette[3 * index + 2]};
}

// Colour i of 256 whose components are multiples of 8 (so exactly representable in 15 bits) and
// whose keys all differ.
Rgb Distinct(int i) {
  return {static_cast<uint8_t>((i & 7) * 32), static_cast<uint8_t>((i >> 3 & 7) * 32),
          static_cast<uint8_t>((i >> 6) * 64)};
}

struct Case {
  int16_t bits;
  uint8_t bgrOrder;
};
constexpr Case kCases[] = {{16, 0}, {24, 0}, {24, 1}, {32, 0}, {32, 1}};

// Reduces an image of `colours` colours, each used equally often, and checks every pixel
// through the palette: exact with all 256 entries taken by image colours, equal in the 15 bits
// the histogram sees when fill-up midpoints share the palette.
void CheckReproduced(Kind kind, Case c, int colours, int repeats) {
  SCOPED_TRACE(testing::Message() << orva_test::KindName(kind) << " " << c.bits << " bits, bgr "
                                  << int{c.bgrOrder} << ", " << colours << " colours");
  const int16_t width = static_cast<int16_t>(colours);
  const int16_t height = static_cast<int16_t>(repeats);
  BitMap source;
  MakeBitMap(&source, kind, width, height, c.bits);
  source.BgrOrder = c.bgrOrder;
  source.Orientation = 0;
  source.FileFormat = 4;
  std::strcpy(source.FileName, "PICTURE.TGA");
  auto colourAt = [&](int x, int y) { return Distinct((x + 7 * y) % colours); };
  Fill(&source, [&](int x, int y) { return Encode(colourAt(x, y), c.bits, c.bgrOrder); });

  BitMap reduced{};
  ASSERT_EQ(OptimizeBitMap(&source, &reduced, 0, 256), SUCCESS);
  EXPECT_EQ(reduced.BitsPerPixel, 8);
  EXPECT_NE(reduced.Flags & BITMAP_OPTIMIZED, 0);
  EXPECT_EQ(reduced.BgrOrder, 0);
  EXPECT_EQ(reduced.Orientation, 0);
  EXPECT_EQ(reduced.FileFormat, 4);
  EXPECT_STREQ(reduced.FileName, "PICTURE.TGA");
  process_test::Image out = process_test::Read(&reduced);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Rgb want = colourAt(x, y);
      Rgb got = PaletteEntry(reduced, out.At(x, y));
      if (colours == 256) {
        ASSERT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b) << x << "," << y;
      } else {
        ASSERT_EQ(ColourKey(got.r, got.g, got.b), ColourKey(want.r, want.g, want.b))
            << x << "," << y;
      }
    }
  }
  FreeBitMap(&reduced);
  FreeBitMap(&source);
}

}  // namespace

TEST(ColourKey, InterleavesTheComponentBits) {
  EXPECT_EQ(ColourKey(0x80, 0, 0), 0x4000);  // r4 is bit 14
  EXPECT_EQ(ColourKey(0, 0x80, 0), 0x2000);
  EXPECT_EQ(ColourKey(0, 0, 0x80), 0x1000);
  EXPECT_EQ(ColourKey(0x08, 0x08, 0x08), 0x0007);  // r0 g0 b0 are bits 2, 1, 0
  EXPECT_EQ(ColourKey(0x07, 0x07, 0x07), 0);       // the low 3 bits are dropped
  EXPECT_EQ(ColourKey(0xFF, 0xFF, 0xFF), 0x7FFF);
}

TEST(AccumulateHistogram, CountsByDepthAndStopsAt65535) {
  std::vector<uint16_t> histogram(HISTOGRAM_CELLS, 0);
  std::vector<uint8_t> row(4 * 1000, 0);
  for (int i = 0; i < 1000; ++i) {
    row[4 * i] = 0x10;  // blue with BgrOrder 1
    row[4 * i + 2] = 0xF8;
  }
  for (int pass = 0; pass < 70; ++pass)
    AccumulateHistogram(row.data(), 1000, 32, histogram.data(), 1);
  EXPECT_EQ(histogram[ColourKey(0xF8, 0, 0x10)], 65535);  // 70000 pixels saturate the counter

  std::fill(histogram.begin(), histogram.end(), 0);
  const uint8_t word[2] = {0x1F, 0x7C};  // 0x7C1F: R 31, G 0, B 31
  AccumulateHistogram(word, 1, 16, histogram.data(), 1);
  EXPECT_EQ(histogram[ColourKey(0xF8, 0, 0xF8)], 1);
  AccumulateHistogram(row.data(), 1000, 8, histogram.data(), 0);  // other depths add nothing
  AccumulateHistogram(row.data(), 1000, 2, histogram.data(), 0);
  uint32_t total = 0;
  for (uint16_t n : histogram)
    total += n;
  EXPECT_EQ(total, 1u);
}

TEST(ChoosePalette, SingleColourGivesOneEntry) {
  std::vector<uint16_t> histogram(HISTOGRAM_CELLS, 0);
  histogram[ColourKey(0x40, 0x80, 0xC0)] = 500;
  uint8_t palette[768] = {};
  ASSERT_EQ(ChoosePalette(500 / 256, histogram.data(), HISTOGRAM_CELLS, palette, 256), 1);
  EXPECT_EQ(palette[0], 0x40);
  EXPECT_EQ(palette[1], 0x80);
  EXPECT_EQ(palette[2], 0xC0);
}

TEST(ChoosePalette, MeansAndFillUp) {
  // Two keys 4 apart form one interval (span below 7, never split): its weighted mean; then
  // midpoints fill up between it and a distant colour until neighbours differ by less than 2.
  std::vector<uint16_t> histogram(HISTOGRAM_CELLS, 0);
  histogram[ColourKey(0, 0, 0)] = 3;
  histogram[ColourKey(8, 0, 0)] = 1;  // key 4
  histogram[ColourKey(248, 248, 248)] = 1;
  uint8_t palette[768] = {};
  int16_t count = ChoosePalette(4, histogram.data(), HISTOGRAM_CELLS, palette, 256);
  ASSERT_GE(count, 2);
  EXPECT_EQ(palette[0], 2);  // (3 × 0 + 1 × 8) / 4
  EXPECT_EQ(palette[1], 0);
  EXPECT_EQ(palette[3 * (count - 1)], 248);
  for (int j = 0; j + 1 < count; ++j) {
    int d = 0;
    for (int c = 0; c < 3; ++c)
      d += std::abs(palette[3 * j + c] - palette[3 * (j + 1) + c]);
    EXPECT_LE(d, 256 * 3);
  }
  EXPECT_EQ(count, 256);  // 248 × 3 apart: midpoints fill every slot
}

TEST(MapRowToPalette, ExactKeysMapExactlyAndEveryIndexHoldsAnEntry) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 200; ++trial) {
    int count = 1 + static_cast<int>(random() % 256);
    uint8_t palette[768] = {};
    for (int i = 0; i < 3 * count; ++i)
      palette[i] = static_cast<uint8_t>(random());
    BuildColourIndex(palette, static_cast<int16_t>(count));
    std::vector<uint8_t> row(3 * 300);
    for (auto& v : row)
      v = static_cast<uint8_t>(random());
    std::memcpy(row.data(), palette, 3);  // pixel 0 has entry 0's key
    std::vector<uint8_t> out(300, 0xEE);
    MapRowToPalette(row.data(), 300, 24, out.data(), static_cast<int16_t>(count), 0);
    EXPECT_EQ(ColourKey(palette[3 * out[0]], palette[3 * out[0] + 1], palette[3 * out[0] + 2]),
              ColourKey(palette[0], palette[1], palette[2]));
    // A slot past the used ones holds no colour: no pixel may ever map there.
    for (uint8_t index : out)
      ASSERT_LT(index, count) << "trial " << trial;
  }
}

TEST(MapRowToPalette, NearestByExclusiveOr) {
  const uint8_t palette[9] = {0, 0, 0, 0x80, 0, 0, 0xF8, 0xF8, 0xF8};  // keys 0, 0x4000, 0x7FFF
  BuildColourIndex(palette, 3);
  const uint8_t row[9] = {0, 0, 8, 0x88, 0, 0, 0xF0, 0xF8, 0xF8};
  uint8_t out[3] = {};
  MapRowToPalette(row, 3, 24, out, 3, 0);
  EXPECT_EQ(out[0], 0);  // key 1: distance 1 to black
  EXPECT_EQ(out[1], 1);  // key 0x4004: distance 4 to 0x4000
  EXPECT_EQ(out[2], 2);  // key 0x7FFB: distance 4 to 0x7FFF

  // Two entries: the search for key 0x4000 ends at the last used slot (0x3FFF, distance 0x7FFF).
  // The slot after it holds no entry and must not win; the one before (0x1000, distance 0x5000)
  // does.
  const uint8_t two[6] = {120, 248, 248, 0, 0, 128};  // keys 0x3FFF and 0x1000
  BuildColourIndex(two, 2);
  const uint8_t red[3] = {128, 0, 0};
  MapRowToPalette(red, 1, 24, out, 2, 0);
  EXPECT_EQ(out[0], 1);
}

TEST(OptimizeBitMap, ReproducesUpTo256ColoursOnEveryKind) {
  for (Kind kind : kKinds) {
    for (Case c : kCases) {
      CheckReproduced(kind, c, 256, 3);
      CheckReproduced(kind, c, 40, 8);
    }
  }
}

TEST(OptimizeBitMap, SingleColourMapsToEntryZero) {
  for (Kind kind : kKinds) {
    BitMap source;
    MakeBitMap(&source, kind, 20, 30, 24);
    Fill(&source, [](int, int) { return Encode({0x33, 0x66, 0x99}, 24, 0); });
    BitMap reduced{};
    ASSERT_EQ(OptimizeBitMap(&source, &reduced, 0, 256), SUCCESS);
    process_test::Image out = process_test::Read(&reduced);
    for (uint32_t index : out.pixels)
      ASSERT_EQ(index, 0u);
    EXPECT_EQ(reduced.Palette[0], 0x30);  // the decoded 15-bit colour
    EXPECT_EQ(reduced.Palette[1], 0x60);
    EXPECT_EQ(reduced.Palette[2], 0x98);
    EXPECT_EQ(reduced.Palette[3], 0);  // entries not made stay 0
    FreeBitMap(&reduced);
    FreeBitMap(&source);
  }
}

TEST(OptimizeBitMap, ShallowSourcesLeaveTheDestinationAlone) {
  for (int16_t bits : {1, 2, 4, 8}) {
    BitMap source;
    MakeBitMap(&source, Kind::Conventional, 10, 10, bits);
    BitMap destination;
    std::memset(&destination, 0x5A, sizeof destination);
    BitMap before = destination;
    EXPECT_EQ(OptimizeBitMap(&source, &destination, 0, 256), SUCCESS);
    EXPECT_EQ(std::memcmp(&before, &destination, sizeof destination), 0) << bits;
    FreeBitMap(&source);
  }
}

TEST(OptimizeBitMap, RefusesAColourCountOutside1To256) {
  BitMap source;
  MakeBitMap(&source, Kind::Conventional, 4, 4, 24);
  BitMap destination{};
  EXPECT_EQ(OptimizeBitMap(&source, &destination, 0, 0), ERR_ARGUMENT);
  EXPECT_EQ(OptimizeBitMap(&source, &destination, 0, 257), ERR_ARGUMENT);
  EXPECT_FALSE(BitMapHasStorage(&destination));
  FreeBitMap(&source);
}

TEST(OptimizeBitMap, EveryFailedAllocationCleansUp) {
  for (Kind kind : {Kind::Conventional, Kind::Disk}) {
    for (uint32_t n = 1; n <= 4; ++n) {
      BitMap source;
      MakeBitMap(&source, kind, 16, 8, 24);
      Fill(&source, [](int x, int y) { return Encode(Distinct(x + y), 24, 0); });
      BitMap reduced{};
      FailFarAllocation(n);
      int16_t status = OptimizeBitMap(&source, &reduced, 0, 256);
      FailFarAllocation(0);
      if (status == SUCCESS) {
        FreeBitMap(&reduced);
      } else {
        EXPECT_EQ(status, ERR_NO_MEMORY) << n;
        EXPECT_FALSE(BitMapHasStorage(&reduced)) << n;
      }
      FreeBitMap(&source);
    }
  }
}

TEST(OptimizeBitMap, ASourceThatEndsEarlyIsReported) {
  // A file-backed source whose file holds only 5 of its 8 rows: the read failure is the result
  // and the half-made destination is released.
  std::vector<uint8_t> rows(5 * 24, 0x40);
  BitMap source;
  process_test::MakeFileBacked(&source, 8, 8, 24, &rows);
  BitMap reduced{};
  EXPECT_EQ(OptimizeBitMap(&source, &reduced, 0, 256), ERR_READ);
  EXPECT_FALSE(BitMapHasStorage(&reduced));
  FreeBitMap(&source);
}
