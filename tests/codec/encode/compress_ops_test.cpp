// The compress operations on files of every source format, their refusals, and the palettes an
// ORVA file stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "codec/identify.h"
#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "platform/dos.h"
#include "tests/codec/encode/encode_fixtures.h"

using namespace encode_test;
using orva_test::Kind;

namespace {

// Runs the per-format compress operations on real files and checks headers, refusals and stored
// palettes. WriteSources saves one picture through the format savers, and the tests feed those
// files to the matching operations and read the output back byte by byte. The files have fixed
// names, so each test writes the sources it needs before it uses them. Refused calls are also
// checked for what they leave on disk.
class CompressOps : public CodecTest {};

using FileOperation = int16_t (*)(const char*, const char*, int16_t, int16_t, int16_t);

struct SourceFile {
  const char* name;
  FileOperation operation;
  int bits;
};

// Source files of every kind made from one picture by the savers.
void WriteSources(int width, int height) {
  // One BitMap feeds every saver, so the files differ only in format and depth. A failed save ends
  // this helper but not the calling test, which goes on without the remaining files.
  BitMap b{};
  MakeColourBitMap(&b, Kind::Conventional, width, height, Picture(width, height));
  ASSERT_EQ(SaveTga("c24.tga", &b, 24), SUCCESS);
  ASSERT_EQ(SaveTga("c16.tga", &b, 16), SUCCESS);
  ASSERT_EQ(SaveTga("c32.tga", &b, 32), SUCCESS);
  ASSERT_EQ(SaveTga("c8.tga", &b, 8), SUCCESS);
  ASSERT_EQ(SavePcx("c8.pcx", &b, 8), SUCCESS);
  ASSERT_EQ(SaveGif("c8.gif", &b, 8), SUCCESS);
  ASSERT_EQ(SaveTif("c24.tif", &b, 24), SUCCESS);
  ASSERT_EQ(SaveTif("c8.tif", &b, 8), SUCCESS);
  ASSERT_EQ(SaveBmp("c24.bmp", &b, 24, 1), SUCCESS);
  ASSERT_EQ(SaveBmp("c8.bmp", &b, 8, 2), SUCCESS);
  // Written for the refusal test alone; one bit per pixel is too little for the compressor, so
  // this file is not among kSources.
  ASSERT_EQ(SavePcx("c1.pcx", &b, 1), SUCCESS);
  FreeBitMap(&b);
}

const SourceFile kSources[] = {
    {"c24.tga", CompressTgaFile, 24}, {"c16.tga", CompressTgaFile, 16},
    {"c32.tga", CompressTgaFile, 32}, {"c8.tga", CompressTgaFile, 8},
    {"c8.pcx", CompressPcxFile, 8},   {"c8.gif", CompressGifFile, 8},
    {"c24.tif", CompressTifFile, 24}, {"c8.tif", CompressTifFile, 8},
    {"c24.bmp", CompressBmpFile, 24}, {"c8.bmp", CompressBmpFile, 8},
};

TEST_F(CompressOps, EveryFileKindIntoEveryFormat) {
  const int width = 90, height = 50;
  WriteSources(width, height);
  for (const SourceFile& s : kSources) {
    // Steps through the format codes as consecutive numbers, so a code added between these two is
    // tested as well and needs a branch below that fits it.
    for (int16_t format = ORVA; format <= ORVA2JTF; ++format) {
      SCOPED_TRACE(testing::Message() << s.name << " format " << format);
      ASSERT_EQ(s.operation(s.name, "out.bin", format, 40, 1), SUCCESS);
      const std::vector<uint8_t> f = orva_test::ReadFile("out.bin");
      ASSERT_GT(f.size(), 100u);
      if (format == ORVA) {
        EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "ORVA");
        EXPECT_EQ(Le16(f, 16), width);
        EXPECT_EQ(Le16(f, 18), height);
        EXPECT_EQ(f[5], 1);  // a palette was asked for and the picture is colour
      } else if (format == JTIF || format == ORVA1JTIF || format == ORVA2JTF) {
        // 0x49 is the first letter of the little-endian TIFF mark. The directory starts at offset
        // 8 with a 2-byte count, then 12-byte entries whose value lies 8 bytes in, so the second
        // and third entries put width at 30 and height at 42.
        EXPECT_EQ(f[0], 0x49);
        EXPECT_EQ(Le32(f, 10 + 12 + 8), static_cast<uint32_t>(width));
        EXPECT_EQ(Le32(f, 10 + 24 + 8), static_cast<uint32_t>(height));
        EXPECT_EQ(IdentifyCompressedFile("out.bin"), IDENTIFIED_JTIF);
      } else {
        const size_t sof = FindSegment(f, 0xC0);
        ASSERT_NE(sof, std::string::npos);
        // The marker takes 2 bytes, the segment length 2 and the sample precision 1, so height
        // starts at 5 and width at 7, both high byte first.
        EXPECT_EQ(Be16(f, sof + 5), height);
        EXPECT_EQ(Be16(f, sof + 7), width);
        EXPECT_EQ(IdentifyCompressedFile("out.bin"), IDENTIFIED_JFIF);
      }
    }
  }
}

