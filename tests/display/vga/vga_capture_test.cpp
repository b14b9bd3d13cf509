// Capturing the screen into a BitMap, and compressed files decompressed onto the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "codec/compress.h"
#include "codec/decode_driver.h"
#include "codec/decompress_vga.h"
#include "core/status.h"
#include "display/vga/vga.h"
#include "display/vga/vga_view.h"
#include "formats/pcx.h"
#include "platform/dos.h"
#include "tests/display/vga/vga_support.h"

using namespace vga_test;

namespace {

// Checks two directions of traffic with the simulated screen: pixels read back from it into a
// BitMap, and compressed files decoded onto it. Each test configures a machine with a chosen
// adapter first, because the adapter decides whether the picture is shown in 8 or 16 bits.
// Captures are compared exactly, through Rows, which flattens a BitMap into one buffer with a
// stride of BytesPerLine. Compressed pictures are lossy, so there the tests measure a mean error
// between the screen and the formula that painted the source. The last test checks the row address
// arithmetic by itself.
std::vector<uint8_t> Rows(BitMap* b) {
  std::vector<uint8_t> all(static_cast<size_t>(b->BytesPerLine) * b->Height);
  for (int16_t y = 0; y < b->Height; ++y)
    GetBitMapRow(b, all.data() + static_cast<size_t>(y) * b->BytesPerLine, y, b->BytesPerLine);
  return all;
}

// Views one image, then captures the whole screen, parts of it and rectangles reaching past its
// edge, and finally repeats the whole capture with a grey palette.
TEST(Capture, WholeScreenAndRectanglesWithTheDacPalette) {
  UseAdapter(VgaFamily::Paradise, 1024);
  BitMap b{};
  MakeIndexed(&b, 100, 60);
  ASSERT_EQ(ViewBitMapOnVga(&b, 0, 0), SUCCESS);  // 640 x 480, image at lines 420..479
  BitMap shot{};
  ASSERT_EQ(CaptureVgaToBitMap(&shot, 0, 0, 0, 0), SUCCESS);
  EXPECT_EQ(shot.Width, 640);
  EXPECT_EQ(shot.Height, 480);
  EXPECT_EQ(shot.BitsPerPixel, 8);
  EXPECT_EQ(shot.Orientation, 2);
  // The DAC keeps six bits, so a captured entry loses its low two: 255 comes back as 252, not as
  // the 255 that ThroughDac would give.
  for (int i = 0; i < 768; ++i)
    ASSERT_EQ(shot.Palette[i], b.Palette[i] & 0xFC) << i;  // 6-bit entries shifted left by 2
  EXPECT_EQ(shot.Flags & BITMAP_GREY, 0);
  // Palette indices are compared here, not colours, so the match can be exact in spite of the
  // DAC's rounding.
  std::vector<uint8_t> image = Rows(&b);
  std::vector<uint8_t> screen = Rows(&shot);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x)
      ASSERT_EQ(screen[(420 + y) * 640 + x], image[y * b.BytesPerLine + x]) << x << "," << y;
  FreeBitMap(&shot);

  // A width and height of 0 mean up to the screen's edge: 640 - 50 = 590 columns and 480 - 400 =
  // 80 lines.
  ASSERT_EQ(CaptureVgaToBitMap(&shot, 50, 400, 0, 0), SUCCESS);
  EXPECT_EQ(shot.Width, 590);
  EXPECT_EQ(shot.Height, 80);
  screen = Rows(&shot);
  EXPECT_EQ(screen[20 * shot.BytesPerLine + 0], image[0 * b.BytesPerLine + 50]);
  FreeBitMap(&shot);
  ASSERT_EQ(CaptureVgaToBitMap(&shot, 100, 50, 0, 0), SUCCESS);
  EXPECT_EQ(shot.Width, 540);
  EXPECT_EQ(shot.Height, 430);
  FreeBitMap(&shot);
  ASSERT_EQ(CaptureVgaToBitMap(&shot, 600, 0, 2000, 10), SUCCESS);  // cut at the right edge
  EXPECT_EQ(shot.Width, 40);
  EXPECT_EQ(shot.Height, 10);
  FreeBitMap(&shot);
  // A rectangle that is too wide is cut, but a starting point off the screen is an error: column
  // 640 is already one past the last.
  EXPECT_EQ(CaptureVgaToBitMap(&shot, 640, 0, 0, 0), ERR_RANGE);
  EXPECT_EQ(CaptureVgaToBitMap(&shot, 0, -1, 0, 0), ERR_RANGE);

