// TGA, PCX and BMP against ImageMagick: the files we write decode in ImageMagick to the pixels we
// wrote, and the files ImageMagick writes (every variant it offers) load in ours with the pixels
// ImageMagick itself decodes from them. Variants ImageMagick cannot write (PCX of 4 bits, BMP
// BI_RLE4) are built by hand and decoded by both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/status.h"
#include "formats/bmp.h"
#include "formats/loader.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "tests/formats/protocol/image_fixtures.h"
#include "tests/support/test_support.h"

using namespace orva_test;

namespace {

constexpr char kConvert[] = "/usr/bin/convert";
constexpr int kWidth = 13;
constexpr int kHeight = 7;

bool HaveConvert() {
  return access(kConvert, X_OK) == 0;
}

#define REQUIRE_CONVERT()                                                                  \
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick (" << kConvert << ") is not installed"; \
  if (access("/usr/bin/pcxtoppm", X_OK) != 0) GTEST_SKIP() << "netpbm (pcxtoppm) is not installed"

bool RunConvert(const std::string& arguments) {
  std::string command = std::string(kConvert) + " " + arguments + " 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// ImageMagick's decode of `file`: red, green, blue, top row first. ImageMagick keeps the rows of
// a bottom-left TGA file as stored and records the origin as the image orientation, which
// -auto-orient applies.
std::vector<uint8_t> MagickRgb(const std::string& file) {
  std::remove("magick.rgb");
  EXPECT_TRUE(RunConvert(file + " -auto-orient -alpha off -depth 8 rgb:magick.rgb")) << file;
  return ReadFile("magick.rgb");
}

constexpr char kPcxToPpm[] = "/usr/bin/pcxtoppm";

// netpbm's decode of a PCX file, for the 1-bit files: ImageMagick 6 shows index 0 of a 1-bit PCX
// file white whatever its header colour map says, where netpbm (and the ZSoft convention) take
// the header's entries, or black and white when the map is empty.
std::vector<uint8_t> NetpbmRgb(const std::string& file) {
  std::remove("netpbm.ppm");
  std::string command = std::string(kPcxToPpm) + " " + file + " > netpbm.ppm 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << file;
  std::vector<uint8_t> ppm = ReadFile("netpbm.ppm");
  // "P6\n<width> <height>\n255\n": the pixels follow the third line end.
  size_t at = 0;
  for (int lines = 0; lines < 3 && at < ppm.size(); ++at)
    lines += ppm[at] == '\n';
  return std::vector<uint8_t>(ppm.begin() + static_cast<std::ptrdiff_t>(at), ppm.end());
}

// The reference decode of `file`.
std::vector<uint8_t> ReferenceRgb(const std::string& file, int16_t bits) {
  bool onePcx = bits == 1 && file.size() > 4 && file.compare(file.size() - 4, 4, ".pcx") == 0;
  return onePcx ? NetpbmRgb(file) : MagickRgb(file);
}

void WritePpm(const std::string& name, const std::vector<uint8_t>& rgb) {
  std::string head = "P6 " + std::to_string(kWidth) + " " + std::to_string(kHeight) + " 255\n";
  std::vector<uint8_t> bytes(head.begin(), head.end());
  bytes.insert(bytes.end(), rgb.begin(), rgb.end());
  WriteFile(name, bytes);
}

// A true-colour picture, and one of 16 colours for the palette variants.
std::vector<uint8_t> TrueColourPicture() {
  std::vector<uint8_t> rgb;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 3; ++c)
        rgb.push_back(PatternByte(x, y, c, 5));
    }
  }
  return rgb;
}

std::vector<uint8_t> SixteenColourPicture() {
  static const uint8_t colours[16][3] = {
      {0, 0, 0},      {255, 0, 0},     {0, 255, 0}, {0, 0, 255},  {255, 255, 0}, {10, 20, 30},
      {200, 100, 50}, {255, 255, 255}, {1, 2, 3},   {90, 90, 90}, {33, 66, 99},  {120, 0, 200},
      {7, 77, 177},   {250, 5, 5},     {5, 250, 5}, {60, 61, 62}};
  std::vector<uint8_t> rgb;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* c = colours[(x * 3 + y * 5 + x * y) % 16];
      rgb.insert(rgb.end(), c, c + 3);
    }
  }
  return rgb;
}

std::vector<uint8_t> LoadOurs(LoaderFn load, const std::string& file, int16_t* bits) {
  BitMap b{};
  int16_t status = load(file.c_str(), &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0);
  EXPECT_EQ(status, SUCCESS) << file;
  if (status != SUCCESS) return {};
  *bits = b.BitsPerPixel;
  std::vector<uint8_t> rgb = TopDownRgb(&b);
  FreeBitMap(&b);
  return rgb;
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 256;
  int most = 0;
  for (size_t i = 0; i < a.size(); ++i)
    most = std::max(most, std::abs(a[i] - b[i]));
  return most;
}

}  // namespace

