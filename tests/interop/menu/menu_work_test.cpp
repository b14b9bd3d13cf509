// Real work done through the menu program, as a user scripts it: a TGA loaded and saved in every
// format (each file loaded back and compared with the original's pixels: exact at 24 and 32
// bits, within the optimiser's 5-bit palette at 8 bits; the 4-bit savers' own palette is
// theirs, so only the size and depth are checked there), compressed to JFIF
// and decoded by djpeg, decompressed, processed, and ImageMagick's files reported and converted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/status.h"
#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/loader.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "tests/formats/protocol/image_fixtures.h"
#include "tests/support/process_runner.h"
#include "tests/support/test_support.h"

using orva_test::ProcessResult;

namespace {

// ORVA_BIN_DIR is a string macro that the build must define; the tests start the menu program
// found there as a separate process.
const std::string kMenu = std::string(ORVA_BIN_DIR) + "/menu";
// An odd width exercises row padding: 37 pixels take 111 bytes at 24 bits, not a multiple of 4,
// and 18.5 bytes at 4 bits. Unequal width and height make a swapped axis show up in the size
// checks.
constexpr int kWidth = 37;
constexpr int kHeight = 23;

// A few colours in an asymmetric picture: a red "F" on blue, a white left edge, a green bottom
// row and one yellow pixel at the top right. Few enough colours for every depth down to 4 bits.
void Colour(int x, int y, uint8_t rgb[3]) {
  static const uint8_t kColours[][3] = {
      {0, 0, 255}, {255, 0, 0}, {255, 255, 255}, {0, 255, 0}, {255, 255, 0}};
  // Later tests override earlier ones, so the order decides the corners: pixel (0, 22) is green,
  // not white, because the bottom row is tested after the left edge. Whatever no test claims stays
  // blue.
  int c = 0;
  bool f = (x >= 5 && x < 8 && y >= 3 && y < 20) || (y >= 3 && y < 6 && x >= 5 && x < 25) ||
           (y >= 10 && y < 13 && x >= 5 && x < 18);
  if (f) c = 1;
  if (x == 0) c = 2;
  if (y == kHeight - 1) c = 3;
  if (x == kWidth - 1 && y == 0) c = 4;
  std::memcpy(rgb, kColours[c], 3);
}

// The expected pixels as red, green, blue with no row padding, top row first: 37 * 23 * 3 = 2553
// bytes. LoadPicture yields the same layout, so the two can be compared byte for byte.
std::vector<uint8_t> Original() {
  std::vector<uint8_t> rgb(kWidth * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      Colour(x, y, &rgb[(y * kWidth + x) * 3]);
  }
  return rgb;
}

// Returns void because gtest's ASSERT macros need it; a failed one leaves this function only, not
// the calling test.
void WriteOriginalTga(const char* name) {
  BitMap b{};
  InitBitMap(&b, kWidth, kHeight, 24);
  ASSERT_EQ(AllocateBitMap(&b, MEM_ANY), SUCCESS);
  b.Orientation = 2;  // row 0 at the top
  b.BgrOrder = 1;
  // Sized by BytesPerLine rather than kWidth * 3, so a row with padding is filled out with zeros
  // and the length passed to PutBitMapRow matches the buffer.
  std::vector<uint8_t> row(b.BytesPerLine, 0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t rgb[3];
      Colour(x, y, rgb);
      // Blue goes first to agree with BgrOrder = 1: the blue background 0, 0, 255 is stored as
      // 255, 0, 0.
      row[x * 3] = rgb[2];
      row[x * 3 + 1] = rgb[1];
      row[x * 3 + 2] = rgb[0];
    }
    ASSERT_GE(PutBitMapRow(&b, row.data(), static_cast<int16_t>(y), b.BytesPerLine), 0);
  }
  ASSERT_EQ(SaveTga(name, &b, 24), SUCCESS);
  FreeBitMap(&b);
}

using Loader = int16_t (*)(const char*, BitMap*, int16_t, uint16_t, int16_t, int16_t);

