// Flip, mirror and intensity on an asymmetric picture, on every storage kind and depth.
#include "process/whole_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/status.h"
#include "platform/far_heap.h"
#include "tests/support/test_support.h"

using orva_test::Kind;
using orva_test::MakeBitMap;

namespace {

// Pixel (x, y) of a test picture at `bits` bits, as an integer value of that depth.
uint32_t Pixel(int x, int y, int bits) {
  // The x * y term makes the step between neighbouring pixels vary from row to row. In the largest
  // picture here, 13 × 5, the sum reaches 12 * 37 + 4 * 101 + 48 = 896.
  uint32_t v = static_cast<uint32_t>(x * 37 + y * 101 + x * y);
  // Below 32 bits the value is cut to the depth, as WritePixel relies on. At 32 bits that mask
  // would need an undefined shift by 32; the wrapping multiplication is used instead and carries
  // the small sums into the upper bytes, which would otherwise stay 0.
  return bits >= 32 ? v * 2654435761u : v & ((1u << bits) - 1);
}

uint32_t ReadPixel(const std::vector<uint8_t>& row, int x, int bits) {
  if (bits < 8) {
    // The leftmost pixel sits in the highest bits. Pixel 9 at 1 bit is in byte 1 with shift 8 - 1
    // - 1 = 6, mask 0x40; pixel 1 at 4 bits has shift 0, the low nibble.
    int shift = 8 - bits - (x * bits) % 8;
    return (row[static_cast<size_t>(x * bits / 8)] >> shift) & ((1u << bits) - 1);
  }
  uint32_t v = 0;
  for (int k = 0; k < bits / 8; ++k)
    v |= static_cast<uint32_t>(row[x * (bits / 8) + k]) << (8 * k);
  return v;
}

void WritePixel(std::vector<uint8_t>& row, int x, int bits, uint32_t v) {
  if (bits < 8) {
    int shift = 8 - bits - (x * bits) % 8;
    uint8_t& b = row[static_cast<size_t>(x * bits / 8)];
    // Only this pixel's bits are cleared and set, so its neighbours in the byte survive. `v` must
    // already fit the depth: higher bits would spill into the pixels to the left.
    b = static_cast<uint8_t>((b & ~(((1u << bits) - 1) << shift)) | (v << shift));
    return;
  }
  for (int k = 0; k < bits / 8; ++k)
    row[x * (bits / 8) + k] = static_cast<uint8_t>(v >> (8 * k));
}

void Fill(BitMap* b) {
  std::vector<uint8_t> row(b->BytesPerLine, 0);
  for (int y = 0; y < b->Height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (int x = 0; x < b->Width; ++x)
      WritePixel(row, x, b->BitsPerPixel, Pixel(x, y, b->BitsPerPixel));
    PutBitMapRow(b, row.data(), static_cast<int16_t>(y), b->BytesPerLine);
  }
}

// Fetches the whole row for one pixel, which is affordable only because the pictures are tiny.
uint32_t At(BitMap* b, int x, int y) {
  std::vector<uint8_t> row(b->BytesPerLine, 0);
  GetBitMapRow(b, row.data(), static_cast<int16_t>(y), b->BytesPerLine);
  return ReadPixel(row, x, b->BitsPerPixel);
}

}  // namespace

TEST(FlipAndReverse, EveryDepthAndKind) {
  for (Kind kind : {Kind::Conventional, Kind::Ems, Kind::Xms, Kind::Disk}) {
    for (int16_t bits : {1, 4, 8, 16, 24, 32}) {
      // At 1 bit these widths leave 1, 2 and 5 pixels in the last byte; at 4 bits, 9 and 13 end on
      // half a byte while 10 fills its bytes.
      for (int16_t width : {9, 10, 13}) {
        SCOPED_TRACE(testing::Message()
                     << orva_test::KindName(kind) << " " << bits << " bits, " << width << " wide");
        // An odd height leaves a middle row, 2, that must stay in place: 5 - 1 - 2 = 2.
        const int16_t height = 5;
        BitMap b;
        MakeBitMap(&b, kind, width, height, bits);
        Fill(&b);
        ASSERT_EQ(FlipBitMap(&b), SUCCESS);
        ASSERT_EQ(ReverseBitMap(&b), SUCCESS);
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) {
            ASSERT_EQ(At(&b, x, y), Pixel(width - 1 - x, height - 1 - y, bits)) << x << "," << y;
          }
        }
        FreeBitMap(&b);
      }
    }
  }
}

