// The orva tool as a user of ImageMagick, cjpeg/djpeg and libtiff's tools meets it: ordinary
// files made by those tools, the built tool run as a real process, its outputs checked with the
// same tools.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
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
const std::string kMagick = "/usr/bin/convert";  // /usr/local/bin/convert is a stand-in
const std::string kCompare = "/usr/bin/compare";

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

ProcessResult Orva(const std::vector<std::string>& args) {
  return RunProgram(kOrva, args);
}

// A command line through the shell, for redirections and environment settings.
ProcessResult Shell(const std::string& line) {
  return RunProgram("/bin/sh", {"-c", line});
}

class OrvaUser : public testing::Test {
 protected:
  void SetUp() override {
    if (!ProgramAvailable(kMagick) || !ProgramAvailable(kCompare)) {
      GTEST_SKIP() << "ImageMagick's convert and compare are not installed";
    }
    // A photograph-like source: smooth colour with detail, 160 x 120.
    Magick({"-seed", "7", "-size", "160x120", "plasma:red-blue", "-blur", "0x1", "-depth", "8",
            "src.ppm"});
  }
  // NOTE: ImageMagick 6 writes TGA files with the bottom-left origin in the descriptor but the
  // top row first (and reads them the same way), so its TGA files are made with an explicit
  // top-left origin, which it writes correctly.
  static void Magick(const std::vector<std::string>& args) {
    ProcessResult r = RunProgram(kMagick, args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // ImageMagick's comparison of two files: "AE" (pixels that differ) or "PSNR" (dB).
  static double Compare(const char* metric, const std::string& a, const std::string& b) {
    ProcessResult r = RunProgram(kCompare, {"-metric", metric, a, b, "null:"});
    if (r.err.rfind("inf", 0) == 0) return INFINITY;
    return r.err.empty() ? -1 : std::atof(r.err.c_str());
  }
  static bool Leftovers() {
    for (const std::string& name : orva_test::ListDirectory()) {
      if (name.find(".orva-") != std::string::npos) return true;
    }
    return false;
  }
};

}  // namespace

TEST_F(OrvaUser, DefaultDepthKeepsEveryPaletteImage) {
  Magick({"src.ppm", "-colors", "16", "g16.gif"});
  Magick({"src.ppm", "-colors", "4", "g4.gif"});
  Magick({"src.ppm", "-colors", "2", "g2.gif"});
  Magick({"src.ppm", "-colors", "2", "-type", "Palette", "c1.bmp"});  // two colours, not B/W
  Magick({"src.ppm", "-type", "Bilevel", "bw.bmp"});
  Magick({"src.ppm", "-colors", "16", "-type", "Palette", "c4.bmp"});
  for (const char* in : {"g16.gif", "g4.gif", "g2.gif", "c1.bmp", "bw.bmp", "c4.bmp"}) {
    for (const char* ext : {"bmp", "pcx", "tif", "gif"}) {
      std::string out = std::string("out-") + in + "." + ext;
      ProcessResult r = Orva({"convert", in, out});
      ASSERT_EQ(r.exitCode, 0) << in << " -> " << out << ": " << r.err;
      EXPECT_TRUE(r.err.empty()) << r.err;
      // NOTE: ImageMagick 6 reads 1-bit PCX files with their two colours swapped; netpbm and
      // the toolkit agree on them, so the black-and-white source is not compared as PCX.
      if (std::string(in) == "bw.bmp" && std::string(ext) == "pcx") continue;
      EXPECT_EQ(Compare("AE", in, out), 0) << in << " -> " << out;
    }
  }
  // An explicit depth that greys the palette is done as asked, and said.
  ProcessResult grey = Orva({"convert", "g16.gif", "grey.bmp", "--bits", "4"});
  EXPECT_EQ(grey.exitCode, 0) << grey.err;
  EXPECT_NE(grey.err.find("16 greys"), std::string::npos) << grey.err;
  EXPECT_GT(Compare("AE", "g16.gif", "grey.bmp"), 0);
  Magick({"src.ppm", "deep.bmp"});
  ProcessResult eight = Orva({"convert", "deep.bmp", "eight.bmp", "-b", "8"});
  EXPECT_NE(eight.err.find("256 colours"), std::string::npos) << eight.err;
}

TEST_F(OrvaUser, AFailedRunLeavesTheOldOutputAndNoTemporary) {
  if (!ProgramAvailable("cjpeg")) GTEST_SKIP() << "cjpeg is not installed";
  ASSERT_EQ(RunProgram("cjpeg", {"-outfile", "full.jpg", "src.ppm"}).exitCode, 0);
  std::vector<uint8_t> jpeg = ReadFile("full.jpg");
  jpeg.resize(jpeg.size() / 2);
  orva_test::WriteFile("cut.jpg", jpeg);
  Magick({"src.ppm", "old.bmp"});
  const std::vector<uint8_t> old = ReadFile("old.bmp");
  struct Case {
    std::vector<std::string> args;
  } failing[] = {
      {{"decompress", "cut.jpg", "old.bmp"}}, {{"convert", "cut.jpg", "old.bmp"}},
      {{"flip", "cut.jpg", "old.bmp"}},       {{"convert", "missing.tga", "old.bmp"}},
      {{"convert", "src.ppm", "old.bmp"}},  // PPM is not a format of the toolkit
  };
  for (const Case& c : failing) {
    ProcessResult r = Orva(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[0] << " " << c.args[1] << ": " << r.err;
    EXPECT_EQ(ReadFile("old.bmp"), old) << c.args[0] << " " << c.args[1];
    EXPECT_FALSE(Leftovers()) << c.args[0] << " " << c.args[1];
  }
  // --no-clobber refuses an existing output and writes a new one.
  Magick({"src.ppm", "-type", "TrueColor", "-orient", "TopLeft", "in.tga"});
  ProcessResult refused = Orva({"convert", "-n", "in.tga", "old.bmp"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("old.bmp exists"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadFile("old.bmp"), old);
  EXPECT_EQ(Orva({"convert", "--no-clobber", "in.tga", "new.bmp"}).exitCode, 0);
  // Without it the output is replaced, and an input may be its own output.
  EXPECT_EQ(Orva({"convert", "in.tga", "old.bmp"}).exitCode, 0);
  EXPECT_EQ(Compare("AE", "in.tga", "old.bmp"), 0);
  EXPECT_EQ(Orva({"mirror", "new.bmp", "new.bmp"}).exitCode, 0);
  Magick({"in.tga", "-flop", "flop.bmp"});
  EXPECT_EQ(Compare("AE", "flop.bmp", "new.bmp"), 0);
  EXPECT_FALSE(Leftovers());
}

TEST_F(OrvaUser, TruncatedInputsWarnAndFailWithStrict) {
  Magick({"src.ppm", "-type", "TrueColor", "-orient", "TopLeft", "t.tga"});
  Magick({"src.ppm", "-type", "TrueColor", "t.bmp"});
  Magick({"src.ppm", "-colors", "64", "t.gif"});
  // libtiff writes its directory after the strips, so a cut file of its has none; this TIFF
  // comes from the toolkit's saver, which writes the directory first.
  ASSERT_EQ(Orva({"convert", "t.bmp", "t.tif"}).exitCode, 0);
  for (const char* name : {"t.tga", "t.bmp", "t.gif", "t.tif"}) {
    std::vector<uint8_t> bytes = ReadFile(name);
    bytes.resize(bytes.size() / 2);
    const std::string half = std::string("half-") + name;
    orva_test::WriteFile(half, bytes);
    ProcessResult r = Orva({"convert", half, "o.bmp"});
    EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
    EXPECT_NE(r.err.find("warning: " + half + " ends early"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("of 120 rows are missing"), std::string::npos) << r.err;
    ProcessResult strict = Orva({"flip", "--strict", half, "strict.bmp"});
    EXPECT_EQ(strict.exitCode, 1) << name;
    EXPECT_FALSE(PathExists("strict.bmp")) << name;
    // Compressing straight from the file: refused where the file is read directly (-7), said
    // where a loader filled the rows.
    ProcessResult jpeg = Orva({"compress", "--strict", half, "strict.jpg"});
    EXPECT_EQ(jpeg.exitCode, 1) << name << ": " << jpeg.err;
    EXPECT_FALSE(PathExists("strict.jpg")) << name;
    // The complete file says nothing.
    ProcessResult whole = Orva({"convert", name, "w.bmp"});
    EXPECT_EQ(whole.exitCode, 0);
    EXPECT_TRUE(whole.err.empty()) << whole.err;
  }
  // A PCX cut short cannot be compressed; the message says why in words.
  Magick({"src.ppm", "-colors", "200", "-type", "Palette", "t.pcx"});
  std::vector<uint8_t> pcx = ReadFile("t.pcx");
  pcx.resize(pcx.size() / 2);
  orva_test::WriteFile("half.pcx", pcx);
  ProcessResult r = Orva({"compress", "half.pcx", "h.jpg"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cut short"), std::string::npos) << r.err;
}

TEST_F(OrvaUser, CompressChoosesTheContainerFromTheExtension) {
  Magick({"src.ppm", "-type", "TrueColor", "s.bmp"});
  struct Case {
    std::vector<std::string> args;
    const char* output;
    const char* info;
  } cases[] = {
      {{"s.bmp", "c.jpg"}, "c.jpg", "JFIF 160x120"},
      {{"s.bmp", "c.jpeg"}, "c.jpeg", "JFIF 160x120"},
      {{"s.bmp", "c.tif"}, "c.tif", "JTIF 160x120"},
      {{"s.bmp", "c.tiff", "--format", "orva2jtif"}, "c.tiff", "JTIF 160x120"},
      {{"s.bmp", "c.orv"}, "c.orv", "ORVA 160x120"},
      {{"s.bmp", "c.orva", "-q", "QS"}, "c.orva", "ORVA 160x120"},
      {{"s.bmp", "x.tif", "--format", "jfif"}, "x.tif", "JFIF 160x120"},
      {{"s4.bmp", "c4.jpg"}, "c4.jpg", "JFIF 160x120"},  // a 4-bit source, widened to 8 bits
  };
  Magick({"src.ppm", "-colors", "16", "-type", "Palette", "s4.bmp"});
  for (const Case& c : cases) {
    std::vector<std::string> args = {"compress"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProcessResult r = Orva(args);
    ASSERT_EQ(r.exitCode, 0) << c.output << ": " << r.err;
    ProcessResult info = Orva({"info", c.output});
    EXPECT_NE(info.out.find(c.info), std::string::npos) << info.out;
  }
  if (ProgramAvailable("djpeg")) {
    EXPECT_EQ(RunProgram("djpeg", {"-outfile", "c.ppm", "c.jpg"}).exitCode, 0);
  }
  if (ProgramAvailable("tiffinfo")) {
    ProcessResult t = RunProgram("tiffinfo", {"c.tif"});
    EXPECT_NE((t.out + t.err).find("JPEG"), std::string::npos) << t.out << t.err;
  }
  ProcessResult wrong = Orva({"compress", "s.bmp", "c.bmp"});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_NE(wrong.err.find("use convert"), std::string::npos) << wrong.err;
}

TEST_F(OrvaUser, QualityScaleOptionSpellingsAndHelp) {
  Magick({"src.ppm", "-type", "TrueColor", "-orient", "TopLeft", "s.tga"});
  ASSERT_EQ(Orva({"compress", "s.tga", "a.jpg", "-q75"}).exitCode, 0);
  ASSERT_EQ(Orva({"compress", "s.tga", "b.jpg", "--quality=75"}).exitCode, 0);
  ASSERT_EQ(Orva({"compress", "--quality", "75", "s.tga", "c.jpg"}).exitCode, 0);
  EXPECT_EQ(ReadFile("a.jpg"), ReadFile("b.jpg"));
  EXPECT_EQ(ReadFile("a.jpg"), ReadFile("c.jpg"));
  // Qfactor 1 is the best and largest file, 255 the smallest; 50 the default.
  ASSERT_EQ(Orva({"compress", "s.tga", "q1.jpg", "-q", "1"}).exitCode, 0);
  ASSERT_EQ(Orva({"compress", "s.tga", "q50.jpg"}).exitCode, 0);
  ASSERT_EQ(Orva({"compress", "s.tga", "q255.jpg", "-q", "255"}).exitCode, 0);
  EXPECT_GT(ReadFile("q1.jpg").size(), ReadFile("q50.jpg").size());
  EXPECT_GT(ReadFile("q50.jpg").size(), ReadFile("q255.jpg").size());
  EXPECT_GT(Compare("PSNR", "s.tga", "q1.jpg"), Compare("PSNR", "s.tga", "q50.jpg"));
  ProcessResult help = Orva({"compress", "--help"});
  for (const char* says : {"1 (best, largest file) to 255", "orva1jfif  JFIF with 4:2:0",
                           "jfif       a standard JPEG", "4:4:4", "QS Q 51, 4:2:0"}) {
    EXPECT_NE(help.out.find(says), std::string::npos) << says;
  }
}

TEST_F(OrvaUser, ConvertReadsAndWritesCompressedFilesAndNamesWhatItCannot) {
  if (!ProgramAvailable("cjpeg") || !ProgramAvailable("djpeg")) {
    GTEST_SKIP() << "cjpeg and djpeg are not installed";
  }
  ASSERT_EQ(RunProgram("cjpeg", {"-quality", "95", "-outfile", "in.jpg", "src.ppm"}).exitCode, 0);
  ProcessResult decompressed = Orva({"convert", "in.jpg", "out.bmp"});
  ASSERT_EQ(decompressed.exitCode, 0) << decompressed.err;
  EXPECT_GE(Compare("PSNR", "src.ppm", "out.bmp"), 30);
  Magick({"src.ppm", "-type", "TrueColor", "x.bmp"});
  ProcessResult compressed = Orva({"convert", "x.bmp", "a.jpg"});
  ASSERT_EQ(compressed.exitCode, 0) << compressed.err;
  ASSERT_EQ(Orva({"convert", "a.jpg", "a.bmp"}).exitCode, 0);
  EXPECT_GE(Compare("PSNR", "src.ppm", "a.bmp"), 30);
  // Resized on the way, from JPEG to JPEG.
  ASSERT_EQ(Orva({"convert", "in.jpg", "half.jpg", "-W", "50%"}).exitCode, 0);
  EXPECT_NE(Orva({"info", "half.jpg"}).out.find("JFIF 80x60"), std::string::npos);

  ASSERT_EQ(RunProgram("cjpeg", {"-progressive", "-outfile", "p.jpg", "src.ppm"}).exitCode, 0);
  ASSERT_EQ(RunProgram("cjpeg", {"-arithmetic", "-outfile", "ar.jpg", "src.ppm"}).exitCode, 0);
  ASSERT_EQ(RunProgram("cjpeg", {"-grayscale", "-outfile", "g.jpg", "src.ppm"}).exitCode, 0);
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* says;
  } cases[] = {
      {{"convert", "p.jpg", "o.bmp"}, 1, "progressive JPEG is not supported"},
      {{"decompress", "ar.jpg", "o.bmp"}, 1, "arithmetic-coded JPEG is not supported"},
      {{"info", "p.jpg"}, 1, "p.jpg: JPEG 160x120, progressive JPEG (not supported"},
      {{"info", "g.jpg"}, 0, "g.jpg: JFIF 160x120 8 bits/pixel"},
      {{"convert", "x.bmp", "no-such-folder/o.bmp"}, 1, "no-such-folder/o.bmp"},
      {{"decompress", "x.bmp", "o.tga"}, 1, "x.bmp is a BMP file, not a compressed one"},
      {{"optimize", "few.gif", "o.bmp"}, 1, "cannot optimize an image of 8 bits/pixel"},
  };
  Magick({"src.ppm", "-colors", "16", "few.gif"});
  if (ProgramAvailable("tiffcp")) {
    Magick({"src.ppm", "-compress", "None", "-type", "TrueColor", "plain.tif"});
    ASSERT_EQ(RunProgram("tiffcp", {"-c", "jpeg", "-r", "16", "plain.tif", "j.tif"}).exitCode, 0);
    for (auto args : {std::vector<std::string>{"info", "j.tif"},
                      std::vector<std::string>{"convert", "j.tif", "o.bmp"}}) {
      ProcessResult r = Orva(args);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_NE((r.out + r.err).find("TIFF with JPEG compression (7) is not supported"),
                std::string::npos)
          << r.out << r.err;
    }
  }
  for (const Case& c : cases) {
    ProcessResult r = Orva(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.says << ": " << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("0x0"), std::string::npos) << r.out;
  }
}

TEST_F(OrvaUser, StandardInputAndOutput) {
  Magick({"src.ppm", "-colors", "16", "in.gif"});
  ProcessResult r = Shell(kOrva + " convert - - --format bmp < in.gif > out.bmp");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Compare("AE", "in.gif", "out.bmp"), 0);
  Magick({"src.ppm", "-type", "TrueColor", "in.bmp"});
  ProcessResult jpeg = Shell(kOrva + " compress in.bmp - > out.jpg");
  ASSERT_EQ(jpeg.exitCode, 0) << jpeg.err;
  ASSERT_EQ(Shell(kOrva + " decompress - back.bmp < out.jpg").exitCode, 0);
  EXPECT_GE(Compare("PSNR", "in.bmp", "back.bmp"), 30);
  ProcessResult none = Shell(kOrva + " convert in.gif - > nothing.bin");
  EXPECT_EQ(none.exitCode, 2) << "standard output has no extension: --format is needed";
  EXPECT_TRUE(ReadFile("nothing.bin").empty());
}

TEST_F(OrvaUser, ResizeKeepsTheAspectRatio) {
  Magick({"src.ppm", "-type", "TrueColor", "-orient", "TopLeft", "s.tga"});  // 160 x 120
  struct Case {
    std::vector<std::string> size;
    const char* info;
  } cases[] = {
      {{"--width", "80"}, "TGA 80x60"},    {{"-H", "30"}, "TGA 40x30"},
      {{"-W", "50%"}, "TGA 80x60"},        {{"--height=25%"}, "TGA 40x30"},
      {{"-W", "10", "-H", "50"}, "10x50"}, {{"-W", "200%", "-H", "50%"}, "320x60"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"resize", "s.tga", "r.tga"};
    args.insert(args.end(), c.size.begin(), c.size.end());
    ProcessResult r = Orva(args);
    ASSERT_EQ(r.exitCode, 0) << c.info << ": " << r.err;
    EXPECT_NE(Orva({"info", "r.tga"}).out.find(c.info), std::string::npos) << c.info;
  }
  EXPECT_EQ(Orva({"resize", "s.tga", "r.tga", "-W", "half"}).exitCode, 2);
}

TEST_F(OrvaUser, BatchesIntoAFolderAsSeparateProcesses) {
  Magick({"src.ppm", "-type", "TrueColor", "-orient", "TopLeft", "a.tga"});
  Magick({"src.ppm", "-colors", "200", "-type", "Palette", "b.pcx"});
  Magick({"src.ppm", "-colors", "32", "c.gif"});
  Magick({"src.ppm", "-type", "TrueColor", "d.bmp"});
  Magick({"src.ppm", "-compress", "None", "-type", "TrueColor", "e.tif"});
  const std::vector<std::string> inputs = {"a.tga", "b.pcx", "c.gif", "d.bmp", "e.tif"};
  std::vector<std::string> args = {"convert", "-o", "out", "--format", "bmp", "-j", "3"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  ProcessResult r = Orva(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("5 inputs: 5 written to out, 0 failed"), std::string::npos) << r.err;
  for (const std::string& in : inputs) {
    std::string stem = in.substr(0, in.find('.'));
    ASSERT_EQ(Orva({"convert", in, "one-" + stem + ".bmp"}).exitCode, 0);
    EXPECT_EQ(ReadFile("out/" + stem + ".bmp"), ReadFile("one-" + stem + ".bmp")) << in;
  }
  // Compressing a batch names the outputs after the container.
  ProcessResult jpegs = Orva({"compress", "--output-dir=jpg", "-j2", "a.tga", "d.bmp"});
  ASSERT_EQ(jpegs.exitCode, 0) << jpegs.err;
  EXPECT_NE(Orva({"info", "jpg/a.jpg", "jpg/d.jpg"}).out.find("jpg/d.jpg: JFIF"),
            std::string::npos);
  ProcessResult back = Orva({"decompress", "-o", "back", "--to", "tif8", "jpg/a.jpg", "jpg/d.jpg"});
  ASSERT_EQ(back.exitCode, 0) << back.err;
  EXPECT_NE(Orva({"info", "back/a.tif"}).out.find("TIFF 160x120 8"), std::string::npos);
  EXPECT_EQ(Orva({"decompress", "-o", "back", "jpg/a.jpg"}).exitCode, 2) << "--to is needed";
  // One input that fails: the others are written, the status says so.
  orva_test::WriteFile("junk.tga", {1, 2, 3});
  ProcessResult some = Orva({"flip", "-o", "flipped", "a.tga", "junk.tga", "d.bmp"});
  EXPECT_EQ(some.exitCode, 1);
  EXPECT_NE(some.err.find("3 inputs: 2 written to flipped, 1 failed"), std::string::npos)
      << some.err;
  EXPECT_TRUE(PathExists("flipped/a.tga"));
  EXPECT_TRUE(PathExists("flipped/d.bmp"));
  // Two inputs that would write one output are refused before anything runs.
  ProcessResult clash = Orva({"convert", "-o", "clash", "-f", "bmp", "a.tga", "sub/../a.tga"});
  EXPECT_EQ(clash.exitCode, 2);
  EXPECT_NE(clash.err.find("would both be written to clash/a.bmp"), std::string::npos) << clash.err;
}

TEST_F(OrvaUser, RunningOutOfMemoryNamesTheSettingToRaise) {
  Magick({"src.ppm", "-resize", "1000%", "-type", "TrueColor", "big.bmp"});
  ProcessResult r =
      Shell("ORVA_EMS_KB=0 ORVA_XMS_KB=0 ORVA_CONV_KB=16 " + kOrva + " convert big.bmp o.gif");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("ERR_NO_MEMORY"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("raise ORVA_CONV_KB"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ORVA_EMS_KB or ORVA_XMS_KB"), std::string::npos) << r.err;
}

TEST_F(OrvaUser, EveryJfifOutputIsUprightInOtherViewers) {
  if (!ProgramAvailable("djpeg")) GTEST_SKIP() << "djpeg is not installed";
  // Sources of every row order: ImageMagick's files (top-down TGA with an explicit origin, BMP
  // and TIFF as they come), palette files, and netpbm's bottom-up TGA when it is there.
  Magick({"src.ppm", "-type", "TrueColor", "-orient", "TopLeft", "s.tga"});
  Magick({"src.ppm", "-compress", "RLE", "-type", "TrueColor", "-orient", "TopLeft", "rle.tga"});
  Magick({"src.ppm", "-type", "TrueColor", "s.bmp"});
  Magick({"src.ppm", "-compress", "None", "-type", "TrueColor", "s.tif"});
  Magick({"src.ppm", "-colors", "256", "-type", "Palette", "s.pcx"});
  Magick({"src.ppm", "-colors", "256", "s.gif"});
  std::vector<std::string> sources = {"s.tga", "rle.tga", "s.bmp", "s.tif", "s.pcx", "s.gif"};
  if (ProgramAvailable("ppmtotga")) {
    ASSERT_EQ(Shell("ppmtotga -rgb src.ppm > up.tga 2>/dev/null").exitCode, 0);
    ASSERT_EQ(Shell("ppmtotga -rgb -norle src.ppm > upplain.tga 2>/dev/null").exitCode, 0);
    sources.push_back("up.tga");
    sources.push_back("upplain.tga");
  }
  for (const std::string& in : sources) {
    for (const char* format : {"jfif", "orva1jfif", "orva2jfif"}) {
      SCOPED_TRACE(in + " as " + format);
      ProcessResult r = Orva({"compress", in, "o.jpg", "--format", format});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      ASSERT_EQ(RunProgram("djpeg", {"-outfile", "o.ppm", "o.jpg"}).exitCode, 0);
      // ImageMagick reads bottom-up TGA files upside down (see Magick), so netpbm's files are
      // compared with the picture they were made from.
      const std::string picture = in.rfind("up", 0) == 0 ? "src.ppm" : in;
      EXPECT_GE(Compare("PSNR", picture, "o.ppm"), 30) << "djpeg";
      EXPECT_GE(Compare("PSNR", picture, "o.jpg"), 30) << "ImageMagick";
    }
  }
  // convert and standard output write the same upright files.
  ASSERT_EQ(Orva({"convert", "s.bmp", "c.jpg"}).exitCode, 0);
  EXPECT_GE(Compare("PSNR", "src.ppm", "c.jpg"), 30);
  ASSERT_EQ(Shell(kOrva + " compress s.tga - > piped.jpg").exitCode, 0);
  EXPECT_GE(Compare("PSNR", "src.ppm", "piped.jpg"), 30);
}

TEST_F(OrvaUser, ImageMagicksSingleStripTiffsLoadInTheDefaultMemory) {
  // ImageMagick writes an LZW or PackBits TIFF as one strip: 567 x 378 pixels of 24 bits are a
  // 643 KB strip, more than the virtual PC's 600 KB of conventional memory.
  Magick({"src.ppm", "-resize", "567x378!", "-compress", "LZW", "-type", "TrueColor", "lzw.tif"});
  Magick({"src.ppm", "-resize", "567x378!", "-compress", "RLE", "-type", "TrueColor", "pb.tif"});
  for (const char* in : {"lzw.tif", "pb.tif"}) {
    ProcessResult r = Orva({"convert", in, std::string(in) + ".bmp"});
    ASSERT_EQ(r.exitCode, 0) << in << ": " << r.err;
    EXPECT_EQ(Compare("AE", in, std::string(in) + ".bmp"), 0) << in;
    ProcessResult c = Orva({"compress", in, std::string(in) + ".jpg"});
    ASSERT_EQ(c.exitCode, 0) << in << ": " << c.err;
    EXPECT_GE(Compare("PSNR", in, std::string(in) + ".jpg"), 30) << in;
  }
}
