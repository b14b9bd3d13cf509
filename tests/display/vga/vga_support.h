// Helpers of the VGA display tests: a machine with a chosen adapter, and looks at the simulated
// device (its video memory, its mode, its screen picture) rather than at the driver's records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "display/vga/vga.h"
#include "platform/machine.h"
#include "platform/screen_picture.h"
#include "platform/vga_adapter.h"
#include "tests/support/test_support.h"

namespace vga_test {

inline void UseAdapter(VgaFamily family, uint32_t kb) {
  MachineConfig config = orva_test::DefaultConfig();
  config.vga = VgaConfig{family, kb};
  ConfigureMachine(config);
}

inline std::vector<uint8_t> Picture(int32_t* width, int32_t* height) {
  ScreenPicture picture;
  PictureOfVgaScreen(&picture);
  *width = picture.Width;
  *height = picture.Height;
  return picture.Rgb;
}

}  // namespace vga_test

namespace vga_test {

// What a person sees of an 8-bit component through the 6-bit DAC, and through 5-bit channels.
inline uint8_t ThroughDac(uint8_t v) {
  uint8_t six = static_cast<uint8_t>(v >> 2);
  return static_cast<uint8_t>((six << 2) | (six >> 4));
}
inline uint8_t ThroughFiveBits(uint8_t v) {
  uint8_t five = static_cast<uint8_t>(v >> 3);
  return static_cast<uint8_t>((five << 3) | (five >> 2));
}

// An 8-bit BitMap, top row first, with a palette of distinct colours and an asymmetric picture.
inline void MakeIndexed(BitMap* b, int16_t w, int16_t h,
                        orva_test::Kind kind = orva_test::Kind::Conventional) {
  orva_test::MakeBitMap(b, kind, w, h, 8);
  b->Orientation = 2;
  for (int i = 0; i < 256; ++i) {
    b->Palette[3 * i] = static_cast<uint8_t>(i * 3);
    b->Palette[3 * i + 1] = static_cast<uint8_t>(255 - i);
    b->Palette[3 * i + 2] = static_cast<uint8_t>(i * 7);
  }
  b->ColorCount = 256;
  std::vector<uint8_t> row(b->BytesPerLine);
  for (int16_t y = 0; y < h; ++y) {
    for (int16_t x = 0; x < w; ++x)
      row[x] = static_cast<uint8_t>((x * 3 + y * 5) ^ (x >> 3));
    PutBitMapRow(b, row.data(), y, b->BytesPerLine);
  }
}

inline void IndexedRgb(int x, int y, uint8_t rgb[3]) {
  int i = ((x * 3 + y * 5) ^ (x >> 3)) & 0xFF;
  rgb[0] = static_cast<uint8_t>(i * 3);
  rgb[1] = static_cast<uint8_t>(255 - i);
  rgb[2] = static_cast<uint8_t>(i * 7);
}

inline void TrueRgb(int x, int y, uint8_t rgb[3]) {
  rgb[0] = static_cast<uint8_t>(x * 4);
  rgb[1] = static_cast<uint8_t>(y * 3);
  rgb[2] = static_cast<uint8_t>((x + 2 * y) * 2);
}

// A 24-bit BitMap (blue, green, red), top row first.
inline void MakeTrueColour(BitMap* b, int16_t w, int16_t h) {
  orva_test::MakeBitMap(b, orva_test::Kind::Conventional, w, h, 24);
  b->Orientation = 2;
  b->BgrOrder = 1;
  std::vector<uint8_t> row(b->BytesPerLine);
  for (int16_t y = 0; y < h; ++y) {
    for (int16_t x = 0; x < w; ++x) {
      uint8_t rgb[3];
      TrueRgb(x, y, rgb);
      row[3 * x] = rgb[2];
      row[3 * x + 1] = rgb[1];
      row[3 * x + 2] = rgb[0];
    }
    PutBitMapRow(b, row.data(), y, b->BytesPerLine);
  }
}

// Counts the pixels of the screen picture that differ (by more than `tolerance` in a channel)
// from `expected` over the w x h rectangle at (left, top); everything else must show
// `background` (black unless given).
inline int ScreenMismatches(int left, int top, int w, int h,
                            const std::function<void(int, int, uint8_t*)>& expected,
                            int tolerance = 0, const uint8_t* background = nullptr) {
  int32_t sw = 0, sh = 0;
  std::vector<uint8_t> rgb = Picture(&sw, &sh);
  int bad = 0;
  for (int y = 0; y < sh; ++y) {
    for (int x = 0; x < sw; ++x) {
      uint8_t want[3] = {0, 0, 0};
      if (background != nullptr) std::memcpy(want, background, 3);
      if (x >= left && x < left + w && y >= top && y < top + h) expected(x - left, y - top, want);
      const uint8_t* got = &rgb[(static_cast<size_t>(y) * sw + x) * 3];
      for (int c = 0; c < 3; ++c) {
        if (std::abs(int{got[c]} - int{want[c]}) > tolerance) {
          ++bad;
          break;
        }
      }
    }
  }
  return bad;
}

}  // namespace vga_test