TEST(InteropTgaPcxBmp, FilesWeWriteDecodeInImageMagickToOurPixels) {
  REQUIRE_CONVERT();
  struct Case {
    const char* file;
    int16_t sourceBits;
    std::function<int16_t(const char*, BitMap*)> save;
  };
  const Case cases[] = {
      {"t8.tga", 8, [](const char* f, BitMap* b) { return SaveTga(f, b, 8); }},
      {"t16.tga", 24, [](const char* f, BitMap* b) { return SaveTga(f, b, 16); }},
      {"t24.tga", 24, [](const char* f, BitMap* b) { return SaveTga(f, b, 24); }},
      {"t32.tga", 24, [](const char* f, BitMap* b) { return SaveTga(f, b, 32); }},
      {"t24from32.tga", 32, [](const char* f, BitMap* b) { return SaveTga(f, b, 24); }},
      {"p1.pcx", 1, [](const char* f, BitMap* b) { return SavePcx(f, b, 1); }},
      {"p4.pcx", 4, [](const char* f, BitMap* b) { return SavePcx(f, b, 4); }},
      {"p8.pcx", 8, [](const char* f, BitMap* b) { return SavePcx(f, b, 8); }},
      {"w4.bmp", 4, [](const char* f, BitMap* b) { return SaveBmp(f, b, 4, 1); }},
      {"w8.bmp", 8, [](const char* f, BitMap* b) { return SaveBmp(f, b, 8, 1); }},
      {"w24.bmp", 24, [](const char* f, BitMap* b) { return SaveBmp(f, b, 24, 1); }},
      {"o4.bmp", 4, [](const char* f, BitMap* b) { return SaveBmp(f, b, 4, 2); }},
      {"o8.bmp", 8, [](const char* f, BitMap* b) { return SaveBmp(f, b, 8, 2); }},
      {"o24.bmp", 24, [](const char* f, BitMap* b) { return SaveBmp(f, b, 24, 2); }},
  };
  for (const Case& c : cases) {
    for (uint8_t orientation : {uint8_t{0}, uint8_t{2}}) {
      BitMap picture{};
      MakeBitMap(&picture, Kind::Conventional, kWidth, kHeight, c.sourceBits);
      FillPattern(&picture, c.sourceBits + orientation);
      picture.Orientation = orientation;
      ASSERT_EQ(c.save(c.file, &picture), SUCCESS) << c.file;
      std::vector<uint8_t> want = TopDownRgb(&picture);
      if (std::string(c.file) == "t16.tga") {
        for (uint8_t& v : want)
          v = static_cast<uint8_t>((v & 0xF8) | (v >> 5));
      }
      // ImageMagick widens 5-bit components by arithmetic that is 1 below bit replication at
      // times.
      const int tolerance = std::string(c.file) == "t16.tga" ? 1 : 0;
      EXPECT_LE(MaxDifference(ReferenceRgb(c.file, c.sourceBits), want), tolerance)
          << c.file << " orientation " << int{orientation};
      FreeBitMap(&picture);
    }
  }
}

TEST(InteropTgaPcxBmp, FilesImageMagickWritesLoadWithItsPixels) {
  REQUIRE_CONVERT();
  WritePpm("true.ppm", TrueColourPicture());
  WritePpm("sixteen.ppm", SixteenColourPicture());
  struct Case {
    const char* arguments;  // from the picture to the file
    const char* file;
    LoaderFn load;
    int16_t bits;
  };
  const Case cases[] = {
      {"true.ppm -compress None", "plain.tga", LoadTga, 24},
      {"true.ppm -compress RLE", "rle.tga", LoadTga, 24},
      {"true.ppm -orient TopLeft -compress None", "topleft.tga", LoadTga, 24},
      {"true.ppm -orient TopLeft -compress RLE", "topleft_rle.tga", LoadTga, 24},
      {"true.ppm -orient BottomLeft -compress None", "bottomleft.tga", LoadTga, 24},
      {"sixteen.ppm -type Palette -compress None", "mapped.tga", LoadTga, 8},
      {"sixteen.ppm -type Palette -compress RLE", "mapped_rle.tga", LoadTga, 8},
      {"true.ppm -colorspace Gray -compress RLE", "grey.tga", LoadTga, 8},
      {"true.ppm -colors 2 -type Palette -depth 1", "one.pcx", LoadPcx, 1},
      {"sixteen.ppm -type Palette", "eight.pcx", LoadPcx, 8},
      {"true.ppm -colors 200 -type Palette", "many.pcx", LoadPcx, 8},
      {"true.ppm -type TrueColor", "true.pcx", LoadPcx, 24},
      {"sixteen.ppm -monochrome BMP3:", "one.bmp", LoadBmp, 1},
      {"sixteen.ppm -type Palette BMP3:", "four.bmp", LoadBmp, 4},
      {"true.ppm -colors 200 -type Palette BMP3:", "eight.bmp", LoadBmp, 8},
      {"true.ppm -type TrueColor BMP3:", "true.bmp", LoadBmp, 24},
      {"true.ppm -colors 200 -type Palette -compress RLE BMP3:", "rle8.bmp", LoadBmp, 8},
      {"sixteen.ppm -type Palette -compress RLE BMP3:", "rle8_16.bmp", LoadBmp, 8},
      {"sixteen.ppm -type Palette BMP:", "v5_four.bmp", LoadBmp, 4},
      {"true.ppm -colors 200 -type Palette BMP:", "v5_eight.bmp", LoadBmp, 8},
      {"true.ppm -type TrueColor BMP:", "v5_true.bmp", LoadBmp, 24},
      {"sixteen.ppm -type Palette BMP2:", "os2_four.bmp", LoadBmp, 4},
      {"true.ppm -colors 200 -type Palette BMP2:", "os2_eight.bmp", LoadBmp, 8},
      {"true.ppm -type TrueColor BMP2:", "os2_true.bmp", LoadBmp, 24},
  };
  for (const Case& c : cases) {
    std::string arguments = c.arguments;
    std::string target = arguments.back() == ':' ? "" : " ";
    ASSERT_TRUE(RunConvert(arguments + target + c.file)) << c.arguments;
    int16_t bits = 0;
    std::vector<uint8_t> ours = LoadOurs(c.load, c.file, &bits);
    EXPECT_EQ(bits, c.bits) << c.file;
    EXPECT_EQ(DifferingPixels(ours, ReferenceRgb(c.file, c.bits)), 0) << c.file;
  }
}

