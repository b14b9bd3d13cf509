// GetFileInfo: files of every format written by the library's savers, hand-made headers of the
// formats it has no saver for (ORVA, JFIF, JTIF), the order of the tests, and files that are
// empty, missing, unknown or shorter than a header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/status.h"
#include "formats/bmp.h"
#include "formats/file_info.h"
#include "formats/gif.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "tests/formats/tiff/tiff_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

FileInfo Info(const std::string& name, int16_t expected = SUCCESS) {
  FileInfo info{};
  EXPECT_EQ(GetFileInfo(name.c_str(), &info), expected) << name;
  return info;
}

TEST(FileInfo, FilesOfTheLibrarysSavers) {
  BitMap b{};
  orva_test::MakeBitMap(&b, orva_test::Kind::Conventional, 37, 21, 24);
  struct Case {
    const char* name;
    int format;
    int bits;
  };
  ASSERT_EQ(SaveTga("a.tga", &b, 24), SUCCESS);
  ASSERT_EQ(SavePcx("a.pcx", &b, 8), SUCCESS);
  ASSERT_EQ(SaveGif("a.gif", &b, 8), SUCCESS);
  ASSERT_EQ(SaveTif("a.tif", &b, 24), SUCCESS);
  ASSERT_EQ(SaveBmp("w.bmp", &b, 8, 1), SUCCESS);
  ASSERT_EQ(SaveBmp("o.bmp", &b, 4, 2), SUCCESS);
  const Case cases[] = {{"a.tga", 4, 24}, {"a.pcx", 1, 8}, {"a.gif", 2, 8},
                        {"a.tif", 3, 24}, {"w.bmp", 6, 8}, {"o.bmp", 6, 4}};
  for (const Case& c : cases) {
    FileInfo info = Info(c.name);
    EXPECT_EQ(info.Format, c.format) << c.name;
    EXPECT_EQ(info.Width, 37) << c.name;
    EXPECT_EQ(info.Height, 21) << c.name;
    EXPECT_EQ(info.BitsPerPixel, c.bits) << c.name;
    EXPECT_EQ(info.FileSize, orva_test::ReadFile(c.name).size()) << c.name;
  }
  FreeBitMap(&b);
}

Bytes Jpeg(uint16_t width, uint16_t height, uint8_t components, uint8_t sof = 0xC0) {
  Bytes j = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  Bytes dqt = {0xFF, 0xDB, 0, 67, 0};
  dqt.resize(dqt.size() + 64, 1);
  j.insert(j.end(), dqt.begin(), dqt.end());
  Bytes frame = {0xFF,
                 sof,
                 0,
                 static_cast<uint8_t>(8 + 3 * components),
                 8,
                 static_cast<uint8_t>(height >> 8),
                 static_cast<uint8_t>(height),
                 static_cast<uint8_t>(width >> 8),
                 static_cast<uint8_t>(width),
                 components};
  for (uint8_t c = 0; c < components; ++c) {
    frame.insert(frame.end(), {static_cast<uint8_t>(c + 1), 0x11, 0});
  }
  j.insert(j.end(), frame.begin(), frame.end());
  Bytes scan = {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0x12, 0x34, 0xFF, 0xD9};
  j.insert(j.end(), scan.begin(), scan.end());
  return j;
}

TEST(FileInfo, CompressedFormats) {
  orva_test::WriteFile("a.jpg", Jpeg(640, 480, 3));
  FileInfo info = Info("a.jpg");
  EXPECT_EQ(info.Format, 10);
  EXPECT_EQ(info.Width, 640);
  EXPECT_EQ(info.Height, 480);
  EXPECT_EQ(info.BitsPerPixel, 24);
  EXPECT_EQ(JpegComponentCount(), 3);

  // Up to 997 bytes of something else before the stream.
  Bytes prefixed(997, 0x20);
  Bytes grey = Jpeg(17, 5, 1);
  prefixed.insert(prefixed.end(), grey.begin(), grey.end());
  orva_test::WriteFile("p.jpg", prefixed);
  info = Info("p.jpg");
  EXPECT_EQ(info.Format, 10);
  EXPECT_EQ(info.Width, 17);
  EXPECT_EQ(JpegComponentCount(), 1);

  // A progressive frame (SOF2) is no baseline frame: JFIF with size 0.
  orva_test::WriteFile("g.jpg", Jpeg(64, 64, 3, 0xC2));
  info = Info("g.jpg");
  EXPECT_EQ(info.Format, 10);
  EXPECT_EQ(info.Width, 0);
  EXPECT_EQ(info.Height, 0);

  // ORVA: size at 16 and 18, doubled height with bit 7 of byte 6, 8 bits with bit 6.
  Bytes orva(32, 0);
  std::copy_n("ORVA", 4, orva.begin());
  orva[6] = 0xC0;
  orva[16] = 100;
  orva[18] = 30;
  orva_test::WriteFile("a.orv", orva);
  info = Info("a.orv");
  EXPECT_EQ(info.Format, 5);
  EXPECT_EQ(info.Width, 100);
  EXPECT_EQ(info.Height, 60);
  EXPECT_EQ(info.BitsPerPixel, 8);

  // TIFF with JPEG compression is JTIF; with CCITT T.4 (3) it is nothing known.
  tiff_fixture::TiffFile t;
  t.fields = {{256, 3, {50}}, {257, 3, {40}}, {258, 3, {8, 8, 8}}, {277, 3, {3}}, {259, 3, {6}}};
  t.strips = {Bytes(10, 0)};
  orva_test::WriteFile("j.tif", t.Build());
  info = Info("j.tif");
  EXPECT_EQ(info.Format, 11);
  EXPECT_EQ(info.Width, 50);
  EXPECT_EQ(info.BitsPerPixel, 24);
  t.fields.back() = {259, 3, {3}};
  orva_test::WriteFile("f.tif", t.Build());
  Info("f.tif", ERR_FORMAT);
}