TEST_F(CompressOps, Refusals) {
  WriteSources(40, 20);
  ASSERT_EQ(CompressBitMap(nullptr, "x", JFIF, 50, 0), ERR_NO_MEMORY);
  struct Case {
    FileOperation operation;
    const char* in;
    const char* out;
    int16_t format, qfactor;
    int16_t status;
  } cases[] = {
      {CompressBmpFile, "c8.gif", "out.jpg", JFIF, 50, ERR_FORMAT},  // not a BMP file
      {CompressTgaFile, "c8.pcx", "out.jpg", JFIF, 50, ERR_FORMAT},
      {CompressGifFile, "c24.bmp", "out.jpg", JFIF, 50, ERR_FORMAT},
      {CompressPcxFile, "c1.pcx", "out.jpg", JFIF, 50, ERR_SOURCE},   // 1 bit per pixel
      {CompressPcxFile, "c8.pcx", "out.jpg", 7, 50, ERR_FORMAT},      // format code
      {CompressGifFile, "c8.gif", "out.jpg", JFIF, -5, ERR_QFACTOR},  // preset, not ORVA
      {CompressTifFile, "c24.tif", "out.jpg", ORVA, 300, ERR_QFACTOR},
      {CompressTifFile, "missing.tif", "out.jpg", JFIF, 50, ERR_FORMAT},
      {CompressTgaFile, "c24.tga", "c24.tga", JFIF, 50, ERR_OUTPUT_CREATE},  // its own source
      {CompressTgaFile, "c8.tga", "c8.tga", ORVA, 50, ERR_OUTPUT_CREATE},
      {CompressPcxFile, "c8.pcx", "c8.pcx", JFIF, 50, ERR_OUTPUT_CREATE},
      {CompressGifFile, "c8.gif", "./c8.gif", JFIF, 50, ERR_OUTPUT_CREATE},
      {CompressTifFile, "c24.tif", "c24.tif", JTIF, 50, ERR_OUTPUT_CREATE},
      {CompressBmpFile, "c24.bmp", "c24.bmp", JFIF, 50, ERR_OUTPUT_CREATE},
  };
  for (const Case& c : cases) {
    // Taken before the call, since in several cases the output is the source itself. For the
    // missing file both readings are empty and so equal.
    const std::vector<uint8_t> before = orva_test::ReadFile(c.in);
    EXPECT_EQ(c.operation(c.in, c.out, c.format, c.qfactor, 0), c.status) << c.in << " " << c.out;
    EXPECT_EQ(orva_test::ReadFile(c.in), before) << c.in;
    // Where the output names the source, under either spelling, the file rightly has content, so
    // the check that nothing was written is left out.
    if (std::string(c.in) != c.out && std::string("./") + c.in != c.out) {
      EXPECT_TRUE(orva_test::ReadFile(c.out).empty()) << "nothing written for " << c.in;
    }
  }
  // A JTIF file is no TIFF source.
  ASSERT_EQ(CompressTgaFile("c24.tga", "pic.tif", ORVA1JTIF, 50, 0), SUCCESS);
  // The input is a file the compressor itself has just made. It carries a TIFF header and a .tif
  // name, yet must not be taken as a picture to compress.
  EXPECT_EQ(CompressTifFile("pic.tif", "again.jpg", JFIF, 50, 0), ERR_FORMAT);
}

