// `orva convert` with PNG files, against ImageMagick: PNGs of every kind ImageMagick writes
// convert to the toolkit's formats with ImageMagick's own pixels, and the PNGs the tool writes
// open in ImageMagick with the pixels of the file they came from.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process_runner.h"
#include "tests/support/test_support.h"

using orva_test::ProcessResult;
using orva_test::ProgramAvailable;
using orva_test::ReadFile;
using orva_test::RunProgram;

namespace {

const std::string kOrva = std::string(ORVA_BIN_DIR) + "/orva";
const std::string kConvert = "/usr/bin/convert";

// ImageMagick's decode: red, green, blue, top row first.
std::vector<uint8_t> Pixels(const std::string& file) {
  // Dropping the alpha channel compares the stored colours without blending, and -auto-orient
  // applies an orientation recorded in the file. A 37 x 23 file gives 37 * 23 * 3 = 2553 bytes.
  // The check is an EXPECT because the ASSERT macros need a function that returns void.
  EXPECT_EQ(
      RunProgram(kConvert, {file, "-auto-orient", "-alpha", "off", "-depth", "8", "rgb:pixels.rgb"})
          .exitCode,
      0)
      << file;
  // The next call overwrites pixels.rgb, so the bytes are returned in memory; two calls can then
  // stand in one comparison.
  return ReadFile("pixels.rgb");
}

// Largest difference between two decodes of the same size.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Two bytes differ by at most 255, so 256 exceeds every tolerance used here and a wrong size
  // can't pass as a match.
  if (a.size() != b.size()) return 256;
  int worst = 0;
  // Both bytes are promoted to int before the subtraction, so 3 - 5 gives -2 and then 2, with no
  // wrap to 254.
  for (size_t i = 0; i < a.size(); ++i)
    worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// Each test gets a fresh src.ppm. A skip or a fatal failure in SetUp keeps the test body from
// running, so the bodies can use convert and src.ppm without checking again.
class OrvaPng : public testing::Test {
 protected:
  void SetUp() override {
    if (!ProgramAvailable(kConvert)) GTEST_SKIP() << "ImageMagick's convert is not installed";
    // The first gradient changes only from top to bottom, so a mirrored row would go unnoticed.
    // The second is rotated to change from left to right, and the difference of the two varies
    // both ways. The rotation turns 37 x 23 into 23 x 37; the exclamation mark forces the size
    // back without keeping the proportions.
    ASSERT_EQ(RunProgram(kConvert, {"-size", "37x23", "gradient:red-blue", "(", "-size", "37x23",
                                    "gradient:yellow-black", "-rotate", "90", "-resize", "37x23!",
                                    ")", "-compose", "difference", "-composite", "src.ppm"})
                  .exitCode,
              0);
  }
};

TEST_F(OrvaPng, ImageMagickPngsConvertWithTheirPixels) {
  struct Case {
    // The last argument is the target, and its prefix (png8, png24, png32, png48) fixes the kind
    // of PNG. The cases share the name in.png, so each must be converted before the next one
    // overwrites it.
    std::vector<std::string> args;  // ImageMagick's arguments after the source
    // Example for the tolerance of 1: the sample 0x12FF is 4863, and 4863 / 257 rounds to 19,
    // while its high byte is 18.
    int tolerance;                  // 16-bit samples: ImageMagick rounds, we keep the high byte
    const char* warning;
    bool netpbm;  // grey: the samples as stored, from netpbm (ImageMagick applies the gamma)
  } cases[] = {
      {{"-colors", "50", "png8:in.png"}, 0, nullptr, false},
      {{"-colorspace", "gray", "-depth", "8", "-define", "png:color-type=0", "png:in.png"},
       0,
       nullptr,
       true},
      {{"png24:in.png"}, 0, nullptr, false},
      {{"-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", "png32:in.png"},
       0,
       "transparency (alpha) dropped",
       false},
      {{"-depth", "16", "png48:in.png"}, 1, "16-bit samples reduced to 8 bits", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"src.ppm"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(RunProgram(kConvert, args).exitCode, 0) << c.args.back();
    std::string reference = "in.png";
    if (c.netpbm) {
      // The skip returns from the whole test body, so the cases after the grey one don't run
      // without netpbm.
      if (!ProgramAvailable("/usr/bin/pngtopnm")) GTEST_SKIP() << "netpbm is not installed";
      // pngtopnm writes to its standard output, so a shell is needed to redirect it into a file.
      ASSERT_EQ(std::system("/usr/bin/pngtopnm in.png > in.pgm 2>/dev/null"), 0);
      reference = "in.pgm";
    }
    // The PNG target checks reading and writing together, while the other two check the PNG reader
    // with a different writer.
    for (const char* out : {"out.tga", "out.bmp", "out.png"}) {
      ProcessResult r = RunProgram(kOrva, {"convert", "in.png", out});
      ASSERT_EQ(r.exitCode, 0) << c.args.front() << " -> " << out << ": " << r.err;
      EXPECT_LE(MaxDifference(Pixels(out), Pixels(reference)), c.tolerance)
          << c.args.front() << " -> " << out;
      // A null warning means that nothing is checked on the error output, not that it must be
      // empty.
      if (c.warning != nullptr) {
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
      }
    }
  }
}

TEST_F(OrvaPng, ToolkitFilesBecomePngsOfTheRequestedKind) {
  ASSERT_EQ(RunProgram(kConvert, {"src.ppm", "-type", "TrueColor", "src.tga"}).exitCode, 0);
  ASSERT_EQ(
      RunProgram(kConvert, {"src.ppm", "-colors", "64", "-type", "Palette", "src.pcx"}).exitCode,
      0);
  struct Case {
    const char* in;
    std::vector<std::string> options;
    // The expected value is compared with byte 25 of the file: 8 bytes of signature, 4 of chunk
    // length, 4 of chunk type, 4 of width, 4 of height and 1 of bit depth come before it.
    uint8_t colourType;  // IHDR: 2 true colour, 3 palette
    const char* same;    // the file whose pixels the PNG must have
  } cases[] = {
      {"src.tga", {}, 2, "src.tga"},
      {"src.pcx", {}, 3, "src.pcx"},
      {"src.tga", {"--bits", "8"}, 3, "best.gif"},  // the toolkit's best 256 colours
      {"src.pcx", {"--bits", "24"}, 2, "src.pcx"},  // asked for: true colour
  };
  // best.gif has to exist before the loop, as the third case takes it as its reference. A GIF
  // image holds at most 256 colours, so this conversion must reduce src.tga, and the 8-bit PNG
  // must arrive at exactly the same pixels.
  ProcessResult gif = RunProgram(kOrva, {"convert", "src.tga", "best.gif"});
  ASSERT_EQ(gif.exitCode, 0) << gif.err;
  for (const Case& c : cases) {
    std::vector<std::string> args = {"convert", c.in, "out.png"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ProcessResult r = RunProgram(kOrva, args);
    ASSERT_EQ(r.exitCode, 0) << c.in << ": " << r.err;
    std::vector<uint8_t> png = ReadFile("out.png");
    // Fatal, because the next line reads png[25] and a shorter file would be read past its end.
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[25], c.colourType) << c.in;
    EXPECT_EQ(MaxDifference(Pixels("out.png"), Pixels(c.same)), 0) << c.in;
  }
  ProcessResult resized =
      RunProgram(kOrva, {"convert", "src.tga", "small.png", "-W", "10", "-H", "5"});
  ASSERT_EQ(resized.exitCode, 0) << resized.err;
  // Only the size is checked here, 150 bytes for 10 x 5 pixels, as the resampled colours have no
  // reference.
  EXPECT_EQ(Pixels("small.png").size(), 10u * 5 * 3);
}

TEST_F(OrvaPng, BrokenPngsFailCleanly) {
  ASSERT_EQ(RunProgram(kConvert, {"src.ppm", "png24:in.png"}).exitCode, 0);
  std::vector<uint8_t> whole = ReadFile("in.png");
  // The signature and the IHDR chunk take 8 + 25 = 33 bytes, so the cut at 60 leaves the header
  // whole and falls in what follows it. The source must be at least 60 bytes long for this range
  // to be valid.
  orva_test::WriteFile("cut.png", std::vector<uint8_t>(whole.begin(), whole.begin() + 60));
  // The target exists beforehand with known bytes, so the test can tell that a failed conversion
  // leaves an existing file untouched.
  orva_test::WriteFile("keep.tga", {1, 2, 3});
  ProcessResult r = RunProgram(kOrva, {"convert", "cut.png", "keep.tga"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("ERR_FORMAT"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile("keep.tga"), (std::vector<uint8_t>{1, 2, 3}));
  // The input is intact here and only the requested depth is impossible. That has its own exit
  // code, 2, apart from the 1 for a broken file.
  ProcessResult bits = RunProgram(kOrva, {"convert", "in.png", "x.png", "--bits", "16"});
  EXPECT_EQ(bits.exitCode, 2);
  EXPECT_NE(bits.err.find("PNG can only be 8 or 24 bits per pixel"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(OrvaPng, ViewOnTheBoardWritesWhatTheBoardShows) {
  ASSERT_EQ(RunProgram(kConvert, {"src.ppm", "-type", "TrueColor", "src.tga"}).exitCode, 0);
  // A true-colour board shows the pixels unchanged; the picture lies at the lower left.
  setenv("ORVA_TARGA_BOARD", "32", 1);
  // Both variables have to be set before the program starts, as it gets its environment at that
  // moment.
  setenv("TARGASET", "T32", 1);
  ProcessResult r = RunProgram(kOrva, {"view", "src.tga", "board.png"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The picture occupies the bottom 23 rows, 457 to 479, of a board 480 rows high. +repage drops
  // the crop offset, so that crop.png is a plain 37 x 23 picture.
  ASSERT_EQ(
      RunProgram(kConvert, {"board.png", "-crop", "37x23+0+457", "+repage", "crop.png"}).exitCode,
      0);
  EXPECT_EQ(MaxDifference(Pixels("crop.png"), Pixels("src.tga")), 0);
  // This crop spans columns 37 to 511 and rows 0 to 456, so it shares no pixel with the picture. A
  // largest sample of 0 means that all of it is black.
  ASSERT_EQ(RunProgram(kConvert, {"board.png", "-crop", "475x457+37+0", "+repage", "-format",
                                  "%[max]", "info:"})
                .out,
            "0");  // the rest of the board is black
  setenv("ORVA_TARGA_BOARD", "none", 1);
  ProcessResult absent = RunProgram(kOrva, {"view", "src.tga", "none.png"});
  EXPECT_EQ(absent.exitCode, 1);
  EXPECT_NE(absent.err.find("no TARGA board answered"), std::string::npos) << absent.err;
  // A missing board must be noticed without leaving an output file behind.
  EXPECT_FALSE(std::filesystem::exists("none.png"));
  // The variables belong to the whole test process, so they are removed before later tests start
  // programs of their own.
  unsetenv("ORVA_TARGA_BOARD");
  unsetenv("TARGASET");
}

}  // namespace

namespace {

TEST_F(OrvaPng, ViewOnTheVgaWritesWhatTheScreenShows) {
  // Pure colours pass the 6-bit DAC and the 5-bit high-colour channels unchanged.
  ASSERT_EQ(RunProgram(kConvert, {"-size", "40x30", "xc:red", "-size", "40x30", "xc:blue",
                                  "+append", "-type", "Palette", "halves8.tga"})
                .exitCode,
            0);
  // The 24-bit file is made from the 8-bit one, so both hold the same 80 x 30 picture, red on the
  // left and blue on the right, and differ only in depth.
  ASSERT_EQ(RunProgram(kConvert, {"halves8.tga", "-type", "TrueColor", "halves24.tga"}).exitCode,
            0);
  for (const char* in : {"halves8.tga", "halves24.tga"}) {
    ProcessResult r = RunProgram(kOrva, {"view", "--screen", "vga", in, "vga.png"});
    ASSERT_EQ(r.exitCode, 0) << in << ": " << r.err;
    EXPECT_EQ(Pixels("vga.png").size(), 640u * 480 * 3) << in;
    // At the bottom left of the 640 x 480 screen.
    ASSERT_EQ(
        RunProgram(kConvert, {"vga.png", "-crop", "80x30+0+450", "+repage", "crop.png"}).exitCode,
        0);
    // The crop starts at row 450 because 450 + 30 = 480, the height of the screen.
    EXPECT_EQ(MaxDifference(Pixels("crop.png"), Pixels(in)), 0) << in;
  }
  // With -r 0 the written screen is 320 x 200, which is 192000 bytes of pixels, against 921600 for
  // the 640 x 480 screen above.
  ProcessResult small = RunProgram(kOrva, {"view", "-S", "vga", "-r", "0", "halves8.tga", "s.png"});
  ASSERT_EQ(small.exitCode, 0) << small.err;
  EXPECT_EQ(Pixels("s.png").size(), 320u * 200 * 3);
}

}  // namespace
