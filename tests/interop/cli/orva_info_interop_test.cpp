// `orva info` on files written by the real tools of the field: ImageMagick and cjpeg.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process_runner.h"

using orva_test::ProcessResult;
using orva_test::ProgramAvailable;
using orva_test::RunProgram;

namespace {

// ORVA_BIN_DIR has to be a macro that expands to a string literal. The full path makes the tests
// run that one binary and not an orva found through PATH.
const std::string kOrva = std::string(ORVA_BIN_DIR) + "/orva";
const std::string kConvert = "/usr/bin/convert";

}  // namespace

TEST(OrvaInfoInterop, FilesOfImageMagickAndCjpeg) {
  if (!ProgramAvailable(kConvert)) GTEST_SKIP() << "ImageMagick's convert is not installed";
  // A 37 x 23 picture with colour, written by ImageMagick in every format the tool reads.
  ASSERT_EQ(RunProgram(kConvert, {"-size", "37x23", "gradient:red-blue", "src.ppm"}).exitCode, 0);
  // expect is searched for as a substring of the standard output, so the tool may print more
  // around it. The GIF case gives only the size and so leaves the depth unchecked.
  struct Case {
    std::vector<std::string> convertArgs;  // after the source
    std::string file;
    std::string expect;
  } cases[] = {
      {{"-type", "TrueColor"}, "im.tga", "TGA 37x23 24"},
      {{"-type", "TrueColor"}, "im.bmp", "BMP 37x23 24"},
      {{"-colors", "200", "-type", "Palette"}, "im8.bmp", "BMP 37x23 8"},
      {{"-depth", "8", "-type", "TrueColor", "-compress", "None"}, "im.tif", "TIFF 37x23 24"},
      {{"-depth", "8", "-compress", "LZW", "-type", "TrueColor"}, "lzw.tif", "TIFF 37x23 24"},
      {{"-colors", "16"}, "im.gif", "GIF 37x23"},
      {{"-colors", "200", "-type", "Palette"}, "im.pcx", "PCX 37x23 8"},
  };
  for (const Case& c : cases) {
    // convert takes the source first, then the operations, then the target: convert src.ppm
    // -colors 200 -type Palette im8.bmp.
    std::vector<std::string> args = {"src.ppm"};
    args.insert(args.end(), c.convertArgs.begin(), c.convertArgs.end());
    args.push_back(c.file);
    ASSERT_EQ(RunProgram(kConvert, args).exitCode, 0) << c.file;
    ProcessResult r = RunProgram(kOrva, {"info", c.file});
    EXPECT_EQ(r.exitCode, 0) << c.file << ": " << r.err;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
  }
  // This comes after the ImageMagick cases so that they run without cjpeg too; a failure they
  // recorded still fails the test.
  if (!ProgramAvailable("cjpeg")) GTEST_SKIP() << "libjpeg-turbo's cjpeg is not installed";
  ASSERT_EQ(RunProgram("cjpeg", {"-outfile", "c.jpg", "src.ppm"}).exitCode, 0);
  ProcessResult jpeg = RunProgram(kOrva, {"info", "c.jpg"});
  EXPECT_EQ(jpeg.exitCode, 0) << jpeg.err;
  EXPECT_NE(jpeg.out.find("JFIF 37x23"), std::string::npos) << jpeg.out;
  ASSERT_EQ(RunProgram("cjpeg", {"-progressive", "-outfile", "p.jpg", "src.ppm"}).exitCode, 0);
  ProcessResult progressive = RunProgram(kOrva, {"info", "p.jpg"});
  // A progressive file must end with exit code 1 and still show its true size. GetFileInfo reports
  // 0 by 0 for such files, and that pair must not reach the output.
  EXPECT_EQ(progressive.exitCode, 1);
  EXPECT_EQ(progressive.out.find("0x0"), std::string::npos) << progressive.out;
  EXPECT_NE(progressive.out.find("JPEG 37x23, progressive JPEG (not supported"), std::string::npos)
      << progressive.out;
}