  // With equal red, green and blue in every entry the capture must set the grey flag. Dropping the
  // low two bits changes the three channels alike, so they stay equal.
  for (int i = 0; i < 256; ++i)
    b.Palette[3 * i] = b.Palette[3 * i + 1] = b.Palette[3 * i + 2] = static_cast<uint8_t>(i);
  ASSERT_EQ(ViewBitMapOnVga(&b, 0, 0), SUCCESS);
  ASSERT_EQ(CaptureVgaToBitMap(&shot, 0, 0, 0, 0), SUCCESS);
  EXPECT_NE(shot.Flags & BITMAP_GREY, 0);
  FreeBitMap(&shot);
  FreeBitMap(&b);
}

// A round trip: file to screen, screen to BitMap, BitMap to a second file and back. The indices
// must survive each step unchanged.
TEST(Capture, APcxViewedCapturedAndSavedReloadsWithTheScreenPixels) {
  UseAdapter(VgaFamily::Et3000, 512);
  BitMap b{};
  MakeIndexed(&b, 200, 100);
  ASSERT_EQ(SavePcx("in.pcx", &b, 8), SUCCESS);
  FreeBitMap(&b);
  BitMap loaded{};
  ASSERT_EQ(LoadPcx("in.pcx", &loaded, 4, MEM_ANY, 0, 0), SUCCESS);
  ASSERT_EQ(ViewBitMapOnVga(&loaded, 0, 0), SUCCESS);
  BitMap shot{};
  ASSERT_EQ(CaptureVgaToBitMap(&shot, 0, 0, 0, 0), SUCCESS);
  ASSERT_EQ(SavePcx("screen.pcx", &shot, 8), SUCCESS);
  // Copied out before the capture is freed, to be compared with the reloaded file below.
  std::vector<uint8_t> before = Rows(&shot);
  FreeBitMap(&shot);
  BitMap again{};
  ASSERT_EQ(LoadPcx("screen.pcx", &again, 4, MEM_ANY, 0, 0), SUCCESS);
  EXPECT_EQ(again.Width, 640);
  EXPECT_EQ(again.Height, 480);
  // Comparing the vectors also compares their sizes, so the reloaded BitMap must have the same
  // bytes per line as the capture, not just the same pixels.
  EXPECT_EQ(Rows(&again), before);
  // The image sits at the bottom-left corner of the screen, pixel for pixel.
  std::vector<uint8_t> image = Rows(&loaded);
  std::vector<uint8_t> screen = Rows(&again);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x)
      ASSERT_EQ(screen[(380 + y) * again.BytesPerLine + x], image[y * loaded.BytesPerLine + x]);
  FreeBitMap(&again);
  FreeBitMap(&loaded);
}

// A 15-bit screen has no indices to return, so the capture delivers 24-bit pixels carrying the
// rounding of the five-bit channels.
TEST(Capture, HighColourScreensAreReadAsTrueColour) {
  UseAdapter(VgaFamily::Trident, 1024);
  BitMap b{};
  MakeTrueColour(&b, 64, 32);
  ASSERT_EQ(ViewBitMapOnVga(&b, 0, 0), SUCCESS);
  BitMap shot{};
  ASSERT_EQ(CaptureVgaToBitMap(&shot, 0, 448, 64, 32), SUCCESS);
  EXPECT_EQ(shot.BitsPerPixel, 24);
  std::vector<uint8_t> screen = Rows(&shot);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      uint8_t rgb[3];
      TrueRgb(x, y, rgb);
      // The captured row holds red first, although the source BitMap stored blue first. At x = 10
      // red is 40, kept as 5 in five bits and widened again to 41.
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(screen[y * shot.BytesPerLine + 3 * x + c], ThroughFiveBits(rgb[c]));
    }
  }
  FreeBitMap(&shot);
  FreeBitMap(&b);
}