// The file's pixels through our loader (red, green, blue, top row first), with its size and depth.
struct Picture {
  int16_t status = 0;
  int width = 0;
  int height = 0;
  int bits = 0;
  std::vector<uint8_t> rgb;
};
// When the loader fails, only `status` is set: the sizes stay 0 and `rgb` empty, so callers check
// it before the rest. The pixels are copied out before the BitMap is freed.
Picture LoadPicture(Loader load, const std::string& name) {
  Picture p;
  BitMap b{};
  p.status = load(name.c_str(), &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0);
  if (p.status != SUCCESS) return p;
  p.width = b.Width;
  p.height = b.Height;
  p.bits = b.BitsPerPixel;
  p.rgb = orva_test::TopDownRgb(&b);
  FreeBitMap(&b);
  return p;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Pictures of different sizes score 0, which fails every threshold here instead of reading out
  // of bounds.
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  // Identical pictures would divide by zero below, so they get a fixed high score. For scale, the
  // 30 dB limit used in the tests is a mean squared error of about 65, or some 8 levels a channel.
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // 256 is more than two bytes can differ, so a size mismatch fails any limit.
  if (a.size() != b.size()) return 256;
  int most = 0;
  for (size_t i = 0; i < a.size(); ++i)
    most = std::max(most, std::abs(int(a[i]) - int(b[i])));
  return most;
}

// The pixels of a binary PPM (P6, maxval 255).
std::vector<uint8_t> PpmPixels(const std::vector<uint8_t>& ppm, int* width, int* height) {
  int fields[3] = {};
  // Starts after the two magic bytes. The loop then reads width, height and maxval, and leaves
  // `at` on the character that ends maxval.
  size_t at = 2;
  for (int f = 0; f < 3; ++f) {
    while (at < ppm.size() && (ppm[at] == ' ' || ppm[at] == '\n'))
      ++at;
    while (at < ppm.size() && ppm[at] >= '0' && ppm[at] <= '9')
      fields[f] = fields[f] * 10 + (ppm[at++] - '0');
  }
  *width = fields[0];
  *height = fields[1];
  // Exactly one whitespace byte is skipped after maxval. Skipping more could eat pixels, as
  // samples of 10 or 32 look like a newline or a space.
  return std::vector<uint8_t>(ppm.begin() + static_cast<std::ptrdiff_t>(at + 1), ppm.end());
}

bool Shell(const std::string& command) {
  return std::system((command + " 2>/dev/null").c_str()) == 0;
}