TEST_F(CompressOps, PalettesOfOrvaFiles) {
  const int width = 64, height = 40;
  WriteSources(width, height);
  // A 24-bit TGA file: the 256 best colours of the image, as the file palette computes them.
  uint8_t chosen[768] = {};
  ASSERT_EQ(ComputeFilePalette("c24.tga", chosen), SUCCESS);
  EXPECT_EQ(ComputeFilePalette("c8.pcx", chosen), ERR_FORMAT);
  // Computed again because the refused call was given the same array; the comparison below must
  // rest on the colours of c24.tga.
  ASSERT_EQ(ComputeFilePalette("c24.tga", chosen), SUCCESS);
  ASSERT_EQ(CompressTgaFile("c24.tga", "pic.orv", ORVA, 50, 1), SUCCESS);
  std::vector<uint8_t> f = orva_test::ReadFile("pic.orv");
  EXPECT_EQ(f[5], 1);
  // The source is true colour, type 2, but with a palette stored the header gives type 1, the
  // colour-mapped TGA type.
  EXPECT_EQ(f[6] & 0x0F, 1);
  // 256 entries of 3 bytes follow the 24-byte header, which ends them at 792.
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 24, f.begin() + 792),
            std::vector<uint8_t>(chosen, chosen + 768));
  // An 8-bit source: its own palette entries, in some order.
  ASSERT_EQ(CompressPcxFile("c8.pcx", "pcx.orv", ORVA, 50, 1), SUCCESS);
  f = orva_test::ReadFile("pcx.orv");
  BitMap b{};
  ASSERT_EQ(LoadPcx("c8.pcx", &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
  std::vector<std::array<uint8_t, 3>> stored, own;
  for (int i = 0; i < 256; ++i) {
    stored.push_back({f[24 + 3 * i], f[25 + 3 * i], f[26 + 3 * i]});
    own.push_back({b.Palette[3 * i], b.Palette[3 * i + 1], b.Palette[3 * i + 2]});
  }
  FreeBitMap(&b);
  // Sorting both lists compares them as collections: a changed order passes, while a lost, altered
  // or repeated colour does not.
  std::sort(stored.begin(), stored.end());
  std::sort(own.begin(), own.end());
  EXPECT_EQ(stored, own);
  // No palette unless asked, or for any other format.
  ASSERT_EQ(CompressTgaFile("c24.tga", "plain.orv", ORVA, 50, 0), SUCCESS);
  EXPECT_EQ(orva_test::ReadFile("plain.orv")[5], 0);
  ASSERT_EQ(CompressTgaFile("c24.tga", "pic.jpg", JFIF, 50, 1), SUCCESS);
  // The quantisation tables start at byte 53, which leaves no room for 768 palette bytes ahead of
  // them even though a palette was requested.
  EXPECT_EQ(FindSegment(orva_test::ReadFile("pic.jpg"), 0xDB), 53u);
}

TEST_F(CompressOps, GreySourcesStoreNoPalette) {
  BitMap b{};
  MakeGreyBitMap(&b, Kind::Conventional, 48, 32, GreyPicture(48, 32));
  ASSERT_EQ(SaveTif("grey.tif", &b, 8), SUCCESS);
  // A palette is requested here and for the TIFF file below, so the zero in byte 5 shows that a
  // grey picture overrides the request.
  ASSERT_EQ(CompressBitMap(&b, "grey.orv", ORVA, 50, 1), SUCCESS);
  FreeBitMap(&b);
  std::vector<uint8_t> f = orva_test::ReadFile("grey.orv");
  EXPECT_EQ(f[5], 0);
  // Compared whole, so the low four bits must be zero for a BitMap source; for the TIFF source
  // below they are masked off and only the flags count.
  EXPECT_EQ(f[6], ORVA_GREY | ORVA_1X1);
  EXPECT_EQ(f[20], 8);
  ASSERT_EQ(CompressTifFile("grey.tif", "tif.orv", ORVA, 50, 1), SUCCESS);
  f = orva_test::ReadFile("tif.orv");
  EXPECT_EQ(f[5], 0);
  EXPECT_EQ(f[6] & 0xF0, ORVA_GREY | ORVA_1X1);
  EXPECT_EQ(f[21], 0x20);  // TIFF rows are fed top row first
  ASSERT_EQ(CompressTifFile("grey.tif", "grey.tif.jtf", ORVA1JTIF, 50, 0), SUCCESS);
  // The 16-bit word at offset 8 is the number of directory entries.
  EXPECT_EQ(Le16(orva_test::ReadFile("grey.tif.jtf"), 8), 21);
}

}  // namespace
