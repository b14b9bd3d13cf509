// Files the compressor writes, read by the real tools: every JFIF-family file decodes with djpeg
// and ImageMagick without a warning, reaches (within 0.1 dB) the PSNR that cjpeg reaches with
// the same quantisation tables, sampling and integer DCT, and is within 2% of cjpeg's size;
// JTIF files pass tiffinfo and tiffdump with the tags of the layout.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codec/encoder.h"
#include "codec/tables.h"
#include "tests/codec/encode/encode_fixtures.h"

using namespace encode_test;
using orva_test::Kind;

namespace {

bool HaveTool(const char* path) {
  return std::system((std::string("test -x ") + path).c_str()) == 0;
}

// Runs a shell command; its exit status, with standard error in `*errors`.
int RunTool(const std::string& command, std::string* errors = nullptr) {
  const int status = std::system((command + " 2> tool.err").c_str());
  if (errors != nullptr) {
    const std::vector<uint8_t> text = orva_test::ReadFile("tool.err");
    errors->assign(text.begin(), text.end());
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Slurp(const std::string& command) {
  RunTool(command + " > tool.out");
  const std::vector<uint8_t> text = orva_test::ReadFile("tool.out");
  return std::string(text.begin(), text.end());
}

// Pixels of a binary PPM (P6) or PGM (P5) file: RGB or grey bytes.
std::vector<uint8_t> ReadNetpbm(const std::string& path, int* width, int* height, int* channels) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> *width >> *height >> maxval;
  in.get();
  *channels = magic == "P6" ? 3 : 1;
  std::vector<uint8_t> pixels(static_cast<size_t>(*width) * *height * *channels);
  in.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
  if (magic != "P6" && magic != "P5") pixels.clear();
  return pixels;
}

void WriteNetpbm(const std::string& path, int width, int height, int channels,
                 const std::vector<uint8_t>& pixels) {
  std::ofstream out(path, std::ios::binary);
  out << (channels == 3 ? "P6" : "P5") << "\n" << width << " " << height << "\n255\n";
  out.write(reinterpret_cast<const char*>(pixels.data()),
            static_cast<std::streamsize>(pixels.size()));
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0.0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(a.size());
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The quantisation tables of a JFIF file's DQT segment, natural order, as cjpeg -qtables text.
std::string QtablesText(const std::vector<uint8_t>& f) {
  const size_t dqt = FindSegment(f, 0xDB);
  const int tables = (Be16(f, dqt + 2) - 2) / 65;
  std::ostringstream text;
  for (int t = 0; t < tables; ++t) {
    int natural[64];
    for (int k = 0; k < 64; ++k)
      natural[kZigzagToNatural[k]] = f[dqt + 5 + 65 * t + k];
    for (int i = 0; i < 64; ++i)
      text << natural[i] << ((i % 8 == 7) ? "\n" : " ");
  }
  return text.str();
}

struct Sampling {
  int16_t format;
  const char* cjpegSample;
};

class JpegEncodeInterop : public CodecTest {
 protected:
  void SetUp() override {
    CodecTest::SetUp();
    if (!HaveTool("/usr/bin/djpeg") || !HaveTool("/usr/bin/cjpeg")) {
      GTEST_SKIP() << "djpeg/cjpeg (libjpeg-turbo-progs) not installed";
    }
  }
};

// Compresses the picture with us and with cjpeg at the same tables and sampling, and compares.
void CompareWithCjpeg(int16_t format, const char* sample, bool grey, int16_t qfactor, int width,
                      int height) {
  SCOPED_TRACE(testing::Message() << "format " << format << " grey " << grey << " q " << qfactor);
  BitMap b{};
  std::vector<uint8_t> reference;  // RGB or grey, top row first
  if (grey) {
    reference = GreyPicture(width, height);
    MakeGreyBitMap(&b, Kind::Xms, width, height, reference);
  } else {
    const std::vector<uint8_t> bgr = Picture(width, height);
    MakeColourBitMap(&b, Kind::Ems, width, height, bgr);
    reference = bgr;
    for (size_t i = 0; i < reference.size(); i += 3)
      std::swap(reference[i], reference[i + 2]);
  }
  ASSERT_EQ(CompressBitMap(&b, "ours.jpg", format, qfactor, 0), SUCCESS);
  FreeBitMap(&b);
  const std::vector<uint8_t> ours = orva_test::ReadFile("ours.jpg");

  std::string errors;
  ASSERT_EQ(RunTool("/usr/bin/djpeg -outfile ours.pnm ours.jpg", &errors), 0);
  EXPECT_EQ(errors, "") << "djpeg warned";
  int w = 0, h = 0, channels = 0;
  const std::vector<uint8_t> decoded = ReadNetpbm("ours.pnm", &w, &h, &channels);
  ASSERT_EQ(w, width);
  ASSERT_EQ(h, height);
  ASSERT_EQ(channels, grey ? 1 : 3);
  // The rows are fed top row first ("V1.01"): djpeg shows the picture upright.
  EXPECT_EQ(ours[51], '1');
  const std::vector<uint8_t>& upright = decoded;
  const double ourPsnr = Psnr(upright, reference);

  if (HaveTool("/usr/bin/convert")) {
    EXPECT_EQ(RunTool("/usr/bin/convert ours.jpg im.ppm", &errors), 0);
    EXPECT_EQ(errors, "") << "ImageMagick warned";
  }

  // cjpeg on the same pixels, with our tables.
  const std::vector<uint8_t>& flipped = reference;
  WriteNetpbm("source.pnm", width, height, channels, flipped);
  const std::string tables = QtablesText(ours);
  orva_test::WriteFile("tables.txt", std::vector<uint8_t>(tables.begin(), tables.end()));
  std::string command = "/usr/bin/cjpeg -baseline -dct int -qtables tables.txt ";
  command += grey ? "-qslots 0 " : std::string("-qslots 0,1,1 -sample ") + sample + " ";
  ASSERT_EQ(RunTool(command + "-outfile theirs.jpg source.pnm"), 0);
  ASSERT_EQ(RunTool("/usr/bin/djpeg -outfile theirs.pnm theirs.jpg"), 0);
  const std::vector<uint8_t> theirs = ReadNetpbm("theirs.pnm", &w, &h, &channels);
  const double theirPsnr = Psnr(theirs, flipped);
  EXPECT_GE(ourPsnr, theirPsnr - 0.1) << "ours " << ourPsnr << " dB, cjpeg " << theirPsnr;
  const double theirSize = static_cast<double>(orva_test::ReadFile("theirs.jpg").size());
  std::printf("format %d %s q %3d %dx%d: PSNR ours %.2f dB, cjpeg %.2f dB; size %zu / %.0f\n",
              format, grey ? "grey  " : "colour", qfactor, width, height, ourPsnr, theirPsnr,
              ours.size(), theirSize);
  // (Below 4 KB the headers, not the coded data, decide the size.)
  if (theirSize > 4096) {
    EXPECT_NEAR(static_cast<double>(ours.size()) / theirSize, 1.0, 0.02)
        << ours.size() << " bytes, cjpeg " << theirSize;
  }
}

TEST_F(JpegEncodeInterop, ColourFormatsMatchCjpeg) {
  const Sampling cases[] = {{JFIF, "1x1"}, {ORVA1JFIF, "2x2"}, {ORVA2JFIF, "2x1"}};
  for (const Sampling& c : cases) {
    for (int16_t q : {20, 50, 120})
      CompareWithCjpeg(c.format, c.cjpegSample, false, q, 320, 240);
  }
  // Sizes that are not whole MCUs.
  CompareWithCjpeg(ORVA1JFIF, "2x2", false, 50, 333, 199);
  CompareWithCjpeg(JFIF, "1x1", false, 50, 17, 9);
}

TEST_F(JpegEncodeInterop, GreyMatchesCjpeg) {
  for (int16_t format : {JFIF, ORVA1JFIF, ORVA2JFIF}) {
    CompareWithCjpeg(format, "1x1", true, 50, 301, 203);
  }
}

TEST_F(JpegEncodeInterop, EverySourceKindDecodes) {
  const int width = 130, height = 70;
  const std::vector<uint8_t> bgr = Picture(width, height);
  struct Case {
    int depth;
    bool runLength;
    bool topDown;
  } cases[] = {{16, false, false}, {24, true, true}, {32, false, true}, {32, true, false}};
  for (const Case& c : cases) {
    orva_test::WriteFile("in.tga", TgaFile(width, height, c.depth, c.runLength, c.topDown, bgr));
    for (int16_t format : {JFIF, ORVA1JFIF, ORVA2JFIF}) {
      ASSERT_EQ(CompressTgaFile("in.tga", "out.jpg", format, 60, 0), SUCCESS);
      std::string errors;
      EXPECT_EQ(RunTool("/usr/bin/djpeg -outfile out.ppm out.jpg", &errors), 0);
      EXPECT_EQ(errors, "") << c.depth << " bits, format " << format;
    }
  }
}

// Files ImageMagick writes, compressed by the file operations: djpeg's picture matches the
// source (the right way up, by the row order the COM mark states) in every format.
TEST_F(JpegEncodeInterop, FilesFromImageMagickCompress) {
  if (!HaveTool("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick not installed";
  const int width = 120, height = 80;
  std::vector<uint8_t> rgb = Picture(width, height);
  for (size_t i = 0; i < rgb.size(); i += 3)
    std::swap(rgb[i], rgb[i + 2]);
  WriteNetpbm("source.ppm", width, height, 3, rgb);
  using Operation = int16_t (*)(const char*, const char*, int16_t, int16_t, int16_t);
  struct Case {
    const char* file;
    const char* options;
    Operation operation;
  } cases[] = {
      {"in.tga", "-compress RLE", CompressTgaFile},
      {"in8.tga", "-type Palette", CompressTgaFile},
      {"in.pcx", "-type Palette", CompressPcxFile},
      {"in.gif", "", CompressGifFile},
      {"in.tif", "-compress none", CompressTifFile},
      {"in-lzw.tif", "-compress lzw", CompressTifFile},
      {"in.bmp", "-type TrueColor", CompressBmpFile},
      {"in8.bmp", "-type Palette", CompressBmpFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(RunTool(std::string("/usr/bin/convert source.ppm ") + c.options + " " + c.file), 0);
    // The reference: the file's own pixels as ImageMagick reads them. NOTE: ImageMagick keeps a
    // bottom-left TGA file's rows as stored and records the origin as the orientation, which
    // -auto-orient applies.
    ASSERT_EQ(RunTool(std::string("/usr/bin/convert ") + c.file +
                      " -auto-orient -type TrueColor reference.ppm"),
              0);
    int w = 0, h = 0, channels = 0;
    const std::vector<uint8_t> reference = ReadNetpbm("reference.ppm", &w, &h, &channels);
    ASSERT_EQ(channels, 3);
    for (int16_t format : {JFIF, ORVA1JFIF}) {
      ASSERT_EQ(c.operation(c.file, "out.jpg", format, 20, 0), SUCCESS) << format;
      const std::vector<uint8_t> jpeg = orva_test::ReadFile("out.jpg");
      ASSERT_EQ(RunTool("/usr/bin/djpeg -outfile out.ppm out.jpg"), 0);
      std::vector<uint8_t> decoded = ReadNetpbm("out.ppm", &w, &h, &channels);
      ASSERT_EQ(w, width);
      ASSERT_EQ(h, height);
      EXPECT_EQ(jpeg[51], '1') << "format " << format;  // first coded row at the top
      EXPECT_GT(Psnr(decoded, reference), 28.0) << "format " << format;
    }
  }
}

// Every JFIF-family file shows upright in djpeg and ImageMagick, whatever the row order of its
// source: TGA files top-down and bottom-up, plain and run-length; BMP, PCX, GIF and TIFF files
// that ImageMagick wrote; BitMaps of either Orientation. At Qfactor 50 the picture reaches 30 dB
// against the source; upside down it would not come near.
TEST_F(JpegEncodeInterop, JfifOutputsAreUpright) {
  if (!HaveTool("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick not installed";
  const int width = 96, height = 72;
  const std::vector<uint8_t> bgr = Picture(width, height);
  std::vector<uint8_t> rgb = bgr;
  for (size_t i = 0; i < rgb.size(); i += 3)
    std::swap(rgb[i], rgb[i + 2]);
  WriteNetpbm("source.ppm", width, height, 3, rgb);
  using Operation = int16_t (*)(const char*, const char*, int16_t, int16_t, int16_t);
  struct Case {
    const char* name;
    const char* file;  // made here unless `convert` names ImageMagick's options
    const char* convert;
    Operation operation;  // null: a BitMap of Orientation `orientation`
    uint8_t orientation;
    int tgaDepth;
    bool runLength, topDown;
  } cases[] = {
      {"TGA bottom-up plain", "bu.tga", nullptr, CompressTgaFile, 0, 24, false, false},
      {"TGA bottom-up run-length", "bur.tga", nullptr, CompressTgaFile, 0, 24, true, false},
      {"TGA top-down plain", "td.tga", nullptr, CompressTgaFile, 0, 24, false, true},
      {"TGA top-down run-length", "tdr.tga", nullptr, CompressTgaFile, 0, 24, true, true},
      {"TGA 16-bit bottom-up run-length", "b16.tga", nullptr, CompressTgaFile, 0, 16, true, false},
      {"TGA 32-bit bottom-up plain", "b32.tga", nullptr, CompressTgaFile, 0, 32, false, false},
      {"TGA 8-bit (ImageMagick)", "in8.tga", "+dither -type Palette", CompressTgaFile, 0, 0, false,
       false},
      {"BMP", "in.bmp", "-type TrueColor", CompressBmpFile, 0, 0, false, false},
      {"BMP 8-bit", "in8.bmp", "+dither -type Palette", CompressBmpFile, 0, 0, false, false},
      {"PCX", "in.pcx", "+dither -type Palette", CompressPcxFile, 0, 0, false, false},
      {"GIF", "in.gif", "+dither", CompressGifFile, 0, 0, false, false},
      {"TIFF", "in.tif", "-compress none", CompressTifFile, 0, 0, false, false},
      {"BitMap Orientation 2", "", nullptr, nullptr, 2, 0, false, false},
      {"BitMap Orientation 0", "", nullptr, nullptr, 0, 0, false, false},
  };
  double worst = 99.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> reference = rgb;  // top row first
    if (c.convert != nullptr) {
      ASSERT_EQ(RunTool(std::string("/usr/bin/convert source.ppm ") + c.convert + " " + c.file), 0);
      ASSERT_EQ(RunTool(std::string("/usr/bin/convert ") + c.file +
                        " -auto-orient -type TrueColor reference.ppm"),
                0);
      int w = 0, h = 0, channels = 0;
      reference = ReadNetpbm("reference.ppm", &w, &h, &channels);
      ASSERT_EQ(channels, 3);
    } else if (c.operation != nullptr) {
      if (c.tgaDepth == 16) {  // the file holds 5 bits a channel
        for (size_t i = 0; i < reference.size(); ++i)
          reference[i] = static_cast<uint8_t>((rgb[i] >> 3) << 3 | 4);
      }
      orva_test::WriteFile(c.file, TgaFile(width, height, c.tgaDepth, c.runLength, c.topDown, bgr));
    }
    for (int16_t format : {JFIF, ORVA1JFIF, ORVA2JFIF}) {
      SCOPED_TRACE(testing::Message() << "format " << format);
      if (c.operation != nullptr) {
        ASSERT_EQ(c.operation(c.file, "out.jpg", format, 50, 0), SUCCESS);
      } else {
        BitMap b{};
        std::vector<uint8_t> stored = bgr;  // row 0 is the top for Orientation 2
        if (c.orientation == 0) {
          for (int y = 0; y < height; ++y) {
            std::copy_n(&bgr[static_cast<size_t>(height - 1 - y) * width * 3], width * 3,
                        &stored[static_cast<size_t>(y) * width * 3]);
          }
        }
        MakeColourBitMap(&b, Kind::Xms, width, height, stored, c.orientation);
        ASSERT_EQ(CompressBitMap(&b, "out.jpg", format, 50, 0), SUCCESS);
        FreeBitMap(&b);
      }
      EXPECT_EQ(orva_test::ReadFile("out.jpg")[51], '1');
      for (const char* decoder : {"/usr/bin/djpeg -outfile out.ppm out.jpg",
                                  "/usr/bin/convert out.jpg -strip -type TrueColor out.ppm"}) {
        std::string errors;
        ASSERT_EQ(RunTool(decoder, &errors), 0) << decoder << errors;
        int w = 0, h = 0, channels = 0;
        const std::vector<uint8_t> decoded = ReadNetpbm("out.ppm", &w, &h, &channels);
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        const double psnr = Psnr(decoded, reference);
        EXPECT_GE(psnr, 30.0) << decoder;
        worst = std::min(worst, psnr);
      }
    }
  }
  std::printf("upright JFIF outputs: lowest PSNR %.2f dB\n", worst);
}

// The encoder core with a restart interval, which the compress operations never set.
std::vector<uint8_t>* restartFile = nullptr;
uint8_t restartBuffer[1000];
int16_t AppendOutput(uint8_t** buffer, int32_t /*position*/, uint16_t* length) {
  restartFile->insert(restartFile->end(), *buffer, *buffer + *length);
  *buffer = restartBuffer;
  *length = sizeof(restartBuffer);
  return 0;
}

TEST_F(JpegEncodeInterop, RestartIntervalsDecode) {
  const int width = 200, height = 72;
  const std::vector<uint8_t> bgr = Picture(width, height);
  for (uint16_t interval : {1, 3, 7}) {
    std::vector<uint8_t> file;
    restartFile = &file;
    EncodeParams p;
    SetEncodeDefaults(&p);
    p.Width = width;
    p.Height = height;
    p.EncodeQuality = 40;
    p.RestartInterval = interval;
    p.WriteBuffer = AppendOutput;
    p.MemoryBudget = width * 3 * 16;  // one MCU row a band
    ASSERT_EQ(StartEncode(&p), 0);
    DecodeBand band{0, 0, static_cast<uint16_t>(width - 1),
                    static_cast<uint16_t>(p.BandHeight - 1)};
    while (!IsEmptyBand(band)) {
      std::vector<uint8_t*> rows;
      for (int y = band.FirstRow; y <= band.LastRow; ++y) {
        rows.push_back(const_cast<uint8_t*>(&bgr[static_cast<size_t>(y) * width * 3]));
      }
      ASSERT_EQ(EncodeBand(rows.data(), &band), 0);
    }
    FreeEncodeTables();
    restartFile = nullptr;
    orva_test::WriteFile("restart.jpg", file);
    std::string errors;
    EXPECT_EQ(RunTool("/usr/bin/djpeg -outfile restart.ppm restart.jpg", &errors), 0);
    EXPECT_EQ(errors, "") << "interval " << interval;
  }
}

TEST_F(JpegEncodeInterop, JtifPassesTiffTools) {
  if (!HaveTool("/usr/bin/tiffinfo") || !HaveTool("/usr/bin/tiffdump")) {
    GTEST_SKIP() << "tiffinfo/tiffdump (libtiff-tools) not installed";
  }
  for (bool grey : {false, true}) {
    BitMap b{};
    if (grey) {
      MakeGreyBitMap(&b, Kind::Conventional, 64, 48, GreyPicture(64, 48));
    } else {
      MakeColourBitMap(&b, Kind::Conventional, 64, 48, Picture(64, 48));
    }
    ASSERT_EQ(CompressBitMap(&b, "out.tif", ORVA2JTF, 50, 0), SUCCESS);
    FreeBitMap(&b);
    const std::string dump = Slurp("/usr/bin/tiffdump out.tif");
    for (const char* tag :
         {"ImageWidth (256) LONG (4) 1<64>", "ImageLength (257) LONG (4) 1<48>",
          "Compression (259) LONG (4) 1<6>", "TileWidth (322) SHORT (3) 1<65535>",
          "TileLength (323) SHORT (3) 1<65535>", "JPEGProcessingMode (512) SHORT (3) 1<0>",
          "Orientation (274) SHORT (3) 1<1>"}) {
      EXPECT_NE(dump.find(tag), std::string::npos) << tag << "\n" << dump;
    }
    EXPECT_NE(
        dump.find(grey ? "Photometric (262) SHORT (3) 1<0>" : "Photometric (262) SHORT (3) 1<6>"),
        std::string::npos)
        << dump;
    if (!grey) {
      EXPECT_NE(dump.find("YCbCrSubsampling (530) SHORT (3) 2<2 1>"), std::string::npos) << dump;
    }
    std::string errors;
    EXPECT_EQ(RunTool("/usr/bin/tiffinfo out.tif > info.txt", &errors), 0);
    // Its warnings are those of the layout itself: entry 21 (Orientation) after entry 20, the
    // tile size of 65535 and the private tag 528.
    EXPECT_EQ(errors.find("Error"), std::string::npos) << errors;
    const std::string info = Slurp("/usr/bin/tiffinfo out.tif");
    EXPECT_NE(info.find("Image Width: 64 Image Length: 48"), std::string::npos) << info;
    EXPECT_NE(info.find("Tile Width: 65535 Tile Length: 65535"), std::string::npos) << info;
  }
}

}  // namespace
