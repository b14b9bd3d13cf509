// Pictures for the format tests: deterministic asymmetric images written into a BitMap, and the
// view-independent form (red, green, blue, top row first) that files of any format, depth, row
// order and byte order can be compared in.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/status.h"

namespace orva_test {

// A value for pixel (x, y) of picture `seed` that differs along both axes, so flips, mirror
// images and swapped channels all show.
inline uint8_t PatternByte(int x, int y, int channel, int seed) {
  return static_cast<uint8_t>((x * 7 + y * 13 + channel * 71 + seed * 29 + (x * y) / 5) & 0xFF);
}

// Fills every row of an allocated BitMap with a pattern of its depth (indices for 1-8 bits,
// with a distinct palette; all bytes for 16-32 bits) and a palette.
inline void FillPattern(BitMap* bitMap, int seed = 0) {
  const int bits = bitMap->BitsPerPixel;
  const int32_t dataBytes = RowBytes(bitMap->Width, bits);
  std::vector<uint8_t> row(bitMap->BytesPerLine, 0);
  for (int y = 0; y < bitMap->Height; ++y) {
    std::fill(row.begin(), row.end(), 0);
    if (bits >= 8) {
      for (int i = 0; i < dataBytes; ++i)
        row[i] = PatternByte(i, y, 0, seed);
      if (bits == 16) {
        for (int i = 1; i < dataBytes; i += 2)
          row[i] &= 0x7F;  // bit 15 is not kept
      }
    } else {
      const int perByte = 8 / bits;
      const int mask = (1 << bits) - 1;
      for (int x = 0; x < bitMap->Width; ++x) {
        int v = PatternByte(x, y, 0, seed) % (mask + 1);
        if (x % 3 == 0) v = (x / 3 + y) & mask;
        int shift = (perByte - 1 - x % perByte) * bits;
        row[x / perByte] = static_cast<uint8_t>(row[x / perByte] | (v & mask) << shift);
      }
    }
    ASSERT_GE(PutBitMapRow(bitMap, row.data(), static_cast<int16_t>(y), bitMap->BytesPerLine), 0);
  }
  const int colours = bits <= 8 ? 1 << bits : 256;
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) {
      bitMap->Palette[3 * i + c] = i < colours ? PatternByte(i, c, 1, seed + 3) : 0;
    }
  }
  // Two-colour pictures use black and white, as 1-bit files carry them.
  if (bits == 1) {
    std::memset(bitMap->Palette, 0, 3);
    std::memset(bitMap->Palette + 3, 255, 3);
  }
  bitMap->ColorCount = static_cast<uint16_t>(bits <= 8 ? colours : 0);
}

// The data bytes of every row, in BitMap row order (padding left out).
inline std::vector<std::vector<uint8_t>> RowsOf(BitMap* bitMap) {
  std::vector<std::vector<uint8_t>> rows;
  const int32_t dataBytes = RowBytes(bitMap->Width, bitMap->BitsPerPixel);
  std::vector<uint8_t> row(bitMap->BytesPerLine + 4u);
  for (int y = 0; y < bitMap->Height; ++y) {
    int32_t got = GetBitMapRow(bitMap, row.data(), static_cast<int16_t>(y), bitMap->BytesPerLine);
    EXPECT_EQ(got, bitMap->BytesPerLine) << "row " << y;
    rows.emplace_back(row.begin(), row.begin() + dataBytes);
  }
  return rows;
}

// Pixel index of a packed row.
inline int IndexAt(const uint8_t* row, int x, int bits) {
  const int perByte = 8 / bits;
  const int shift = (perByte - 1 - x % perByte) * bits;
  return (row[x / perByte] >> shift) & ((1 << bits) - 1);
}

// The picture as red, green, blue bytes, top row first, left to right: independent of the
// depth (indices through the palette; 16-bit words widened c << 3 | c >> 2), of BgrOrder and of
// Orientation (2 and 3 row 0 at the top; 1 and 3 mirrored).
inline std::vector<uint8_t> TopDownRgb(BitMap* bitMap) {
  const int w = bitMap->Width, h = bitMap->Height, bits = bitMap->BitsPerPixel;
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
  std::vector<uint8_t> row(bitMap->BytesPerLine + 4u);
  const bool topFirst = bitMap->Orientation == 2 || bitMap->Orientation == 3;
  const bool mirrored = bitMap->Orientation == 1 || bitMap->Orientation == 3;
  for (int y = 0; y < h; ++y) {
    EXPECT_GE(GetBitMapRow(bitMap, row.data(), static_cast<int16_t>(y), bitMap->BytesPerLine), 0);
    const int top = topFirst ? y : h - 1 - y;
    for (int x = 0; x < w; ++x) {
      uint8_t rgb[3];
      if (bits <= 8) {
        int index = bits == 8 ? row[x] : IndexAt(row.data(), x, bits);
        std::memcpy(rgb, bitMap->Palette + 3 * index, 3);
      } else if (bits == 16) {
        unsigned word = row[2 * x] | row[2 * x + 1] << 8;
        unsigned r = word >> 10 & 31, g = word >> 5 & 31, b = word & 31;
        rgb[0] = static_cast<uint8_t>(r << 3 | r >> 2);
        rgb[1] = static_cast<uint8_t>(g << 3 | g >> 2);
        rgb[2] = static_cast<uint8_t>(b << 3 | b >> 2);
      } else {
        const uint8_t* p = row.data() + x * (bits / 8);
        if (bitMap->BgrOrder == 1) {
          rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
        } else {
          rgb[0] = p[0], rgb[1] = p[1], rgb[2] = p[2];
        }
      }
      const int column = mirrored ? w - 1 - x : x;
      std::memcpy(&out[(static_cast<size_t>(top) * w + column) * 3], rgb, 3);
    }
  }
  return out;
}

// Number of pixel positions at which two TopDownRgb pictures differ (for messages).
inline int DifferingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.size(); i += 3)
    n += std::memcmp(&a[i], &b[i], 3) != 0;
  return n;
}

// A little-endian field appended to a hand-built file.
inline void Append16(std::vector<uint8_t>& v, unsigned value) {
  v.push_back(static_cast<uint8_t>(value));
  v.push_back(static_cast<uint8_t>(value >> 8));
}
inline void Append32(std::vector<uint8_t>& v, uint32_t value) {
  Append16(v, value & 0xFFFF);
  Append16(v, value >> 16);
}

}  // namespace orva_test
