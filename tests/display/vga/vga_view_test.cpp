// Viewing BitMaps and image files on the VGA, and the edge cases of drawing and mode choice.
// Every check looks at the simulated adapter: its screen picture or its video memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/status.h"
#include "display/vga/vga.h"
#include "display/vga/vga_view.h"
#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/loader.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "platform/dos.h"
#include "process/resize.h"
#include "tests/display/vga/vga_support.h"

using namespace vga_test;

namespace {

// Draws BitMaps, single rows and image files on simulated adapters and compares the result with
// the formula that painted the source. Dac and Five wrap such a colour function so that it yields
// what the adapter can show, through a 6-bit DAC or five-bit channels. ScreenMismatches then
// compares the whole screen, so stray pixels outside the image count as well. Tests that draw rows
// directly must set a mode and prepare the window first, then look at raw video memory. Later
// tests cover the mode choice and the file loaders and viewers.
auto Dac(void (*rgb)(int, int, uint8_t*)) {
  return [rgb](int x, int y, uint8_t* out) {
    rgb(x, y, out);
    for (int c = 0; c < 3; ++c)
      out[c] = ThroughDac(out[c]);
  };
}

// The counterpart of Dac for 15-bit screens: 130 keeps 16 in five bits and is seen as 132. The
// function pointer is captured by value, so the result may outlive this call.
auto Five(void (*rgb)(int, int, uint8_t*)) {
  return [rgb](int x, int y, uint8_t* out) {
    rgb(x, y, out);
    for (int c = 0; c < 3; ++c)
      out[c] = ThroughFiveBits(out[c]);
  };
}

// Index 0 of the test palette is green: the rest of an 8-bit screen shows it.
const uint8_t kGreen[3] = {0, 255, 0};

// The same image is drawn twice, at the default place and at the BitMap's own position, and must
// match exactly both times.
TEST(ViewBitMap, EightBitsThroughTheDacAgainstTheBottomOfTheScreen) {
  UseAdapter(VgaFamily::Paradise, 1024);  // no high colour
  BitMap b{};
  MakeIndexed(&b, 100, 60);
  EXPECT_EQ(ViewBitMapOnVga(&b, 0, 0), SUCCESS);
  EXPECT_EQ(VgaCurrentMode().Mode, 0x5F);
  EXPECT_EQ(ScreenMismatches(0, 420, 100, 60, Dac(IndexedRgb), 0, kGreen), 0);
  // Back to text mode, so the next view has to set the mode again; the green background check then
  // proves that the first image is gone.
  SetVideoMode(3, 0);
  b.XPosition = 30;
  // YPosition counts up from the bottom edge: 480 - 10 - 60 = 410 is the top line.
  b.YPosition = 10;
  // Asking for the image's own size leaves it unscaled, just as 0, 0 does.
  EXPECT_EQ(ViewBitMapOnVga(&b, 100, 60), SUCCESS);
  EXPECT_EQ(ScreenMismatches(30, 410, 100, 60, Dac(IndexedRgb), 0, kGreen), 0);
  FreeBitMap(&b);
}

// Covers both ways into 15-bit pixels: indices looked up in the palette, and 24-bit rows, here
// also stored upside down.
TEST(ViewBitMap, HighColourShowsPalettesAndTrueColourToFiveBits) {
  UseAdapter(VgaFamily::Trident, 1024);
  BitMap b{};
  MakeIndexed(&b, 100, 60);
  EXPECT_EQ(ViewBitMapOnVga(&b, 0, 0), SUCCESS);
  EXPECT_EQ(VgaCurrentMode().Mode, 0x74);
  EXPECT_EQ(VgaCurrentMode().Bits, 16);
  // The background is black here, not green: a zero word in high colour is a colour itself, not an
  // index into the palette.
  EXPECT_EQ(ScreenMismatches(0, 420, 100, 60, Five(IndexedRgb)), 0);
  FreeBitMap(&b);
  MakeTrueColour(&b, 120, 50);
  SetVideoMode(3, 0);
  b.Orientation = 0;  // bottom row first: the picture is the same, stored upside down
  std::vector<uint8_t> row(b.BytesPerLine);
  for (int16_t y = 0; y < 50; ++y) {
    for (int16_t x = 0; x < 120; ++x) {
      uint8_t rgb[3];
      // Stored row 0 holds picture row 49, so an upright picture on the screen proves that
      // Orientation was followed.
      TrueRgb(x, 49 - y, rgb);
      row[3 * x] = rgb[2];
      row[3 * x + 1] = rgb[1];
      row[3 * x + 2] = rgb[0];
    }
    PutBitMapRow(&b, row.data(), y, b.BytesPerLine);
  }
  EXPECT_EQ(ViewBitMapOnVga(&b, 0, 0), SUCCESS);
  EXPECT_EQ(ScreenMismatches(0, 430, 120, 50, Five(TrueRgb)), 0);
  FreeBitMap(&b);
}

TEST(ViewBitMap, TrueColourWithoutHighColourIsRefusedWithTheModeSet) {
  UseAdapter(VgaFamily::Paradise, 1024);
  BitMap b{};
  MakeTrueColour(&b, 40, 30);
  EXPECT_EQ(ViewBitMapOnVga(&b, 0, 0), ERR_TOO_MANY_COLOURS);
  // The refusal comes after the switch to graphics, so a caller that gets this error must still
  // return to text mode.
  EXPECT_TRUE(VgaCurrentMode().Graphics);
  // An empty rectangle never calls the colour function given; the whole screen is compared with
  // black.
  EXPECT_EQ(ScreenMismatches(0, 0, 0, 0, Dac(IndexedRgb)), 0);  // all black
  FreeBitMap(&b);
}

// Twice the size in both directions: screen columns 0 and 1 both show image column 0, with no
// blending, so the match is exact. The top line is 480 - 120 = 360.
TEST(ViewBitMap, ScaledByReplication) {
  UseAdapter(VgaFamily::Paradise, 1024);
  BitMap b{};
  MakeIndexed(&b, 100, 60);
  EXPECT_EQ(ViewBitMapOnVga(&b, 200, 120), SUCCESS);
  EXPECT_EQ(ScreenMismatches(
                0, 360, 200, 120,
                [](int x, int y, uint8_t* out) { Dac(IndexedRgb)(x / 2, y / 2, out); }, 0, kGreen),
            0);
  FreeBitMap(&b);
}

// Draws single rows without a viewer around them, so the mode and the window are set up here, and
// the bytes are read straight from video memory.
TEST(DrawRow, HighColourPaletteEntryAndFourBitRows) {
  UseAdapter(VgaFamily::Trident, 1024);
  GetDisplaySettings()->vgaResolution = 2;
  int16_t kind = 0, w = 0, h = 0;
  // Sets the mode for the resolution code and fills in kind, w and h, which the window and the row
  // calls below need.
  ASSERT_EQ(TryHiColorMode(&kind, &w, &h), 1);
  PrepareVgaWindow(&kind, &w, &h);
  BitMap b{};
  InitBitMap(&b, 5, 1, 8);
  // Entry 9 starts at palette byte 27; the single pixel drawn below has index 9.
  b.Palette[3 * 9] = 255;
  b.Palette[3 * 9 + 1] = 128;
  b.Palette[3 * 9 + 2] = 0;
  const uint8_t index[8] = {9};
  EXPECT_EQ(DrawVgaRow(&b, index, 1, 1, 0, kind, w, h), 1);
  const uint8_t* memory = VgaVideoMemory();
  const uint32_t at = 479u * 640 * 2;  // the last line
  // Red 255 gives 31 << 10 = 7C00h and green 128 gives 16 << 5 = 200h, together 7E00h, stored low
  // byte first.
  EXPECT_EQ(memory[at] | (memory[at + 1] << 8), 0x7E00);

  UseAdapter(VgaFamily::Paradise, 1024);
  SetVgaResolution(2);
  // This path has no call that fills in the size, so it is given to match resolution code 2.
  w = 640;
  h = 480;
  PrepareVgaWindow(&kind, &w, &h);
  InitBitMap(&b, 5, 1, 4);
  // The high nibble is the left pixel. Five pixels take two and a half bytes, so the F of 5Fh must
  // not be drawn.
  const uint8_t nibbles[4] = {0x12, 0x34, 0x5F, 0xEE};
  EXPECT_EQ(DrawVgaRow(&b, nibbles, 5, 1, 0, kind, w, h), 1);
  // The sixth value is the byte after the row, which has to stay 0.
  const uint8_t want[6] = {1, 2, 3, 4, 5, 0};
  EXPECT_EQ(std::memcmp(VgaVideoMemory() + 479u * 640, want, 6), 0);
  // The return value 0 tells the caller that this depth cannot be drawn in this mode.
  InitBitMap(&b, 5, 1, 24);
  EXPECT_EQ(DrawVgaRow(&b, nibbles, 5, 1, 0, kind, w, h), 0);  // true colour on 8 bits
}

// Writes rows over three edges of the screen and then counts the bytes changed in the whole video
// memory.
TEST(DrawRow, LinesAreCutAtTheEdgesAndNeverLeaveTheScreen) {
  UseAdapter(VgaFamily::Et4000, 1024);
  SetVgaResolution(2);
  int16_t kind = 0, w = 640, h = 480;
  PrepareVgaWindow(&kind, &w, &h);
  // The filler is not zero, so any byte written stands out in memory that starts as zeros.
  std::vector<uint8_t> line(4000, 0x5A);
  WriteScreenRow(line.data(), 479, 600, 4000, 640, 480);  // cut after 40 bytes
  WriteScreenRow(line.data(), 480, 0, 640, 640, 480);     // below the screen
  WriteScreenRow(line.data(), -1, 0, 640, 640, 480);
  WriteScreenRow(line.data(), 10, -20, 30, 640, 480);  // left of the screen: 10 bytes remain
  const uint8_t* memory = VgaVideoMemory();
  uint32_t written = 0;
  for (uint32_t i = 0; i < VgaVideoMemoryBytes(); ++i)
    written += memory[i] != 0;
  // 40 bytes at the right edge and 10 at the left; the two rows above and below the screen add
  // nothing.
  EXPECT_EQ(written, 50u);
  EXPECT_EQ(memory[479u * 640 + 639], 0x5A);
  // The first byte past the visible screen: without the cut, the row of 4000 bytes would have run
  // on into it.
  EXPECT_EQ(memory[480u * 640], 0);
  EXPECT_EQ(memory[10u * 640 + 9], 0x5A);
}

TEST(Modes, EdgeCasesOfTheModeChoice) {
  UseAdapter(VgaFamily::Trident, 1024);
  // The size passed in is the image's; the call replaces it with the size of the mode it chose, so
  // w and h are set again before each later call.
  int16_t kind = 0, w = 640, h = 200;  // wider than 320 but not taller than 200
  SetSuperVgaMode(&kind, &w, &h);
  EXPECT_EQ(VgaCurrentMode().Mode, 0x13);
  EXPECT_EQ(kind, VGA_KIND_VGA);

  UseAdapter(VgaFamily::Ati, 1024);
  // A setting too low for the image is raised, from 1 to 4 here, and the raised value stays in the
  // settings.
  GetDisplaySettings()->vgaResolution = 1;
  w = 1024;
  h = 768;
  SetSuperVgaMode(&kind, &w, &h);
  EXPECT_EQ(VgaCurrentMode().Mode, 0x64);
  EXPECT_EQ(GetDisplaySettings()->vgaResolution, 4);
  EXPECT_EQ(kind, VGA_KIND_SUPER);

  // The memory setting, not the board, decides the size reported.
  UseAdapter(VgaFamily::Trident, 512);
  // In 256 colours 1024 x 768 takes 786,432 bytes, more than the 524,288 of this board, yet the
  // size is still reported.
  GetDisplaySettings()->vgaResolution = 4;
  int16_t type = 0;
  GetVgaInfo(&type, &w, &h);
  EXPECT_EQ(w, 1024);
  EXPECT_EQ(h, 768);

  // A mode the board lacks the memory for falls back to mode 13h instead of drawing blind.
  UseAdapter(VgaFamily::Ati, 512);
  GetDisplaySettings()->vgaResolution = 4;
  w = 1024;
  h = 768;
  SetSuperVgaMode(&kind, &w, &h);
  EXPECT_EQ(VgaCurrentMode().Mode, 0x13);
  EXPECT_EQ(kind, VGA_KIND_VGA);
  EXPECT_EQ(w, 320);
}

// Walks each kind of high-colour board through detection, both resolutions and the return to text
// mode, then tries two machines that must be refused.
TEST(Modes, HighColourByBoardKind) {
  // mode640 and mode800 are the mode numbers expected for resolution codes 2 and 3.
  struct Case {
    VgaFamily family;
    int16_t board;
    uint16_t mode640;
    uint16_t mode800;
  };
  const Case cases[] = {{VgaFamily::Ati, HICOLOR_ATI, 0x72, 0x73},
                        {VgaFamily::Trident, HICOLOR_TRIDENT, 0x74, 0x76},
                        {VgaFamily::Everex, HICOLOR_EVEREX, 0x71, 0x72},
                        {VgaFamily::Et4000, HICOLOR_SIERRA, 0x2E, 0x30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(VgaFamilyName(c.family));
    UseAdapter(c.family, 1024);
    ASSERT_EQ(DetectHiColorBoard(), 1);
    EXPECT_EQ(GetDisplaySettings()->hiColorBoard, c.board);
    // Returns the code that was set, or 0 when no high-colour mode could be set, as with the 512
    // KB board below.
    EXPECT_EQ(SetHiColorMode(2), 2);
    EXPECT_EQ(VgaCurrentMode().Mode, c.mode640);
    // The mode number alone is not enough: the ET4000 uses 2Eh and 30h for its 256-colour modes
    // too, and only the depth tells them apart.
    EXPECT_EQ(VgaCurrentMode().Bits, 16);
    SetVideoMode(3, 0);
    // Leaving graphics must clear the flag, or later drawing would take the screen for a 15-bit
    // one.
    EXPECT_EQ(GetDisplaySettings()->hiColorActive, 0);
    EXPECT_EQ(SetHiColorMode(3), 3);
    EXPECT_EQ(VgaCurrentMode().Mode, c.mode800);
    SetVideoMode(3, 0);
    EXPECT_FALSE(VgaCurrentMode().Graphics);
  }
  UseAdapter(VgaFamily::Trident, 512);  // the high-colour modes need 1 MB
  EXPECT_EQ(SetHiColorMode(2), 0);
  UseAdapter(VgaFamily::Paradise, 1024);
  EXPECT_EQ(DetectHiColorBoard(), 0);
}

// The same file is loaded twice: with the screen as the only target the load fails, with a BitMap
// as a second target it succeeds and skips the drawing.
TEST(Loader, TheScreenAloneCannotTakeTrueColourWithoutHighColour) {
  UseAdapter(VgaFamily::Paradise, 1024);
  BitMap b{};
  MakeTrueColour(&b, 30, 20);
  ASSERT_EQ(SaveTga("deep.tga", &b, 24), SUCCESS);
  FreeBitMap(&b);
  BitMap loaded{};
  EXPECT_EQ(LoadTga("deep.tga", &loaded, LOAD_TO_VGA, MEM_ANY, 0, 0), ERR_TOO_MANY_COLOURS);
  // A failed load must leave no storage behind, so the same BitMap can be passed to the next load
  // without being freed.
  EXPECT_FALSE(BitMapHasStorage(&loaded));
  EXPECT_EQ(LoadTga("deep.tga", &loaded, LOAD_TO_VGA | LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
  EXPECT_EQ(loaded.BitsPerPixel, 24);
  EXPECT_EQ(ScreenMismatches(0, 0, 0, 0, Dac(IndexedRgb)), 0);  // nothing drawn
  FreeBitMap(&loaded);
}

// Every file viewer on a few families: the loader draws the 8-bit file straight onto the screen.
TEST(FileViewers, EveryFormatOnSeveralFamilies) {
  const VgaFamily families[] = {VgaFamily::Paradise, VgaFamily::Et4000, VgaFamily::Vesa,
                                VgaFamily::Everex, VgaFamily::Vga};
  // The viewers share one signature, so a single loop can run them with the files saved below.
  struct Format {
    const char* name;
    int16_t (*view)(const char*, int16_t, int16_t, int16_t, int16_t);
  };
  const Format formats[] = {{"a.tga", ViewTgaOnVga},
                            {"a.pcx", ViewPcxOnVga},
                            {"a.gif", ViewGifOnVga},
                            {"a.tif", ViewTifOnVga},
                            {"a.bmp", ViewBmpOnVga}};
  for (VgaFamily family : families) {
    UseAdapter(family, family == VgaFamily::Vga ? 256 : 1024);
    BitMap b{};
    MakeIndexed(&b, 100, 60);
    ASSERT_EQ(SaveTga("a.tga", &b, 8), SUCCESS);
    ASSERT_EQ(SavePcx("a.pcx", &b, 8), SUCCESS);
    ASSERT_EQ(SaveGif("a.gif", &b, 8), SUCCESS);
    ASSERT_EQ(SaveTif("a.tif", &b, 8), SUCCESS);
    ASSERT_EQ(SaveBmp("a.bmp", &b, 8, BMP_KIND_WINDOWS), SUCCESS);
    FreeBitMap(&b);
    for (const Format& f : formats) {
      SCOPED_TRACE(std::string(VgaFamilyName(family)) + " " + f.name);
      // Without the return to text mode, a viewer that drew nothing could pass on the picture left
      // by the one before it.
      SetVideoMode(3, 0);
      EXPECT_EQ(f.view(f.name, 0, 0, 0, 0), SUCCESS);
      const VgaModeState mode = VgaCurrentMode();
      // The height depends on the adapter: plain VGA has 200 lines and the image starts at 140,
      // while on 480 lines it starts at 420.
      const int top = mode.Height - 60;
      // Families with a high-colour board show even an 8-bit file in 15-bit colour, so the depth
      // found decides which rounding and background to expect.
      if (mode.Bits == 16) {
        EXPECT_EQ(ScreenMismatches(0, top, 100, 60, Five(IndexedRgb)), 0);
      } else {
        EXPECT_EQ(ScreenMismatches(0, top, 100, 60, Dac(IndexedRgb), 0, kGreen), 0);
      }
      EXPECT_EQ(DosOpenHandleCount(), 0u);
    }
  }
}

TEST(FileViewers, TrueColourTgaInFifteenBitColour) {
  UseAdapter(VgaFamily::Trident, 1024);
  BitMap b{};
  MakeTrueColour(&b, 120, 50);
  ASSERT_EQ(SaveTga("deep.tga", &b, 24), SUCCESS);
  FreeBitMap(&b);
  // The two resolution codes give 480 and 600 lines, so the image's top moves from 430 to 550.
  for (int16_t code : {int16_t{2}, int16_t{3}}) {
    GetDisplaySettings()->vgaResolution = code;
    SetVideoMode(3, 0);
    EXPECT_EQ(ViewTgaOnVga("deep.tga", 0, 0, 0, 0), SUCCESS);
    EXPECT_EQ(VgaCurrentMode().Bits, 16);
    const int top = VgaCurrentMode().Height - 50;
    EXPECT_EQ(ScreenMismatches(0, top, 120, 50, Five(TrueRgb)), 0);
  }
  // Without high colour the file is reduced to 256 colours first: every pixel near its colour.
  UseAdapter(VgaFamily::Paradise, 1024);
  // The file written under the first adapter is read again; below, fewer than 60 of the image's
  // 6000 pixels, under 1 percent, may be more than 48 levels off.
  EXPECT_EQ(ViewTgaOnVga("deep.tga", 0, 0, 0, 0), SUCCESS);
  int32_t sw = 0, sh = 0;
  std::vector<uint8_t> rgb = Picture(&sw, &sh);
  const uint8_t* corner = &rgb[static_cast<size_t>(479) * sw * 3];  // image pixel (0, 49)
  uint8_t background[3];
  // The reduction chooses its own palette, so the background colour is not known beforehand; it is
  // taken from the top-left pixel, far outside the image.
  std::memcpy(background, &rgb[0], 3);  // palette entry 0 of the reduced image
  // (the optimiser maps by colour key, not by nearest colour: a few pixels land farther off)
  EXPECT_LT(ScreenMismatches(0, 430, 120, 50, Dac(TrueRgb), 48, background), 60);
  EXPECT_NEAR(corner[1], 49 * 3, 48);
}

// The expected picture is made with ResizeBitMap, so the viewer's own scaling has to agree with it
// in every pixel.
TEST(FileViewers, ALargeGifIsScaledToTheScreen) {
  UseAdapter(VgaFamily::Paradise, 1024);
  BitMap b{};
  MakeIndexed(&b, 1024, 768, orva_test::Kind::Ems);
  ASSERT_EQ(SaveGif("big.gif", &b, 8), SUCCESS);
  BitMap scaled{};
  // This provides the storage and the palette at the target size; the pixels are then replaced by
  // the resized image.
  MakeIndexed(&scaled, 640, 480, orva_test::Kind::Ems);
  ASSERT_EQ(ResizeBitMap(&b, &scaled), SUCCESS);
  FreeBitMap(&b);
  GetDisplaySettings()->vgaResolution = 2;
  EXPECT_EQ(ViewGifOnVga("big.gif", 0, 0, 0, 0), SUCCESS);
  // Rows are copied out once, so the comparison can look up any pixel without a BitMap call for
  // each.
  std::vector<uint8_t> pixels(640 * 480);
  for (int16_t y = 0; y < 480; ++y)
    GetBitMapRow(&scaled, pixels.data() + y * 640, y, 640);
  // Points into the scaled BitMap, which therefore has to live until the comparison is done.
  const uint8_t* palette = scaled.Palette;
  EXPECT_EQ(ScreenMismatches(0, 0, 640, 480,
                             [&](int x, int y, uint8_t* out) {
                               // Index to palette entry to DAC, the same path the adapter takes.
                               // The image fills the screen, so no background is given.
                               for (int c = 0; c < 3; ++c)
                                 out[c] = ThroughDac(palette[3 * pixels[y * 640 + x] + c]);
                             }),
            0);
  FreeBitMap(&scaled);
}

}  // namespace