TEST(InteropTgaPcxBmp, HandBuiltVariantsDecodeAlikeInBoth) {
  REQUIRE_CONVERT();
  // BI_RLE4, 13 x 7, 16 grey-to-colour entries: runs, absolute runs (odd and even nibble
  // counts, with their padding), end-of-line escapes, a delta and the end-of-bitmap escape.
  // ImageMagick reports an end of bitmap before the last row as an unexpected end of file, so
  // every row is reached.
  std::vector<uint8_t> rle = {13, 0x12, 0,    0,                                // row 0
                              0,  5,    0x34, 0x56, 0x70, 0,    8, 0x9A, 0, 0,  // row 1
                              0,  4,    0x1F, 0x2E, 9,    0x33, 0, 0,           // row 2
                              0,  2,    3,    1,    10,   0xAB, 0, 0,           // rows 3, 4
                              13, 0xCD, 0,    0,                                // row 5
                              7,  0x45, 6,    0x89, 0,    0,    0, 1};          // row 6, end
  std::vector<uint8_t> bmp = {'B', 'M'};
  const uint32_t offset = 54 + 64;
  Append32(bmp, offset + static_cast<uint32_t>(rle.size()));
  Append32(bmp, 0);
  Append32(bmp, offset);
  Append32(bmp, 40);
  Append32(bmp, kWidth);
  Append32(bmp, kHeight);
  Append16(bmp, 1);
  Append16(bmp, 4);
  Append32(bmp, 2);
  Append32(bmp, static_cast<uint32_t>(rle.size()));
  for (int i = 0; i < 4; ++i)
    Append32(bmp, 0);
  for (int i = 0; i < 16; ++i)
    Append32(bmp, static_cast<uint32_t>(i * 16 | (255 - i * 9) << 8 | i << 20));
  bmp.insert(bmp.end(), rle.begin(), rle.end());
  WriteFile("rle4.bmp", bmp);

  // PCX of 4 bits: one 4-bit plane, and four 1-bit planes (EGA), both from SavePcx's picture.
  BitMap picture{};
  MakeBitMap(&picture, Kind::Conventional, kWidth, kHeight, 4);
  FillPattern(&picture, 9);
  ASSERT_EQ(SavePcx("plane.pcx", &picture, 4), SUCCESS);
  std::vector<uint8_t> planes = ReadFile("plane.pcx");
  planes.resize(128);
  planes[3] = 1;
  planes[65] = 4;
  const uint16_t lineBytes = 2;
  planes[66] = lineBytes;
  std::vector<uint8_t> row(picture.BytesPerLine);
  for (int y = 0; y < kHeight; ++y) {
    GetBitMapRow(&picture, row.data(), static_cast<int16_t>(y), picture.BytesPerLine);
    for (int p = 0; p < 4; ++p) {
      uint8_t line[lineBytes] = {};
      for (int x = 0; x < kWidth; ++x) {
        if ((IndexAt(row.data(), x, 4) >> p & 1) != 0) line[x / 8] |= 0x80 >> (x % 8);
      }
      for (uint8_t byte : line) {
        if (byte >= 0xC0) planes.push_back(0xC1);
        planes.push_back(byte);
      }
    }
  }
  WriteFile("ega.pcx", planes);
  FreeBitMap(&picture);

  struct Built {
    const char* file;
    LoaderFn load;
  };
  for (const Built& built :
       {Built{"rle4.bmp", LoadBmp}, Built{"plane.pcx", LoadPcx}, Built{"ega.pcx", LoadPcx}}) {
    const char* file = built.file;
    LoaderFn load = built.load;
    int16_t bits = 0;
    std::vector<uint8_t> ours = LoadOurs(load, file, &bits);
    EXPECT_EQ(bits, 4) << file;
    EXPECT_EQ(DifferingPixels(ours, MagickRgb(file)), 0) << file;
  }
}
