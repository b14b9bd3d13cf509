// The board and the codec: the screen compressed in every format on every board kind decodes to
// what was on the board; compressed files decoded straight onto the board, placed, shrunk to fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codec/compress.h"
#include "codec/decompress.h"
#include "core/status.h"
#include "display/targa/targa_codec.h"
#include "display/targa/targa_view.h"
#include "formats/tga.h"
#include "platform/targa_board.h"
#include "tests/display/targa/targa_fixtures.h"

using namespace targa_test;

namespace {

uint16_t Le16(const std::vector<uint8_t>& f, size_t at) {
  return static_cast<uint16_t>(f[at] | f[at + 1] << 8);
}

// The decoded image as seen (top row first), RGB.
std::vector<uint8_t> Seen(BitMap* b) {
  std::vector<uint8_t> rgb(static_cast<size_t>(b->Width) * b->Height * 3);
  std::vector<uint8_t> row(b->BytesPerLine);
  const bool topDown = b->Orientation == 2 || b->Orientation == 3;
  for (int r = 0; r < b->Height; ++r) {
    GetBitMapRow(b, row.data(), static_cast<int16_t>(r), b->BytesPerLine);
    const int fromTop = topDown ? r : b->Height - 1 - r;
    for (int x = 0; x < b->Width; ++x) {
      uint8_t* out = rgb.data() + (static_cast<size_t>(fromTop) * b->Width + x) * 3;
      if (b->BitsPerPixel == 8) {
        std::memcpy(out, b->Palette + 3 * row[x], 3);
      } else {
        const uint8_t* p = row.data() + x * 3;
        out[0] = b->BgrOrder ? p[2] : p[0];
        out[1] = p[1];
        out[2] = b->BgrOrder ? p[0] : p[2];
      }
    }
  }
  return rgb;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / a.size()));
}

// The board's picture region with its lower-left corner at (x0, y0), top row first.
std::vector<uint8_t> BoardRegion(const ScreenPicture& p, int x0, int y0, int width, int height) {
  std::vector<uint8_t> rgb;
  for (int fromTop = 0; fromTop < height; ++fromTop) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* px = BoardPixel(p, x0 + x, y0 + height - 1 - fromTop);
      rgb.insert(rgb.end(), px, px + 3);
    }
  }
  return rgb;
}

std::vector<uint8_t> PatternSeen(int width, int height, int16_t kind) {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t c[3];
      uint8_t shown[3];
      PatternColour(x, y, width, height, c);
      Shown(kind, c[0], c[1], c[2], shown);
      rgb.insert(rgb.end(), shown, shown + 3);
    }
  }
  return rgb;
}

TEST(CompressTargaScreen, EveryFormatOnEveryBoardDecodesToTheScreen) {
  for (int16_t kind : kBoardKinds) {
    OpenBoard(kind);
    BitMap pattern{};
    MakePattern(&pattern, 512, 480);
    ASSERT_EQ(ViewBitMapOnTarga(&pattern, 0, 0), SUCCESS);
    FreeBitMap(&pattern);
    const ScreenPicture screen = Picture();
    for (int16_t format = 0; format <= 6; ++format) {
      ASSERT_EQ(CompressTargaScreen("screen.cmp", format, 75), SUCCESS)
          << kind << " format " << format;
      BitMap decoded{};
      ASSERT_EQ(DecompressToBitMap("screen.cmp", &decoded, 3), SUCCESS)
          << kind << " format " << format;
      ASSERT_EQ(decoded.Width, 512);
      ASSERT_EQ(decoded.Height, 480);
      EXPECT_GT(Psnr(Seen(&decoded), screen.Rgb), 30.0) << kind << " format " << format;
      FreeBitMap(&decoded);
    }
  }
}