TEST(FlipAndReverse, EdgeCases) {
  BitMap b;
  MakeBitMap(&b, Kind::Conventional, 10, 1, 1);
  std::vector<uint8_t> row = {0x80, 0x00, 0, 0};  // width 10, only pixel 0 set
  PutBitMapRow(&b, row.data(), 0, 4);
  ASSERT_EQ(FlipBitMap(&b), SUCCESS) << "height 1: nothing to do";
  // Pixel 0 must land on pixel 9, bit 0x40 of byte 1. Reversing the two bytes bit by bit alone
  // would give 0x01 there, so the six unused bits have to be shifted out as well.
  ASSERT_EQ(ReverseBitMap(&b), SUCCESS);
  GetBitMapRow(&b, row.data(), 0, 4);
  EXPECT_EQ(row[0], 0x00);
  EXPECT_EQ(row[1], 0x40) << "only pixel 9 set";
  FreeBitMap(&b);

  MakeBitMap(&b, Kind::Conventional, 9, 1, 1);
  // Pixels 0 and 8 trade places, so the row is its own mirror image and can be compared whole.
  row = {0x80, 0x80, 0xAA, 0xBB};  // pixels 0 and 8; the padding bytes must not move
  PutBitMapRow(&b, row.data(), 0, 4);
  ReverseBitMap(&b);
  GetBitMapRow(&b, row.data(), 0, 4);
  EXPECT_EQ(row, (std::vector<uint8_t>{0x80, 0x80, 0xAA, 0xBB}));
  FreeBitMap(&b);

  MakeBitMap(&b, Kind::Conventional, 5, 1, 2);  // 2-bit rows are left as they are
  // The pixels are 0, 1, 2, 3, 1; a real mirror would make the first byte 0x79.
  row = {0x1B, 0x40, 0, 0};
  PutBitMapRow(&b, row.data(), 0, 4);
  EXPECT_EQ(ReverseBitMap(&b), SUCCESS);
  GetBitMapRow(&b, row.data(), 0, 4);
  EXPECT_EQ(row[0], 0x1B);
  FreeBitMap(&b);

  MakeBitMap(&b, Kind::Conventional, 8, 8, 8);
  // Armed after MakeBitMap, so the refused allocation belongs to the call under test and not to
  // the bitmap's own storage.
  FailFarAllocation(2);
  EXPECT_EQ(FlipBitMap(&b), ERR_NO_MEMORY) << "second row buffer";
  FailFarAllocation(1);
  EXPECT_EQ(ReverseBitMap(&b), ERR_NO_MEMORY);
  FreeBitMap(&b);
}

