// Shared helpers of the TARGA board tests: a machine with a board of a given kind, the board's
// picture, and small asymmetric test images.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/bitmap.h"
#include "display/targa/targa.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/screen_picture.h"
#include "tests/support/test_support.h"

namespace targa_test {

inline constexpr int16_t kBoardKinds[] = {8, 16, 24, 32};

// A fresh machine with a board of `kind`, opened with TARGASET `targaSet` (asserts the open).
inline void OpenBoard(int16_t kind, const char* targaSet = nullptr) {
  MachineConfig config = orva_test::DefaultConfig();
  config.targaBoard = kind;
  ConfigureMachine(config);
  ResetTargaContext();
  if (targaSet != nullptr) SetDosEnvironment("TARGASET", targaSet);
  // The toolkit learns the board type from its caller (or TARGASET's T), not from the board.
  ASSERT_EQ(OpenTarga(kind), 1);
  ASSERT_EQ(GetTargaContext()->BoardType, kind);
}

inline ScreenPicture Picture() {
  ScreenPicture picture;
  EXPECT_TRUE(PictureOfTargaBoard(&picture));
  EXPECT_EQ(picture.Width, 512);
  EXPECT_EQ(picture.Height, 480);
  return picture;
}

// Red, green, blue of board pixel (x, line), line 0 the bottom line.
inline const uint8_t* BoardPixel(const ScreenPicture& p, int x, int line) {
  return p.Rgb.data() + (static_cast<size_t>(479 - line) * 512 + x) * 3;
}

// What a board of `kind` shows for the colour (r, g, b): 8-bit boards keep the blue byte as a grey
// level, 16-bit boards five bits per channel.
inline void Shown(int16_t kind, uint8_t r, uint8_t g, uint8_t b, uint8_t out[3]) {
  if (kind == 8) {
    out[0] = out[1] = out[2] = b;
    return;
  }
  const uint8_t in[3] = {r, g, b};
  for (int i = 0; i < 3; ++i) {
    out[i] = in[i];
    if (kind == 16) out[i] = static_cast<uint8_t>((in[i] & 0xF8) | (in[i] >> 5));
  }
}

// An asymmetric colour pattern: red rises to the right, green to the top, blue marks a corner.
inline void PatternColour(int x, int yFromTop, int width, int height, uint8_t rgb[3]) {
  rgb[0] = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
  rgb[1] = static_cast<uint8_t>((height - 1 - yFromTop) * 255 / (height > 1 ? height - 1 : 1));
  rgb[2] = static_cast<uint8_t>(x < width / 3 && yFromTop < height / 3 ? 240 : 16);
}

// A 24-bit BitMap (blue, green, red bytes, top row first: Orientation 2) of the pattern.
inline void MakePattern(BitMap* b, int16_t width, int16_t height) {
  orva_test::MakeBitMap(b, orva_test::Kind::Ems, width, height, 24);
  b->Orientation = 2;
  b->BgrOrder = 1;
  std::vector<uint8_t> row(b->BytesPerLine);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t rgb[3];
      PatternColour(x, y, width, height, rgb);
      row[3 * x] = rgb[2];
      row[3 * x + 1] = rgb[1];
      row[3 * x + 2] = rgb[0];
    }
    PutBitMapRow(b, row.data(), static_cast<int16_t>(y), b->BytesPerLine);
  }
}

// Largest channel difference between the board's picture and the pattern of width x height
// shown with its lower-left corner at (x0, y0), scaled from the pattern's own size when the shown
// size differs (source pixel = shown pixel x source / shown).
inline int PatternError(const ScreenPicture& p, int16_t kind, int width, int height, int shownW,
                        int shownH, int x0, int y0) {
  int worst = 0;
  for (int line = 0; line < shownH && y0 + line < 480; ++line) {
    for (int x = 0; x < shownW && x0 + x < 512; ++x) {
      const int sx = x * width / shownW;
      const int syFromTop = height - 1 - line * height / shownH;
      uint8_t rgb[3];
      PatternColour(sx, syFromTop, width, height, rgb);
      uint8_t expected[3];
      Shown(kind, rgb[0], rgb[1], rgb[2], expected);
      const uint8_t* got = BoardPixel(p, x0 + x, y0 + line);
      for (int i = 0; i < 3; ++i)
        worst = std::max(worst, std::abs(got[i] - expected[i]));
    }
  }
  return worst;
}

}  // namespace targa_test