// Mean absolute difference per channel over the image at the bottom-left of the screen.
double MeanError(int w, int h, void (*rgb)(int, int, uint8_t*)) {
  // The caller's image must be no taller than the screen, or the row index below would start
  // negative.
  int32_t sw = 0, sh = 0;
  std::vector<uint8_t> picture = Picture(&sw, &sh);
  double sum = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t want[3];
      rgb(x, y, want);
      const uint8_t* got = &picture[(static_cast<size_t>(sh - h + y) * sw + x) * 3];
      for (int c = 0; c < 3; ++c)
        sum += std::abs(int{got[c]} - int{want[c]});
    }
  }
  // Dividing by three channels as well as by the pixels gives an error in levels of 0 to 255,
  // whatever the image size.
  return sum / (3.0 * w * h);
}

// Gentle slopes that lossy compression keeps well. The values fit a byte for x up to 127 and y up
// to 85; beyond that the casts wrap and make sharp edges.
void Smooth(int x, int y, uint8_t* rgb) {
  rgb[0] = static_cast<uint8_t>(x * 2);
  rgb[1] = static_cast<uint8_t>(y * 3);
  rgb[2] = static_cast<uint8_t>(255 - x - y);
}

// Runs formats 0 to 6 on an adapter with high colour and on one without, so each format passes
// both through 15-bit pixels and through a 256-colour palette.
TEST(ViewCompressed, EveryFormatInHighColourAndThroughAPalette) {
  for (VgaFamily family : {VgaFamily::Trident, VgaFamily::Paradise}) {
    for (int16_t format = 0; format <= 6; ++format) {
      SCOPED_TRACE(std::string(VgaFamilyName(family)) + " format " + std::to_string(format));
      UseAdapter(family, 1024);
      BitMap b{};
      orva_test::MakeBitMap(&b, orva_test::Kind::Conventional, 96, 64, 24);
      // Orientation 2 stores the top row first and BgrOrder 1 puts blue first; the bytes of each
      // row below are swapped to agree with that.
      b.Orientation = 2;
      b.BgrOrder = 1;
      std::vector<uint8_t> row(b.BytesPerLine);
      for (int16_t y = 0; y < 64; ++y) {
        for (int16_t x = 0; x < 96; ++x) {
          uint8_t rgb[3];
          Smooth(x, y, rgb);
          row[3 * x] = rgb[2];
          row[3 * x + 1] = rgb[1];
          row[3 * x + 2] = rgb[0];
        }
        PutBitMapRow(&b, row.data(), y, b.BytesPerLine);
      }
      ASSERT_EQ(CompressBitMap(&b, "c.jpg", format, 90, 0), SUCCESS);
      // From here the file is the sole source of the picture.
      FreeBitMap(&b);
      EXPECT_EQ(ViewCompressedOnVga("c.jpg", 0, 0), SUCCESS);
      EXPECT_EQ(VgaCurrentMode().Bits, family == VgaFamily::Trident ? 16 : 8);
      // Five-bit channels alone shift a component by up to 7 levels (7 becomes 0, 248 becomes
      // 255). Reduction to a palette is coarser, so it gets the wider limit.
      EXPECT_LT(MeanError(96, 64, Smooth), family == VgaFamily::Trident ? 8.0 : 14.0);
      // A viewer that leaves its input open would show up here, after every format.
      EXPECT_EQ(DosOpenHandleCount(), 0u);
    }
  }
}

