// The orva tool run as a user runs it: a real process on real files in the test's directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process_runner.h"
#include "tests/support/test_support.h"

using orva_test::ProcessResult;
using orva_test::RunProgram;

namespace {

// Runs the built orva command as a separate process and checks its exit status, messages and
// output files. SetUp first has make_samples write sample images into the working directory, and
// the tests then pass argument lists to Orva. Usage mistakes are expected to end with status 2,
// failed operations with 1 and success with 0. Output images are checked by running the tool's own
// info on them, not by comparing pixels.
const std::string kOrva = std::string(ORVA_BIN_DIR) + "/orva";
const std::string kSamples = std::string(ORVA_BIN_DIR) + "/make_samples";

ProcessResult Orva(const std::vector<std::string>& args) {
  return RunProgram(kOrva, args);
}

class OrvaTool : public testing::Test {
 protected:
  void SetUp() override {
    ProcessResult made = RunProgram(kSamples, {"."});
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // samples.
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  // "WxH N bits/pixel" as info prints it.
  static std::string Info(const std::string& path) {
    ProcessResult r = Orva({"info", path});
    // EXPECT is needed because ASSERT can only be used in a function that returns void. After a
    // failure the caller still gets whatever was printed.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
  }
};

}  // namespace

TEST_F(OrvaTool, HelpVersionAndUsageErrors) {
  ProcessResult help = Orva({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("compress"), std::string::npos);
  ProcessResult sub = Orva({"rotate", "--help"});
  EXPECT_EQ(sub.exitCode, 0);
  EXPECT_NE(sub.out.find("--degrees"), std::string::npos);
  EXPECT_NE(sub.out.find("Example"), std::string::npos);
  EXPECT_EQ(Orva({"--version"}).exitCode, 0);

  // pattern-24.tga is one of the samples, so the rows that name it should fail on their arguments
  // and not on a missing file.
  struct Case {
    std::vector<std::string> args;
    // Text that must occur in either output stream; the rows do not fix which one carries it.
    const char* says;
  } usage[] = {
      {{}, "Usage"},
      {{"frobnicate"}, "unknown command"},
      {{"resize", "pattern-24.tga", "out.tga"}, "--width"},
      {{"convert", "pattern-24.tga", "out.gif", "--bits", "24"}, "GIF can only be 8"},
      {{"compress", "pattern-24.tga", "out.jpg", "--quality", "256"}, "--quality"},
      {{"compress", "pattern-24.tga", "out.jpg", "--format", "png"}, "unknown format"},
      {{"flip", "pattern-24.tga"}, "expects"},
      {{"flip", "pattern-24.tga", "out.xyz"}, "--format"},
      {{"info", "--bogus", "x"}, "unknown option"},
  };
  for (const Case& c : usage) {
    ProcessResult r = Orva(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.says;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << (r.out + r.err);
  }
}

TEST_F(OrvaTool, FailedOperationsNameTheStatus) {
  ProcessResult missing = Orva({"info", "missing.tga"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("ERR_"), std::string::npos) << missing.err;
  // Three bytes cannot hold the 18-byte TGA header, so the flip must fail although the file
  // exists.
  orva_test::WriteFile("junk.tga", {1, 2, 3});
  ProcessResult junk = Orva({"flip", "junk.tga", "out.tga"});
  EXPECT_EQ(junk.exitCode, 1);
  EXPECT_NE(junk.err.find("ERR_"), std::string::npos) << junk.err;
  ProcessResult preset = Orva({"compress", "pattern-24.tga", "out.jpg", "-q", "QS"});
  EXPECT_EQ(preset.exitCode, 1) << "a preset with a format other than ORVA";
  EXPECT_NE(preset.err.find("ERR_QFACTOR (-21)"), std::string::npos) << preset.err;
}

TEST_F(OrvaTool, InfoDescribesEverySample) {
  ProcessResult r = Orva({"info", "pattern-24.tga", "pattern-8.pcx", "pattern.gif",
                          "pattern-24.tif", "pattern-24.bmp"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const char* line : {"pattern-24.tga: TGA 320x240 24", "pattern-8.pcx: PCX 320x240 8",
                           "pattern.gif: GIF 320x240 8", "pattern-24.tif: TIFF 320x240 24",
                           "pattern-24.bmp: BMP 320x240 24"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

TEST_F(OrvaTool, EverySubcommandsMainPath) {
  // The order of the rows matters: a compress row writes g.jpg, and the two decompress rows after
  // it read that file.
  struct Case {
    std::vector<std::string> args;
    std::string output;
    // A fragment of info's line. Where a command changes size or depth it shows the change: a turn
    // by 90 degrees with --grow makes 320x240 into 240x320.
    std::string info;  // what info must say of the output
  } cases[] = {
      {{"convert", "pattern-24.tga", "c.gif"}, "c.gif", "GIF 320x240 8"},
      {{"convert", "pattern-24.tga", "c.tif", "-W", "160", "-H", "120", "-b", "8"},
       "c.tif",
       "TIFF 160x120 8"},
      {{"compress", "gradient-24.tga", "g.jpg", "-q", "75"}, "g.jpg", "JFIF 800x600"},
      {{"compress", "pattern-24.bmp", "p.orv", "-f", "orva", "-q", "QS"}, "p.orv", "ORVA 320x240"},
      {{"decompress", "g.jpg", "g.bmp"}, "g.bmp", "BMP 800x600 24"},
      {{"decompress", "g.jpg", "g8.tga", "--to", "tga8"}, "g8.tga", "TGA 800x600 8"},
      {{"flip", "pattern-24.tga", "f.tga"}, "f.tga", "TGA 320x240 24"},
      {{"mirror", "pattern-8.pcx", "m.pcx"}, "m.pcx", "PCX 320x240 8"},
      {{"clear", "pattern-24.bmp", "z.bmp"}, "z.bmp", "BMP 320x240 24"},
      {{"brightness", "pattern-24.tga", "b.tga", "--amount", "40"}, "b.tga", "TGA 320x240 24"},
      {{"resize", "pattern-24.tga", "r.tga", "--width", "100", "--height", "50"},
       "r.tga",
       "TGA 100x50 24"},
      {{"rotate", "pattern-24.tga", "t.tga", "--degrees", "90", "--grow"},
       "t.tga",
       "TGA 240x320 24"},
      {{"optimize", "pattern-24.tga", "o.bmp"}, "o.bmp", "BMP 320x240 8"},
  };
  for (const Case& c : cases) {
    ProcessResult r = Orva(c.args);
    // Stops at the first failed command, since later rows may need its output.
    ASSERT_EQ(r.exitCode, 0) << c.args[0] << ": " << r.err;
    // Only standard output has to be empty; text on standard error would not fail the row.
    EXPECT_TRUE(r.out.empty()) << "quiet on success without -v";
    EXPECT_NE(Info(c.output).find(c.info), std::string::npos)
        << c.args[0] << ": " << Info(c.output);
  }
  ProcessResult verbose = Orva({"-v", "flip", "pattern-24.tga", "v.tga"});
  EXPECT_EQ(verbose.exitCode, 0);
  EXPECT_FALSE(verbose.out.empty()) << "-v says what was done";
}