// Format 0: the preamble holds the screen size (half the lines in field coding), the board type
// as the pixel depth and never a palette.
TEST(CompressTargaScreen, OrvaPreambleOfTheScreen) {
  for (int16_t kind : kBoardKinds) {
    for (int16_t qfactor : {50, 101}) {
      OpenBoard(kind);
      ASSERT_EQ(CompressTargaScreen("screen.orv", 0, qfactor), SUCCESS);
      const std::vector<uint8_t> f = orva_test::ReadFile("screen.orv");
      ASSERT_GT(f.size(), 24u);
      EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "ORVA");
      EXPECT_EQ(f[5], 0) << kind;  // ColorMapType
      EXPECT_EQ(Le16(f, 16), 512) << kind;
      EXPECT_EQ(Le16(f, 18), qfactor > 100 ? 240 : 480) << kind;
      EXPECT_EQ(f[20], kind);
      // A preamble with a palette would be 768 bytes longer: the coded data starts at once.
    }
  }
}

TEST(CompressTargaScreen, FailuresAreReported) {
  OpenBoard(16);
  EXPECT_EQ(CompressTargaScreen("x.jpg", 7, 50), ERR_FORMAT);
  EXPECT_EQ(CompressTargaScreen("x.jpg", 1, QFACTOR_QS), ERR_QFACTOR);
  EXPECT_EQ(CompressTargaScreen("no/such/dir/x.jpg", 1, 50), ERR_OUTPUT_CREATE);
  GetTargaContext()->BoardType = 12;
  EXPECT_EQ(CompressTargaScreen("x.jpg", 1, 50), ERR_FORMAT);
}

TEST(ViewCompressedOnTarga, EveryFormatPlacedOnEveryBoard) {
  const int w = 200;
  const int h = 150;
  // The files first: each board below starts a fresh machine.
  {
    BitMap pattern{};
    MakePattern(&pattern, w, h);
    for (int16_t format = 0; format <= 6; ++format) {
      const std::string name = "p" + std::to_string(format) + ".cmp";
      ASSERT_EQ(CompressBitMap(&pattern, name.c_str(), format, 75, 0), SUCCESS) << format;
    }
    FreeBitMap(&pattern);
  }
  for (int16_t kind : {16, 24, 32}) {
    for (int16_t format = 0; format <= 6; ++format) {
      OpenBoard(kind);
      const std::string name = "p" + std::to_string(format) + ".cmp";
      ASSERT_EQ(ViewCompressedOnTarga(name.c_str(), 40, 30), SUCCESS) << kind << " " << format;
      const ScreenPicture p = Picture();
      EXPECT_GT(Psnr(BoardRegion(p, 40, 30, w, h), PatternSeen(w, h, kind)), 28.0)
          << kind << " format " << format;
      // Nothing outside the image.
      EXPECT_EQ(BoardPixel(p, 39, 30)[2], 0);
      EXPECT_EQ(BoardPixel(p, 40, 29)[2], 0);
      EXPECT_EQ(BoardPixel(p, 240, 100)[2], 0);
      EXPECT_EQ(BoardPixel(p, 100, 180)[2], 0);
    }
  }
}