// The screen takes rows as they come, but the decoder's bands are far memory: a picture larger
// than conventional memory is decoded band by band rather than refused.
TEST(ViewCompressed, APictureLargerThanConventionalMemory) {
  UseAdapter(VgaFamily::Trident, 1024);
  BitMap b{};
  // The source needs 800 x 600 x 3 = 1,440,000 bytes, so it is itself kept in EMS.
  orva_test::MakeBitMap(&b, orva_test::Kind::Ems, 800, 600, 24);
  b.Orientation = 2;
  b.BgrOrder = 1;
  std::vector<uint8_t> row(b.BytesPerLine);
  for (int16_t y = 0; y < 600; ++y) {
    for (int16_t x = 0; x < 800; ++x) {
      uint8_t rgb[3];
      // The pattern repeats every 128 columns and 85 rows, which keeps Smooth inside its byte
      // range over the whole image.
      Smooth(x % 128, y % 85, rgb);
      row[3 * x] = rgb[2];
      row[3 * x + 1] = rgb[1];
      row[3 * x + 2] = rgb[0];
    }
    PutBitMapRow(&b, row.data(), y, b.BytesPerLine);
  }
  ASSERT_EQ(CompressBitMap(&b, "big.jpg", 1, 90, 0), SUCCESS);
  FreeBitMap(&b);
  GetDisplaySettings()->vgaResolution = 3;
  EXPECT_EQ(ViewCompressedOnVga("big.jpg", 0, 0), SUCCESS);
  // An 800 x 600 mode shows the picture unscaled. The compared patch starts at pattern row 536 %
  // 85 = 26 and crosses one seam, at y = 59, where 595 % 85 is 0.
  EXPECT_EQ(VgaCurrentMode().Mode, 0x76);
  // The bottom-left corner: screen lines 536..599 are picture rows 536..599.
  EXPECT_LT(MeanError(96, 64, [](int x, int y, uint8_t* rgb) { Smooth(x, (536 + y) % 85, rgb); }),
            8.0);
}

// The image's left edge at x, its bottom edge y lines above the screen's last line, whichever
// way it reaches the screen (straight into 15-bit memory, or reduced to 256 colours).
TEST(ViewCompressed, PlacedAtTheGivenPosition) {
  for (VgaFamily family : {VgaFamily::Trident, VgaFamily::Paradise}) {
    SCOPED_TRACE(VgaFamilyName(family));
    UseAdapter(family, 1024);
    BitMap b{};
    orva_test::MakeBitMap(&b, orva_test::Kind::Conventional, 48, 32, 24);
    b.Orientation = 2;
    b.BgrOrder = 1;
    std::vector<uint8_t> row(b.BytesPerLine);
    for (int16_t y = 0; y < 32; ++y) {
      for (int16_t x = 0; x < 48; ++x) {
        uint8_t rgb[3];
        // Steep slopes make a displacement visible: six columns change red by 48 and four lines
        // change green by 84, apart from the places where the bytes wrap.
        Smooth(4 * x, 7 * y, rgb);
        row[3 * x] = rgb[2];
        row[3 * x + 1] = rgb[1];
        row[3 * x + 2] = rgb[0];
      }
      PutBitMapRow(&b, row.data(), y, b.BytesPerLine);
    }
    ASSERT_EQ(CompressBitMap(&b, "c.jpg", 1, 90, 0), SUCCESS);
    FreeBitMap(&b);
    ASSERT_EQ(ViewCompressedOnVga("c.jpg", 100, 50), SUCCESS);
    int32_t sw = 0, sh = 0;
    std::vector<uint8_t> picture = Picture(&sw, &sh);
    // Like MeanError, but for a free top-left corner, so that the same screen can be measured at
    // the right place and beside it.
    auto error = [&](int left, int top) {
      double sum = 0;
      for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 48; ++x) {
          uint8_t want[3];
          Smooth(4 * x, 7 * y, want);
          const uint8_t* got = &picture[(static_cast<size_t>(top + y) * sw + left + x) * 3];
          for (int c = 0; c < 3; ++c)
            sum += std::abs(int{got[c]} - int{want[c]});
        }
      }
      return sum / (32 * 48 * 3);
    };
    const int top = sh - 50 - 32;
    const double here = error(100, top);
    // An absolute limit alone could pass by chance, so the shifted positions below must also be at
    // least twice as bad.
    EXPECT_LT(here, 20.0);
    // A few columns or lines off matches far worse.
    EXPECT_GT(error(100 + 6, top), 2 * here);
    EXPECT_GT(error(100, top + 4), 2 * here);
  }
}

