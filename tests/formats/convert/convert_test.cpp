// ConvertFile: every source format to every target format with pixels compared through their
// palettes, resizing, the depth reduction of a true-colour source, and the refused codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/status.h"
#include "formats/bmp.h"
#include "formats/convert.h"
#include "formats/file_info.h"
#include "formats/gif.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "tests/support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An 8-bit image with a distinct colour per index, asymmetric in both directions.
void MakeImage(BitMap* b, int16_t w, int16_t h, int16_t bits) {
  orva_test::MakeBitMap(b, orva_test::Kind::Conventional, w, h, bits);
  b->Orientation = 2;
  b->FileFormat = 4;
  // Red equals the index, which alone keeps all 256 colours distinct, so a pixel compared by
  // colour also tells which index it came from.
  for (int i = 0; i < 256; ++i) {
    b->Palette[3 * i] = static_cast<uint8_t>(i);
    b->Palette[3 * i + 1] = static_cast<uint8_t>(255 - i);
    b->Palette[3 * i + 2] = static_cast<uint8_t>(i * 7);
  }
  Bytes row(b->BytesPerLine);
  for (int y = 0; y < h; ++y) {
    // The steps differ along x and y, so a flipped or transposed picture does not match. For y = 2
    // and i = 4 the value is 20 + 34 + 8 % 3 = 56.
    for (size_t i = 0; i < row.size(); ++i)
      row[i] = static_cast<uint8_t>(i * 5 + y * 17 + (y * i) % 3);
    PutBitMapRow(b, row.data(), static_cast<int16_t>(y), b->BytesPerLine);
  }
}

// The picture as red, green, blue, top row first.
Bytes Picture(BitMap* b) {
  Bytes out;
  Bytes row(b->BytesPerLine);
  for (int i = 0; i < b->Height; ++i) {
    // Orientations 2 and 3 store the top row first. For the others the rows are read from the last
    // one up.
    int y = (b->Orientation == 2 || b->Orientation == 3) ? i : b->Height - 1 - i;
    GetBitMapRow(b, row.data(), static_cast<int16_t>(y), b->BytesPerLine);
    for (int x = 0; x < b->Width; ++x) {
      const uint8_t* c;
      uint8_t rgb[3];
      // Only 8-bit pixels go through the palette. Any other depth is read as whole bytes per
      // component, so this helper suits 8, 24 and 32 bits.
      if (b->BitsPerPixel == 8) {
        c = b->Palette + 3 * row[x];
      } else {
        const uint8_t* p = row.data() + x * (b->BitsPerPixel / 8);
        rgb[0] = b->BgrOrder ? p[2] : p[0];
        rgb[1] = p[1];
        rgb[2] = b->BgrOrder ? p[0] : p[2];
        c = rgb;
      }
      out.insert(out.end(), c, c + 3);
    }
  }
  return out;
}

// Takes the same format codes as ConvertFile and always saves at 8 bits. A code without its own
// case, such as 6, becomes a Windows BMP.
int16_t Save(int16_t format, const char* name, BitMap* b) {
  switch (format) {
    case 1:
      return SavePcx(name, b, 8);
    case 2:
      return SaveGif(name, b, 8);
    case 3:
      return SaveTif(name, b, 8);
    case 4:
      return SaveTga(name, b, 8);
    default:
      return SaveBmp(name, b, 8, 1);
  }
}

// Picks the loader by the format that GetFileInfo finds, not by what the caller expects, so a file
// written in the wrong format fails here. If out is given, the caller owns the loaded BitMap and
// must free it.
Bytes LoadPicture(const char* name, BitMap* out = nullptr) {
  FileInfo info{};
  EXPECT_EQ(GetFileInfo(name, &info), SUCCESS) << name;
  BitMap b{};
  // Stays in place when the format found has no loader below, so the check after the switch
  // reports it.
  int16_t status = ERR_FORMAT;
  switch (info.Format) {
    case 1:
      status = LoadPcx(name, &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0);
      break;
    case 2:
      status = LoadGif(name, &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0);
      break;
    case 3:
      status = LoadTif(name, &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0);
      break;
    case 4:
      status = LoadTga(name, &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0);
      break;
    case 6:
      status = LoadBmp(name, &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0);
      break;
  }
  EXPECT_EQ(status, SUCCESS) << name;
  Bytes picture = Picture(&b);
  if (out != nullptr) {
    *out = b;
  } else {
    FreeBitMap(&b);
  }
  return picture;
}

