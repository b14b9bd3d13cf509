// The terminal preview: fitting, the 256-colour mapping and the escape text.
#include "platform/presenter/terminal_preview.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TerminalPreview, FitKeepsTheAspectInTheRoomGiven) {
  struct Case {
    int32_t width, height, columns, rows;
    int32_t expectWidth, expectHeight;
  } cases[] = {
      {640, 480, 80, 24, 64, 48},      // height-bound: 24 cells hold 48 picture rows
      {320, 200, 80, 24, 76, 48},      // 76.8 rounded down
      {512, 480, 200, 100, 200, 187},  // width-bound
      {10, 10, 80, 24, 48, 48},        // small pictures grow to fit
      {1, 1000, 80, 24, 1, 48},        // never below one column
      {0, 10, 80, 24, 0, 0},
  };
  for (const Case& c : cases) {
    PreviewSize size = FitPreview(c.width, c.height, c.columns, c.rows);
    EXPECT_EQ(size.Width, c.expectWidth) << c.width << "x" << c.height;
    EXPECT_EQ(size.Height, c.expectHeight) << c.width << "x" << c.height;
  }
}

TEST(TerminalPreview, PaletteIndexIsTheNearestCubeOrGrey) {
  EXPECT_EQ(NearestPaletteIndex(0, 0, 0), 16);
  EXPECT_EQ(NearestPaletteIndex(255, 0, 0), 196);
  EXPECT_EQ(NearestPaletteIndex(0, 0, 255), 21);
  EXPECT_EQ(NearestPaletteIndex(255, 255, 255), 231);
  EXPECT_EQ(NearestPaletteIndex(128, 128, 128), 244);  // grey 128 beats the cube's 135
  EXPECT_EQ(NearestPaletteIndex(95, 135, 175), 16 + 1 * 36 + 2 * 6 + 3);
}

TEST(TerminalPreview, ColourVariableChoosesTheDepth) {
  EXPECT_EQ(TerminalColoursFor("truecolor"), TerminalColours::TrueColour);
  EXPECT_EQ(TerminalColoursFor("24bit"), TerminalColours::TrueColour);
  EXPECT_EQ(TerminalColoursFor(nullptr), TerminalColours::Palette256);
  EXPECT_EQ(TerminalColoursFor("yes"), TerminalColours::Palette256);
}

// A 2 x 4 picture (red over green over blue over white, left column; the right column black)
// into a 2-column terminal of 3 rows: the picture takes two cells, the caption the last row.
ScreenPicture Stripes() {
  ScreenPicture p;
  p.Graphics = true;
  p.Width = 2;
  p.Height = 4;
  p.Rgb = {255, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0};
  return p;
}

TEST(TerminalPreview, HalfBlocksCarryTopAndBottomColours) {
  std::string text = RenderPreview(Stripes(), 2, 3, TerminalColours::TrueColour, "cap");
  const std::string block = "\u2580";
  std::string expected = "\x1b[0m\x1b[2J";
  expected += "\x1b[1;1H\x1b[38;2;255;0;0m\x1b[48;2;0;255;0m" + block +
              "\x1b[38;2;0;0;0m\x1b[48;2;0;0;0m" + block + "\x1b[0m";
  expected += "\x1b[2;1H\x1b[38;2;0;0;255m\x1b[48;2;255;255;255m" + block +
              "\x1b[38;2;0;0;0m\x1b[48;2;0;0;0m" + block + "\x1b[0m";
  expected += "\x1b[3;1Hca";  // the caption cut to the width
  EXPECT_EQ(text, expected);
  std::string palette = RenderPreview(Stripes(), 2, 3, TerminalColours::Palette256, "");
  EXPECT_NE(palette.find("\x1b[38;5;196m\x1b[48;5;46m" + block), std::string::npos);
  EXPECT_NE(palette.find("\x1b[38;5;21m\x1b[48;5;231m" + block), std::string::npos);
}

TEST(TerminalPreview, ReductionAveragesAndEmptyPicturesDrawNothing) {
  ScreenPicture p;
  p.Graphics = true;
  p.Width = 4;
  p.Height = 2;
  p.Rgb = {0,   0, 0, 200, 100, 50,  10, 10, 10, 10, 10, 10,
           100, 0, 0, 100, 100, 100, 10, 10, 10, 10, 10, 10};
  // Fitted to 2 x 1: each output pixel is the rounded mean of a 2 x 2 block; one picture row
  // leaves the cell's lower half black.
  std::string text = RenderPreview(p, 2, 2, TerminalColours::TrueColour, "");
  EXPECT_NE(text.find("\x1b[38;2;100;50;38m\x1b[48;2;0;0;0m"), std::string::npos);
  EXPECT_NE(text.find("\x1b[38;2;10;10;10m"), std::string::npos);
  EXPECT_TRUE(RenderPreview(ScreenPicture{}, 80, 25, TerminalColours::TrueColour, "").empty());
  p.Rgb.pop_back();
  EXPECT_TRUE(RenderPreview(p, 80, 25, TerminalColours::TrueColour, "").empty());
  EXPECT_TRUE(RenderPreview(Stripes(), 80, 1, TerminalColours::TrueColour, "").empty());
}

}  // namespace