// A grey ORVA file goes straight into video memory in 8 bits, over a grey ramp.
TEST(ViewCompressed, GreyOrvaFilesDirectInEightBits) {
  UseAdapter(VgaFamily::Paradise, 1024);
  BitMap b{};
  orva_test::MakeBitMap(&b, orva_test::Kind::Conventional, 64, 40, 8);
  b.Orientation = 2;
  // An identity ramp makes the index equal to the grey level, so the bytes written below are the
  // brightness itself.
  for (int i = 0; i < 256; ++i)
    b.Palette[3 * i] = b.Palette[3 * i + 1] = b.Palette[3 * i + 2] = static_cast<uint8_t>(i);
  b.Flags |= BITMAP_GREY;
  std::vector<uint8_t> row(b.BytesPerLine);
  for (int16_t y = 0; y < 40; ++y) {
    for (int16_t x = 0; x < 64; ++x)
      row[x] = static_cast<uint8_t>(3 * x + 2 * y);
    PutBitMapRow(&b, row.data(), y, b.BytesPerLine);
  }
  ASSERT_EQ(CompressBitMap(&b, "grey.orv", 0, 90, 0), SUCCESS);
  FreeBitMap(&b);
  ASSERT_EQ(ViewCompressedOnVga("grey.orv", 20, 10), SUCCESS);
  EXPECT_EQ(VgaCurrentMode().Bits, 8);
  // The decoder's own record must say that it wrote to video memory; the right picture alone would
  // not tell which way it came.
  EXPECT_EQ(GetDecoderState()->ToVga, 1);
  int32_t sw = 0, sh = 0;
  std::vector<uint8_t> picture = Picture(&sw, &sh);
  double sum = 0;
  const int top = sh - 10 - 40;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 64; ++x) {
      const uint8_t* got = &picture[(static_cast<size_t>(top + y) * sw + 20 + x) * 3];
      // Over a grey ramp the channels are equal, so red is checked against blue and the error is
      // measured on green alone.
      EXPECT_EQ(got[0], got[2]);
      sum += std::abs(int{got[1]} - (3 * x + 2 * y));
    }
  }
  EXPECT_LT(sum / (64 * 40), 6.0);
  EXPECT_EQ(picture[(static_cast<size_t>(top + 40) * sw + 20) * 3], 0);  // below: untouched
}

// The file itself is valid and each call has one position out of range, so the error code shows
// which one was refused.
TEST(ViewCompressed, PositionsOutOfRangeAreRefusedBeforeDrawing) {
  UseAdapter(VgaFamily::Trident, 1024);
  BitMap b{};
  MakeTrueColour(&b, 16, 16);
  ASSERT_EQ(CompressBitMap(&b, "c.jpg", 1, 75, 0), SUCCESS);
  FreeBitMap(&b);
  EXPECT_EQ(ViewCompressedOnVga("c.jpg", 0, 2049), ERR_Y_POSITION);
  EXPECT_EQ(ViewCompressedOnVga("c.jpg", -1, 0), ERR_X_POSITION);
  // Still in text mode: the positions are checked before any mode is set.
  EXPECT_FALSE(VgaCurrentMode().Graphics);
}

TEST(ViewCompressed, RowAddressesCountFromTheBottom) {
  UseAdapter(VgaFamily::Trident, 1024);
  // The address functions are not passed the screen size, so it is put into the decoder's state by
  // hand; no file is viewed in this test.
  DecoderState* s = GetDecoderState();
  s->ScreenWidth = 640;
  s->ScreenHeight = 480;
  int16_t bank = 0;
  bool straddle = false;
  // y = 378 is screen line 102: offset 65280, bank 0, running past the bank's end.
  EXPECT_EQ(VgaRowAddress8(0, 378, &bank, &straddle), 65280);
  EXPECT_EQ(bank, 0);
  EXPECT_TRUE(straddle);
  // y = 1 is the last line, 479: the offset 306570 is 4 x 65536 + 44426, and a full line from
  // there still fits in bank 4.
  EXPECT_EQ(VgaRowAddress8(10, 1, &bank, &straddle), (479u * 640 + 10) & 0xFFFF);
  EXPECT_EQ(bank, 4);
  EXPECT_FALSE(straddle);
  EXPECT_EQ(VgaRowAddress16(0, 480, &bank, &straddle), 0);
  EXPECT_EQ(VgaRowAddress16(0, 429, &bank, &straddle), (51u * 1280) & 0xFFFF);
  EXPECT_EQ(bank, 0);
  EXPECT_TRUE(straddle);
}

}  // namespace
