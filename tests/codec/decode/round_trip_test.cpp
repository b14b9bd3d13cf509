// Files written by the compressor, in all seven formats, colour and grey, decoded into every
// sink that needs no saver of its own.
#include <gtest/gtest.h>

#include <string>

#include "codec/compress.h"
#include "codec/decompress.h"
#include "core/bitmap.h"
#include "core/status.h"
#include "tests/codec/decode/decode_fixtures.h"

namespace {

using decode_test::Image;

// A 24-bit BitMap (blue, green, red; row 0 the top) holding `im`.
void MakeColourBitMap(const Image& im, BitMap* b) {
  orva_test::MakeBitMap(b, orva_test::Kind::Conventional, static_cast<int16_t>(im.Width),
                        static_cast<int16_t>(im.Height), 24);
  // These two fields must agree with the loop below, which stores blue first and writes the
  // picture's top row as row 0.
  b->BgrOrder = 1;
  b->Orientation = 2;
  // Sized by BytesPerLine, the count handed to PutBitMapRow, so bytes beyond the last pixel stay
  // zero.
  std::vector<uint8_t> row(b->BytesPerLine);
  for (int y = 0; y < im.Height; ++y) {
    for (int x = 0; x < im.Width; ++x) {
      const uint8_t* p = im.At(x, y);
      // Image keeps red first, so the outer bytes swap: a pixel (10, 20, 30) is stored as 30, 20,
      // 10.
      row[x * 3] = p[2];
      row[x * 3 + 1] = p[1];
      row[x * 3 + 2] = p[0];
    }
    PutBitMapRow(b, row.data(), static_cast<int16_t>(y), b->BytesPerLine);
  }
}

// Stores the green byte of each pixel as its grey level. The palette is an identity ramp, so index
// 200 shows as (200, 200, 200).
void MakeGreyBitMap(const Image& im, BitMap* b) {
  orva_test::MakeBitMap(b, orva_test::Kind::Conventional, static_cast<int16_t>(im.Width),
                        static_cast<int16_t>(im.Height), 8);
  for (int i = 0; i < 256; ++i)
    b->Palette[3 * i] = b->Palette[3 * i + 1] = b->Palette[3 * i + 2] = static_cast<uint8_t>(i);
  b->Flags |= BITMAP_GREY;
  b->Orientation = 2;
  std::vector<uint8_t> row(b->BytesPerLine);
  for (int y = 0; y < im.Height; ++y) {
    for (int x = 0; x < im.Width; ++x)
      row[x] = im.At(x, y)[1];
    PutBitMapRow(b, row.data(), static_cast<int16_t>(y), b->BytesPerLine);
  }
}

// The picture a grey case should decode to. It must pick the same channel as MakeGreyBitMap: (10,
// 200, 30) becomes (200, 200, 200).
Image GreyOf(const Image& im) {
  Image g = im;
  for (size_t i = 0; i < g.Rgb.size(); i += 3)
    g.Rgb[i] = g.Rgb[i + 2] = g.Rgb[i + 1];
  return g;
}

// Format goes to the compressor; Grey chooses both the source BitMap and the expected picture.
struct FormatCase {
  int16_t Format;
  bool Grey;
};

class RoundTrip : public testing::TestWithParam<FormatCase> {};

// Compresses the picture once, then decodes that file to three TGA depths and a BitMap. Coding is
// lossy, so the results are held to a minimum PSNR instead of compared byte for byte.
TEST_P(RoundTrip, DecodesCloseToTheOriginal) {
  const FormatCase c = GetParam();
  // Neither side is a multiple of 8 (53 = 6 x 8 + 5, 37 = 4 x 8 + 5), so partly filled blocks at
  // the right and bottom edges are covered too.
  const Image picture = decode_test::MakePicture(53, 37);
  const Image expected = c.Grey ? GreyOf(picture) : picture;
  BitMap source{};
  if (c.Grey) {
    MakeGreyBitMap(picture, &source);
  } else {
    MakeColourBitMap(picture, &source);
  }
  ASSERT_EQ(CompressBitMap(&source, "image.cmp", c.Format, 30, 0), SUCCESS);
  FreeBitMap(&source);

  for (int16_t code : {DECOMPRESS_TGA16, DECOMPRESS_TGA24, DECOMPRESS_TGA32}) {
    ASSERT_EQ(DecompressToTga("image.cmp", "out.tga", code), SUCCESS) << code;
    Image tga;
    std::vector<uint8_t> header;
    ASSERT_TRUE(decode_test::ReadTga("out.tga", &tga, &header));
    // Byte 16 of a TGA header is the pixel depth, so code 1 must give 16 bits and code 3 must give
    // 32.
    EXPECT_EQ(header[16], 8 * (code + 1));
    // 4:2:0 chroma replicated over sharp colour edges keeps the PSNR modest.
    const double minimum = code == DECOMPRESS_TGA16 ? 24 : 25;
    // Five bits a channel lose the low three, hence the lower limit for 16-bit output.
    EXPECT_GT(decode_test::Compare(tga, expected).Psnr, minimum) << "TGA code " << code;
  }

  BitMap decoded{};
  ASSERT_EQ(DecompressToBitMap("image.cmp", &decoded, DECOMPRESS_TYPE_PALETTE), SUCCESS);
  EXPECT_EQ(decoded.BitsPerPixel, c.Grey ? 8 : 24);
  if (c.Grey) {
    EXPECT_TRUE(decoded.Flags & BITMAP_GREY);
    for (int i = 0; i < 256; ++i)
      ASSERT_EQ(decoded.Palette[3 * i + 1], i);
  }
  // Copies the pixels out, so the BitMap can be freed before the comparison.
  Image fromBitMap = decode_test::FromBitMap(&decoded);
  FreeBitMap(&decoded);
  EXPECT_GT(decode_test::Compare(fromBitMap, expected).Psnr, 25);
}

// Test names must be unique and hold only letters, digits and underscores; {3, true} becomes
// format3_grey.
std::string FormatName(const testing::TestParamInfo<FormatCase>& info) {
  return "format" + std::to_string(info.param.Format) + (info.param.Grey ? "_grey" : "_colour");
}

INSTANTIATE_TEST_SUITE_P(AllFormats, RoundTrip,
                         testing::Values(FormatCase{0, false}, FormatCase{1, false},
                                         FormatCase{2, false}, FormatCase{3, false},
                                         FormatCase{4, false}, FormatCase{5, false},
                                         FormatCase{6, false}, FormatCase{0, true},
                                         FormatCase{1, true}, FormatCase{2, true},
                                         FormatCase{3, true}, FormatCase{4, true},
                                         FormatCase{5, true}, FormatCase{6, true}),
                         FormatName);

}  // namespace