TEST(FileInfo, OrderAndEdgeCases) {
  // A TGA-like header 4001 pixels wide is tried as the other formats (here a PCX: byte 0 is 10).
  Bytes tga(200, 0);
  tga[0] = 10;
  tga[1] = 5;  // colour-map type 5: not TGA either way
  tga[2] = 2;
  tga[3] = 8;
  tga[8] = 9;   // PCX X max 9
  tga[10] = 4;  // Y max 4
  tga[65] = 1;
  orva_test::WriteFile("x.pcx", tga);
  FileInfo info = Info("x.pcx");
  EXPECT_EQ(info.Format, 1);
  EXPECT_EQ(info.Width, 10);
  EXPECT_EQ(info.Height, 5);

  Bytes wide(18 + 30, 0);
  wide[2] = 2;
  wide[12] = 32768 & 0xFF;  // wider than a BitMap can be: not taken for a TGA file
  wide[13] = 32768 >> 8;
  wide[14] = 10;
  wide[16] = 24;
  orva_test::WriteFile("w.tga", wide);
  Info("w.tga", ERR_FORMAT);
  wide[12] = 6000 & 0xFF;  // a photograph of today
  wide[13] = 6000 >> 8;
  orva_test::WriteFile("w.tga", wide);
  EXPECT_EQ(Info("w.tga").Width, 6000);
  wide[8] = 2001 & 0xFF;  // an implausible origin
  wide[9] = 2001 >> 8;
  orva_test::WriteFile("w.tga", wide);
  Info("w.tga", ERR_FORMAT);

  // OS/2 BMP (12-byte info header): 16-bit width and height.
  Bytes os2 = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 7, 0, 3, 0, 1, 0, 24, 0};
  os2.resize(40, 0);
  orva_test::WriteFile("o.bmp", os2);
  info = Info("o.bmp");
  EXPECT_EQ(info.Format, 6);
  EXPECT_EQ(info.Width, 7);
  EXPECT_EQ(info.Height, 3);
  EXPECT_EQ(info.BitsPerPixel, 24);

  // A GIF whose image follows extensions reports the image's size, not the screen's.
  Bytes gif = {'G', 'I', 'F', '8',  '9', 'a', 100, 0, 100, 0, 0x00, 0, 0, '!', 0xF9, 4, 0, 0, 0,
               0,   0,   '!', 0xFE, 2,   'h', 'i', 0, ',', 0, 0,    0, 0, 12,  0,    8, 0, 0};
  orva_test::WriteFile("e.gif", gif);
  info = Info("e.gif");
  EXPECT_EQ(info.Format, 2);
  EXPECT_EQ(info.Width, 12);
  EXPECT_EQ(info.Height, 8);
  EXPECT_EQ(info.BitsPerPixel, 1);

  orva_test::WriteFile("empty", {});
  Info("empty", ERR_READ);
  Info("missing", ERR_OPEN);
  orva_test::WriteFile("text", Bytes(500, 'z'));
  Info("text", ERR_FORMAT);
  // Files shorter than the headers: judged on what they hold, never on stale bytes.
  for (Bytes shortFile :
       {Bytes{'B', 'M'}, Bytes{10, 5, 1, 8}, Bytes{'G', 'I', 'F'}, Bytes{'I', 'I', 42, 0},
        Bytes{'O', 'R', 'V', 'A'}, Bytes{0xFF, 0xD8, 0xFF}}) {
    orva_test::WriteFile("short", shortFile);
    Info("short", ERR_FORMAT);
  }
  FileInfo none{};
  EXPECT_EQ(GetFileInfo(nullptr, &none), ERR_OPEN);
}

}  // namespace