TEST(ChangeBitMapIntensity, Formulas) {
  // The expected values follow from a = amount / 4, with 3 giving 0, and from results rounded by
  // adding half the divisor and then clamped to 0..255. In the last case R' comes to about -1.5
  // and ends as 0.
  struct Case {
    int16_t amount;
    uint8_t in[3];
    uint8_t out[3];
  } cases[] = {
      {3, {100, 100, 100}, {100, 100, 100}},   // a = 0
      {40, {100, 100, 100}, {110, 110, 110}},  // a = 10
      {-1020, {100, 100, 100}, {0, 0, 0}},     // a = -255
      {1020, {10, 20, 30}, {255, 255, 255}},
      {32767, {0, 0, 0}, {255, 255, 255}},  // a·10^6 beyond 32 bits
      {-32768, {255, 255, 255}, {0, 0, 0}},
      {0, {0, 255, 0}, {0, 255, 0}},  // G' = (1000030·255 + 500000) / 10^6 = 255
      {0, {255, 0, 255}, {255, 0, 255}},
      {-8, {0, 200, 100}, {0, 198, 98}},  // a = -2; R' = (-2e6 + 43800 - 87600 + 5e5) / 1e6
  };
  for (const Case& c : cases) {
    BitMap b;
    MakeBitMap(&b, Kind::Ems, 2, 2, 24);
    std::vector<uint8_t> row(b.BytesPerLine, 0);
    std::memcpy(row.data(), c.in, 3);
    // Both pixels of both rows get the same colour, but the check reads the second pixel of row 1,
    // so a change that stopped after the first pixel or row would fail.
    std::memcpy(row.data() + 3, c.in, 3);
    for (int16_t y = 0; y < 2; ++y)
      PutBitMapRow(&b, row.data(), y, b.BytesPerLine);
    ASSERT_EQ(ChangeBitMapIntensity(&b, c.amount), SUCCESS);
    GetBitMapRow(&b, row.data(), 1, b.BytesPerLine);
    EXPECT_EQ(std::vector<uint8_t>(row.begin() + 3, row.begin() + 6),
              std::vector<uint8_t>(c.out, c.out + 3))
        << c.amount << " on " << int(c.in[0]) << "," << int(c.in[1]) << "," << int(c.in[2]);
    FreeBitMap(&b);
  }
}

TEST(ChangeBitMapIntensity, DepthsAndPalette) {
  // 32 bits, BgrOrder 1: the fourth byte is untouched; the colour bytes are blue, green, red.
  BitMap b;
  MakeBitMap(&b, Kind::Xms, 1, 1, 32);
  b.BgrOrder = 1;
  // Had the fourth byte been brightened like the others, 77 would come back as 87.
  std::vector<uint8_t> row = {100, 100, 100, 77};
  PutBitMapRow(&b, row.data(), 0, 4);
  ChangeBitMapIntensity(&b, 40);
  GetBitMapRow(&b, row.data(), 0, 4);
  EXPECT_EQ(row, (std::vector<uint8_t>{110, 110, 110, 77}));
  FreeBitMap(&b);

  // 16 bits: components scaled by 8 into the formulas; bit 15 kept.
  MakeBitMap(&b, Kind::Conventional, 1, 1, 16);
  uint16_t w = 0x8000 | (12 << 10) | (12 << 5) | 12;  // 96, 96, 96
  // The word 0xB18C is stored low byte first, as 0x8C, 0xB1; the result is put together in the
  // same order.
  row = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), 0, 0};
  PutBitMapRow(&b, row.data(), 0, 4);
  ChangeBitMapIntensity(&b, 64);  // a = 16: 112 / 8 = 14
  GetBitMapRow(&b, row.data(), 0, 4);
  uint16_t expect = 0x8000 | (14 << 10) | (14 << 5) | 14;
  EXPECT_EQ(row[0] | row[1] << 8, expect);
  FreeBitMap(&b);

  // 8 bits: only the palette changes.
  MakeBitMap(&b, Kind::Conventional, 4, 1, 8);
  for (int i = 0; i < 256; ++i)
    std::memset(b.Palette + i * 3, 100, 3);
  row = {1, 2, 3, 4};
  PutBitMapRow(&b, row.data(), 0, 4);
  ChangeBitMapIntensity(&b, 40);
  GetBitMapRow(&b, row.data(), 0, 4);
  EXPECT_EQ(row, (std::vector<uint8_t>{1, 2, 3, 4}));
  // The last byte of the last entry, index 767, shows that the change reaches the end of the
  // palette.
  EXPECT_EQ(b.Palette[255 * 3 + 2], 110);
  FreeBitMap(&b);

  // At 24 bits the pixels themselves have to be rewritten, and the first allocation made for that
  // is refused.
  MakeBitMap(&b, Kind::Conventional, 4, 1, 24);
  FailFarAllocation(1);
  EXPECT_EQ(ChangeBitMapIntensity(&b, 40), ERR_NO_MEMORY);
  FreeBitMap(&b);
}