TEST(ConvertFile, EveryPairKeepsThePixels) {
  BitMap image{};
  MakeImage(&image, 29, 13, 8);
  Bytes expected = Picture(&image);
  const int16_t sources[] = {1, 2, 3, 4, 6};
  // Code 14 is the OS/2 kind of BMP. LoadPicture has no case for it, so such a file must be
  // recognised as format 6 when it is read back.
  const int16_t targets[] = {1, 2, 3, 4, 6, 14};
  for (int16_t in : sources) {
    std::string source = "source" + std::to_string(in);
    ASSERT_EQ(Save(in, source.c_str(), &image), SUCCESS) << in;
    for (int16_t out : targets) {
      // The names have no extension, so neither the conversion nor the detection can depend on
      // one.
      std::string target = "target" + std::to_string(in) + "_" + std::to_string(out);
      ASSERT_EQ(ConvertFile(source.c_str(), in, target.c_str(), out, 0, 0, 8), SUCCESS)
          << in << " -> " << out;
      EXPECT_EQ(LoadPicture(target.c_str()), expected) << in << " -> " << out;
      if (out == 14) {
        Bytes f = orva_test::ReadFile(target);
        // Byte 14 is the low byte of the information header's size, just after the 14-byte file
        // header.
        EXPECT_EQ(f[14], 12) << "OS/2 info header";
      }
      if (out == 6) {
        EXPECT_EQ(orva_test::ReadFile(target)[14], 40) << "Windows info header";
      }
    }
  }
  FreeBitMap(&image);
}

TEST(ConvertFile, ResizesOnlyWithBothSizes) {
  BitMap image{};
  MakeImage(&image, 20, 10, 8);
  ASSERT_EQ(SaveTga("in.tga", &image, 8), SUCCESS);
  ASSERT_EQ(ConvertFile("in.tga", 4, "big.gif", 2, 40, 30, 8), SUCCESS);
  FileInfo info{};
  ASSERT_EQ(GetFileInfo("big.gif", &info), SUCCESS);
  EXPECT_EQ(info.Width, 40);
  EXPECT_EQ(info.Height, 30);
  // One size of 0 switches resizing off altogether: the height of 30 is ignored without an error,
  // and the picture stays 20 x 10.
  ASSERT_EQ(ConvertFile("in.tga", 4, "same.gif", 2, 0, 30, 8), SUCCESS);
  ASSERT_EQ(GetFileInfo("same.gif", &info), SUCCESS);
  EXPECT_EQ(info.Width, 20);
  EXPECT_EQ(info.Height, 10);
  FreeBitMap(&image);
}

TEST(ConvertFile, TrueColourToGifIsReduced) {
  BitMap image{};
  orva_test::MakeBitMap(&image, orva_test::Kind::Conventional, 16, 16, 24);
  Bytes row(image.BytesPerLine);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Steps of 16 in both directions give 16 * 16 = 256 different colours, as many as a GIF
      // palette can hold. The low 3 bits of each component are 0, so 5 bits lose nothing.
      row[3 * x] = static_cast<uint8_t>(x * 16);
      row[3 * x + 1] = static_cast<uint8_t>(y * 16);
      row[3 * x + 2] = 128;
    }
    PutBitMapRow(&image, row.data(), static_cast<int16_t>(y), image.BytesPerLine);
  }
  ASSERT_EQ(SaveTga("deep.tga", &image, 24), SUCCESS);
  Bytes before = orva_test::ReadFile("deep.tga");
  ASSERT_EQ(ConvertFile("deep.tga", 4, "deep.gif", 2, 0, 0, 8), SUCCESS);
  // The reduction to 8 bits must not write back into the source file.
  EXPECT_EQ(orva_test::ReadFile("deep.tga"), before);
  BitMap loaded{};
  LoadPicture("deep.gif", &loaded);
  EXPECT_EQ(loaded.BitsPerPixel, 8);
  FreeBitMap(&loaded);
  // 256 distinct colours of 5-bit components map to themselves: the picture survives to 3 bits.
  Bytes a = LoadPicture("deep.tga"), b = LoadPicture("deep.gif");
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i)
    EXPECT_NEAR(a[i], b[i], 8) << i;
  FreeBitMap(&image);
}

TEST(ConvertFile, RefusedCodesAndFailures) {
  for (int16_t in : {5, 10, 11, 0, 7}) {
    // The file does not exist, yet the result is not ERR_OPEN: the source code is checked before
    // the file is opened. The same name with code 4 below does reach the open.
    EXPECT_EQ(ConvertFile("does-not-exist", in, "o", 1, 0, 0, 8), ERR_ARGUMENT) << in;
  }
  EXPECT_EQ(ConvertFile("does-not-exist", 4, "o", 1, 0, 0, 8), ERR_OPEN);
  BitMap image{};
  MakeImage(&image, 8, 8, 8);
  ASSERT_EQ(SaveTga("in.tga", &image, 8), SUCCESS);
  EXPECT_EQ(ConvertFile("in.tga", 4, "o", 5, 0, 0, 8), ERR_ARGUMENT);
  EXPECT_EQ(ConvertFile("in.tga", 4, "o.gif", 2, 0, 0, 4), ERR_ARGUMENT);  // the saver's check
  // The source format is taken from the argument and not detected, so a TGA file announced as a
  // GIF goes to the GIF loader and is refused there.
  EXPECT_EQ(ConvertFile("in.tga", 2, "o.gif", 2, 0, 0, 8), ERR_FORMAT);    // not a GIF
  FreeBitMap(&image);
}

}  // namespace
