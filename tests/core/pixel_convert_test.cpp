// ConvertPixelBytes: exact bytes of every conversion, in place.
#include "core/pixel_convert.h"

#include <gtest/gtest.h>

#include <vector>

// Converts each table entry in place and compares both the returned byte count and the bytes
// themselves. The sizes are bytes per pixel, from 1 to 4, and 16-bit pixels are stored low byte
// first with 5 bits per channel. Widening 5 bits to 8 turns 1 into 0x0F and 31 into 255 but leaves
// 0 at 0.
TEST(ConvertPixelBytes, ExactResults) {
  struct Case {
    int16_t from, to;
    std::vector<uint8_t> in, out;
  } cases[] = {
      {1, 2, {255, 7, 0x80}, {0xFF, 0x7F, 0x00, 0x00, 0x10, 0x42}},  // 7FFFh, 0, 4210h
      {1, 3, {9, 200}, {9, 9, 9, 200, 200, 200}},
      {1, 4, {9}, {9, 9, 9, 0}},
      {2,
       1,
       {0xFF, 0x7F, 0x21, 0x04, 0x1F, 0x00},
       {248, 8, 88}},  // (31·3+2)/3, (1·3+2)/3, (31+2)/3
      {2, 3, {0xFF, 0x7F, 0x21, 0x04, 0, 0}, {255, 255, 255, 0x0F, 0x0F, 0x0F, 0, 0, 0}},
      {2, 4, {0x00, 0x7C}, {0, 0, 255, 0}},  // bits 10-14 go to byte 2
      {3, 1, {10, 200, 30}, {10}},
      {3, 2, {0xF8, 0x08, 0x10}, {0x3F, 0x08}},  // 1Fh | 02h<<5 | 02h<<10
      {3, 4, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 0, 4, 5, 6, 0}},
      {4, 1, {10, 200, 30, 40}, {10}},
      {4, 2, {0xF8, 0xF8, 0xF8, 0x80, 0xF8, 0xF8, 0xF8, 0x7F}, {0xFF, 0xFF, 0xFF, 0x7F}},
      {4, 3, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 5, 6, 7}},
  };
  for (const Case& c : cases) {
    size_t count = c.in.size() / static_cast<size_t>(c.from);
    // Four bytes per pixel leave room for the widest result, since the conversion grows inside the
    // same buffer.
    std::vector<uint8_t> buffer(count * 4 + 4, 0xCC);
    std::copy(c.in.begin(), c.in.end(), buffer.begin());
    uint32_t n = ConvertPixelBytes(buffer.data(), static_cast<uint16_t>(count), c.from, c.to);
    EXPECT_EQ(n, count * static_cast<size_t>(c.to)) << c.from << "->" << c.to;
    // Only the first n bytes are the result. When pixels shrink, old input remains behind them.
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + n), c.out)
        << c.from << "->" << c.to;
  }
}

TEST(ConvertPixelBytes, EqualOrInvalidSizesLeaveTheBuffer) {
  std::vector<uint8_t> buffer = {1, 2, 3, 4, 5, 6};
  // Equal sizes are valid and report 2 · 3 = 6 bytes without changing them, whereas a size outside
  // 1 to 4 reports 0.
  EXPECT_EQ(ConvertPixelBytes(buffer.data(), 2, 3, 3), 6u);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(ConvertPixelBytes(buffer.data(), 2, 0, 3), 0u);
  EXPECT_EQ(ConvertPixelBytes(buffer.data(), 2, 3, 5), 0u);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(ConvertPixelBytes, RoundTripsThroughTheWiderSize) {
  // Growing then shrinking gives back every pixel: the in-place order never overwrites unread
  // pixels.
  std::vector<uint8_t> row(256 * 4);
  for (int i = 0; i < 256 * 3; ++i)
    row[i] = static_cast<uint8_t>(i * 31);
  std::vector<uint8_t> original(row.begin(), row.begin() + 256 * 3);
  // 768 bytes grow to 1024 and shrink back. Growing has to work from the last pixel down and
  // shrinking from the first up, or source bytes would be lost.
  ConvertPixelBytes(row.data(), 256, 3, 4);
  ConvertPixelBytes(row.data(), 256, 4, 3);
  EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + 256 * 3), original);
}