class MenuWork : public testing::Test {
 protected:
  // Feeds `keys` to the program's standard input, one answer a line, and checks after every run
  // that it exited with 0 and left no .TMP file behind.
  ProcessResult Menu(const std::string& keys) {
    ProcessResult r = orva_test::RunProgramWithInput(kMenu, {}, keys, {"ORVA_TARGA_BOARD=16"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    for (const std::string& name : orva_test::ListDirectory())
      EXPECT_EQ(name.find(".TMP"), std::string::npos) << name;
    return r;
  }
};

}  // namespace

TEST_F(MenuWork, SavedInEveryFormatAndLoadedBack) {
  WriteOriginalTga("f24.tga");
  // `keys` holds the menu number, the file name, the depth where the format asks for one, and an
  // empty line for the closing key prompt. GIF has no depth line, yet must load back at 8 bits.
  struct Save {
    std::string keys;
    const char* file;
    Loader load;
    int bits;
  } saves[] = {
      {"2\no.tga\n24\n\n", "o.tga", LoadTga, 24},
      {"2\no32.tga\n32\n\n", "o32.tga", LoadTga, 32},
      {"2\no8.tga\n8\n\n", "o8.tga", LoadTga, 8},
      {"4\no.pcx\n8\n\n", "o.pcx", LoadPcx, 8},
      {"4\no4.pcx\n4\n\n", "o4.pcx", LoadPcx, 4},
      {"6\no.gif\n\n", "o.gif", LoadGif, 8},
      {"8\no.tif\n24\n\n", "o.tif", LoadTif, 24},
      {"8\no8.tif\n8\n\n", "o8.tif", LoadTif, 8},
      {"10\now.bmp\n24\n0\n\n", "ow.bmp", LoadBmp, 24},
      {"10\nop.bmp\n8\n1\n\n", "op.bmp", LoadBmp, 8},
      {"10\now4.bmp\n4\n0\n\n", "ow4.bmp", LoadBmp, 4},
  };
  // The picture is loaded once and all saves follow in one run, so they also prove that saving
  // leaves the BitMap intact: o.tif must be exact at 24 bits although o8.tga was saved before it.
  std::string keys = "1\nf24.tga\n\n";
  for (const Save& s : saves)
    keys += s.keys;
  ProcessResult r = Menu(keys);
  EXPECT_NE(r.out.find("f24.tga loaded to the BitMap. Press any key to continue."),
            std::string::npos)
      << r.out;
  std::vector<uint8_t> original = Original();
  for (const Save& s : saves) {
    EXPECT_NE(r.out.find(std::string(s.file) + " saved OK.  Press any key to continue."),
              std::string::npos)
        << s.file << "\n"
        << r.out;
    Picture p = LoadPicture(s.load, s.file);
    ASSERT_EQ(p.status, SUCCESS) << s.file;
    EXPECT_EQ(p.width, kWidth) << s.file;
    EXPECT_EQ(p.height, kHeight) << s.file;
    EXPECT_EQ(p.bits, s.bits) << s.file;
    // The limit of 7 below is what dropping the low 3 bits costs at most: 255 becomes 248.
    if (s.bits >= 24) {
      EXPECT_EQ(orva_test::DifferingPixels(p.rgb, original), 0) << s.file;
    } else if (s.bits == 8) {
      // Through the optimiser's palette: colours kept to 5 bits a channel.
      EXPECT_LE(MaxDifference(p.rgb, original), 7) << s.file;
    }
  }
}

TEST_F(MenuWork, CompressedDecodedByDjpegDecompressedAndProcessed) {
  if (access("/usr/bin/djpeg", X_OK) != 0) GTEST_SKIP() << "djpeg is not installed";
  WriteOriginalTga("f24.tga");
  std::string keys = "1\nf24.tga\n\n12\no.jpg\n1\n10\n\n";   // JFIF, Qfactor 10 (fine)
  keys += "11\no.jpg\n\n2\nd.tga\n24\n\n";                   // decompressed into the BitMap
  // Loaded again because the BitMap now holds the lossy decompressed picture, and the flip is
  // compared exactly.
  keys += "1\nf24.tga\n\n13\n\n2\nflip.tga\n24\n\n";         // flipped
  // From here on nothing is reloaded: each step works on the result of the one before, so resize,
  // optimise, rotate and clear must keep this order.
  keys += "1\nf24.tga\n\n15\n74\n46\n\n2\nbig.tga\n24\n\n";  // resized
  keys += "17\n\n2\nopt.tga\n8\n\n";                         // optimised
  keys += "16\n90\n1\n\n2\nrot.tga\n24\n\n";                 // rotated (it is 8 bits now)
  keys += "18\n\n2\nclr.tga\n24\n\n";                        // cleared
  ProcessResult r = Menu(keys);
  for (const char* message :
       {"BitMap compressed. Press any key to continue.",
        "Image decompressed to a BitMap. Press any key to continue.",
        "Image fliped. Press any key to continue.", "BitMap resized in NewBitMap.",
        "Bitmap optimized.  Press any key to continue.",
        "Bitmap Rotated! Press any key to continue.",
        "BitMap cleared and filled with zeros OK. Press any key to continue."}) {
    EXPECT_NE(r.out.find(message), std::string::npos) << message << "\n" << r.out;
  }
  std::vector<uint8_t> original = Original();

  ASSERT_TRUE(Shell("/usr/bin/djpeg -ppm -outfile djpeg.ppm o.jpg"));
  int width = 0;
  int height = 0;
  std::vector<uint8_t> djpeg = PpmPixels(orva_test::ReadFile("djpeg.ppm"), &width, &height);
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  EXPECT_GE(Psnr(djpeg, original), 30) << "djpeg shows our JFIF file upright";

  Picture decoded = LoadPicture(LoadTga, "d.tga");
  ASSERT_EQ(decoded.status, SUCCESS);
  EXPECT_GE(Psnr(decoded.rgb, original), 30);

  Picture flipped = LoadPicture(LoadTga, "flip.tga");
  ASSERT_EQ(flipped.status, SUCCESS);
  // Row y is taken from row 22 - y, which puts the green bottom row on top.
  std::vector<uint8_t> upsideDown(original.size());
  for (int y = 0; y < kHeight; ++y) {
    std::memcpy(&upsideDown[y * kWidth * 3], &original[(kHeight - 1 - y) * kWidth * 3], kWidth * 3);
  }
  EXPECT_EQ(orva_test::DifferingPixels(flipped.rgb, upsideDown), 0);

  Picture big = LoadPicture(LoadTga, "big.tga");
  ASSERT_EQ(big.status, SUCCESS);
  EXPECT_EQ(big.width, 74);
  EXPECT_EQ(big.height, 46);
  Picture optimised = LoadPicture(LoadTga, "opt.tga");
  ASSERT_EQ(optimised.status, SUCCESS);
  EXPECT_EQ(optimised.bits, 8);
  // Compared with the resized picture, its real source; against the original the sizes differ and
  // Psnr would give 0. An error of 7 in every channel would still score about 31 dB.
  EXPECT_GE(Psnr(optimised.rgb, big.rgb), 30);
  Picture rotated = LoadPicture(LoadTga, "rot.tga");
  ASSERT_EQ(rotated.status, SUCCESS);
  EXPECT_EQ(rotated.width, 46) << "turned by 90 degrees with the size grown";
  EXPECT_EQ(rotated.height, 74);
  // The cleared pixels are compared with the first pixel, not with black, since palette entry 0
  // may be any colour.
  Picture cleared = LoadPicture(LoadTga, "clr.tga");
  ASSERT_EQ(cleared.status, SUCCESS);
  // Every index 0 now: one colour, palette entry 0 of the optimised image.
  for (size_t i = 3; i < cleared.rgb.size(); ++i)
    ASSERT_EQ(cleared.rgb[i], cleared.rgb[i % 3]) << i;
}

TEST_F(MenuWork, ImageMagickFilesReportedAndConverted) {
  if (access("/usr/bin/convert", X_OK) != 0) GTEST_SKIP() << "ImageMagick is not installed";
  // TrueColor forces 24 bits, which the report checked below expects even though the gradient
  // needs few colours.
  ASSERT_TRUE(
      Shell("/usr/bin/convert -size 40x30 gradient:red-blue -type TrueColor -depth 8 im.tif"));
  ASSERT_TRUE(Shell("/usr/bin/convert -size 40x30 gradient:yellow-green im.gif"));
  ASSERT_TRUE(
      Shell("/usr/bin/convert -size 40x30 gradient:white-black -type TrueColor BMP3:im.bmp"));
  // Choice 45 reports a file and 46 converts one. The size 0, 0 for conv.tga keeps 40x30, as the
  // pixel comparison below requires, while half.pcx asks for 20x15 at 8 bits.
  ProcessResult r = Menu(
      "45\nim.tif\n\n45\nim.gif\n\n45\nim.bmp\n\n46\nim.gif\nconv.tga\n4\n0\n0\n24"
      "\n\n46\nim.bmp\nhalf.pcx\n1\n20\n15\n8\n\n");
  EXPECT_NE(r.out.find("File: im.tif is a TIF file format\nWidth      = 40\nHeight     = 30\n"
                       "Bits/Pixel = 24\n\n\nPress any key to continue."),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("File: im.gif is a GIF file format\nWidth      = 40\nHeight     = 30\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("File: im.bmp is a Windows BMP file format\nWidth      = 40\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("File: im.gif converted to conv.tga successfully."), std::string::npos);
  EXPECT_NE(r.out.find("File: im.bmp converted to half.pcx successfully."), std::string::npos);

  // Raw RGB has no header: 40 * 30 * 3 = 3600 bytes, top row first, the layout LoadPicture gives.
  // GIF is lossless and the TGA has 24 bits, so not one pixel may differ.
  ASSERT_TRUE(Shell("/usr/bin/convert im.gif -depth 8 rgb:im.rgb"));
  Picture converted = LoadPicture(LoadTga, "conv.tga");
  ASSERT_EQ(converted.status, SUCCESS);
  EXPECT_EQ(converted.bits, 24);
  EXPECT_EQ(orva_test::DifferingPixels(converted.rgb, orva_test::ReadFile("im.rgb")), 0);
  Picture half = LoadPicture(LoadPcx, "half.pcx");
  ASSERT_EQ(half.status, SUCCESS);
  EXPECT_EQ(half.width, 20);
  EXPECT_EQ(half.height, 15);
}