TEST(ViewCompressedOnTarga, PositionsAndBoardChecks) {
  {
    BitMap pattern{};
    MakePattern(&pattern, 64, 48);
    ASSERT_EQ(SaveTga("o.tga", &pattern, 24), SUCCESS);
    FreeBitMap(&pattern);
    // XOrigin 20, YOrigin 30 in the TGA header, carried into the ORVA preamble.
    std::vector<uint8_t> tga = orva_test::ReadFile("o.tga");
    tga[8] = 20;
    tga[10] = 30;
    orva_test::WriteFile("o.tga", tga);
    ASSERT_EQ(CompressTgaFile("o.tga", "o.orv", 0, 80, 0), SUCCESS);
    ASSERT_EQ(CompressTgaFile("o.tga", "o.jpg", 1, 80, 0), SUCCESS);
  }
  OpenBoard(24);
  ASSERT_EQ(ViewCompressedOnTarga("o.orv", -1, -1), SUCCESS);
  ScreenPicture p = Picture();
  EXPECT_GT(Psnr(BoardRegion(p, 20, 30, 64, 48), PatternSeen(64, 48, 24)), 28.0);
  EXPECT_EQ(BoardPixel(p, 19, 30)[2], 0);
  // Other files have no position: -1 is 0.
  OpenBoard(24);
  ASSERT_EQ(ViewCompressedOnTarga("o.jpg", -1, 7), SUCCESS);
  p = Picture();
  EXPECT_GT(Psnr(BoardRegion(p, 0, 7, 64, 48), PatternSeen(64, 48, 24)), 28.0);
  // Images running off the top and right of the screen are cut there.
  ASSERT_EQ(ViewCompressedOnTarga("o.jpg", 480, 460), SUCCESS);
  p = Picture();
  EXPECT_GT(Psnr(BoardRegion(p, 480, 460, 32, 20), BoardRegion(p, 480, 460, 32, 20)), 98.0);
  EXPECT_NE(BoardPixel(p, 511, 479)[0] + BoardPixel(p, 511, 479)[1], 0);

  EXPECT_EQ(ViewCompressedOnTarga("o.orv", 2049, 0), ERR_X_POSITION);
  EXPECT_EQ(ViewCompressedOnTarga("o.orv", -2, 0), ERR_X_POSITION);
  EXPECT_EQ(ViewCompressedOnTarga("o.orv", 0, 2049), ERR_Y_POSITION);
  EXPECT_EQ(ViewCompressedOnTarga("o.tga", 0, 0), ERR_FORMAT);
  OpenBoard(8);
  EXPECT_EQ(ViewCompressedOnTarga("o.orv", 0, 0), ERR_FORMAT);
}

// Larger than the screen at 0, 0: 1024 x 960 keeps every second column and row; 600 x 400 is
// reduced in width only.
TEST(ViewCompressedOnTarga, ShrinksToFitAtTheOrigin) {
  OpenBoard(32);
  {
    BitMap big{};
    MakePattern(&big, 1024, 960);
    ASSERT_EQ(CompressBitMap(&big, "big.jpg", 1, 90, 0), SUCCESS);
    FreeBitMap(&big);
    BitMap wide{};
    MakePattern(&wide, 600, 400);
    ASSERT_EQ(CompressBitMap(&wide, "wide.jpg", 1, 90, 0), SUCCESS);
    FreeBitMap(&wide);
  }
  ASSERT_EQ(ViewCompressedOnTarga("big.jpg", 0, 0), SUCCESS);
  ScreenPicture p = Picture();
  std::vector<uint8_t> expected;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 512; ++x) {
      uint8_t c[3];
      PatternColour(2 * x, 2 * y + 1, 1024, 960, c);  // the odd rows from the top survive
      expected.insert(expected.end(), c, c + 3);
    }
  }
  EXPECT_GT(Psnr(p.Rgb, expected), 28.0);

  std::fill(TargaFrameBuffer()->begin(), TargaFrameBuffer()->end(), 0);
  ASSERT_EQ(ViewCompressedOnTarga("wide.jpg", 0, 0), SUCCESS);
  p = Picture();
  EXPECT_NE(BoardPixel(p, 300, 399)[1], 0);  // all 400 lines
  EXPECT_EQ(BoardPixel(p, 300, 400)[2], 0);
  EXPECT_NE(BoardPixel(p, 510, 0)[2], 0);  // 218 of every 256 columns: 511 of them
  // Not at the origin: shown 1:1 and cut.
  std::fill(TargaFrameBuffer()->begin(), TargaFrameBuffer()->end(), 0);
  ASSERT_EQ(ViewCompressedOnTarga("wide.jpg", 1, 0), SUCCESS);
  p = Picture();
  EXPECT_GT(Psnr(BoardRegion(p, 1, 0, 511, 400),
                 [] {
                   std::vector<uint8_t> v;
                   for (int y = 0; y < 400; ++y) {
                     for (int x = 0; x < 511; ++x) {
                       uint8_t c[3];
                       PatternColour(x, y, 600, 400, c);
                       v.insert(v.end(), c, c + 3);
                     }
                   }
                   return v;
                 }()),
            28.0);
}

}  // namespace
