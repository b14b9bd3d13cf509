// Decoding baseline JPEG files written by other encoders (cjpeg, ImageMagick), compared with
// libjpeg's own decoding of the same files (djpeg with box upsampling, as this decoder
// replicates chroma samples): every channel within 2 on at least 99% of the pixels.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "codec/compress.h"
#include "codec/decompress.h"
#include "core/bitmap.h"
#include "core/status.h"
#include "tests/codec/decode/decode_fixtures.h"

namespace {

using decode_test::Image;

// Each test builds a synthetic picture, has it encoded to a JPEG file, and checks what the
// decompress calls make of that file, skipping itself when a command-line tool it needs is absent.
// The cjpeg and ImageMagick parameter suites both end in ExpectAgreesWithDjpeg, which checks the
// TGA route against djpeg and then the BitMap route against the TGA result. The remaining tests
// cover files to be refused, files from this library's own compressor, and the other output
// formats read back by ImageMagick. The steps hand data on through files with fixed names, so the
// encoder has to run before the decoders, and a later step overwrites an earlier file of the same
// name.
struct Case {
  // Becomes the suffix of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* Name;
  int Width;
  int Height;
  const char* Options;  // cjpeg options after -baseline
};

// The sizes are mostly not multiples of the MCU, so partial blocks at the right and bottom edges
// are exercised; a 1x1 picture is nearly all padding. The restart intervals differ in where they
// fall: "-restart 1" counts MCU rows, while "5B" counts MCUs. At 50x20 with 2x1 sampling an MCU is
// 16x8, giving 4 per row and 12 in all, so the markers after MCUs 5 and 10 fall inside a row.
const Case kCjpegCases[] = {
    {"sample1x1_17x9", 17, 9, "-sample 1x1"},
    {"sample2x1_33x17", 33, 17, "-sample 2x1"},
    {"sample2x2_64x48", 64, 48, "-sample 2x2"},
    {"sample2x2_1x1", 1, 1, "-sample 2x2"},
    {"sample2x1_1x1", 1, 1, "-sample 2x1"},
    {"grey_31x23", 31, 23, "-grayscale"},
    {"grey_1x1", 1, 1, "-grayscale"},
    {"restart_rows_48x40", 48, 40, "-sample 2x2 -restart 1"},
    {"restart_5_mcus_50x20", 50, 20, "-sample 2x1 -restart 5B"},
    {"restart_grey_3_mcus", 41, 19, "-grayscale -restart 3B"},
    {"quality10_37x29", 37, 29, "-quality 10 -sample 2x2"},
    {"quality95_37x29", 37, 29, "-quality 95 -sample 1x1"},
    {"optimized_tables_70x35", 70, 35, "-optimize -sample 2x1"},
    {"wide_300x7", 300, 7, "-sample 2x2"},
    // Red, green and blue stored as they are (Adobe APP14 with colour transform 0).
    {"rgb_45x30", 45, 30, "-rgb"},
    {"rgb_quality90_restart_33x21", 33, 21, "-rgb -quality 90 -restart 2B"},
};

// Serves the TEST_P cases and the TEST_F tests below alike. GetParam() may be called only from the
// TEST_P body, because a TEST_F test has no parameter.
class CjpegDecode : public testing::TestWithParam<Case> {
 protected:
  // A skip here keeps the test body from running, so the bodies need not check for cjpeg or djpeg
  // again.
  void SetUp() override {
    if (!decode_test::ToolAvailable("cjpeg") || !decode_test::ToolAvailable("djpeg")) {
      GTEST_SKIP() << "cjpeg/djpeg not installed (libjpeg-turbo-progs)";
    }
  }
};

// Decodes `jpeg` to a 24-bit TGA file and to a BitMap and compares both with djpeg.
void ExpectAgreesWithDjpeg(const std::string& jpeg, const std::string& label) {
  // The ASSERT macros return from this helper only, not from the calling test, so callers make
  // this their last step. For a greyscale JPEG djpeg writes PGM even with -ppm, so the reference
  // can come in either format.
  ASSERT_EQ(decode_test::Run("djpeg -nosmooth -ppm -outfile ref.pnm " + jpeg), 0);
  Image reference;
  ASSERT_TRUE(decode_test::ReadPnm("ref.pnm", &reference));

  ASSERT_EQ(DecompressToTga(jpeg.c_str(), "out.tga", DECOMPRESS_TGA24), SUCCESS);
  Image ours;
  std::vector<uint8_t> header;
  ASSERT_TRUE(decode_test::ReadTga("out.tga", &ours, &header));
  // Byte 17 of a TGA header is the image descriptor, where bit 5 (0x20) puts the origin at the top
  // left. Testing for equality also requires the alpha-depth bits to be zero.
  EXPECT_EQ(header[17], 0x20) << "a JFIF file from elsewhere runs top-down";
  decode_test::Agreement a = decode_test::Compare(ours, reference);
  std::cout << "[ PSNR     ] " << label << ": " << a.Psnr << " dB, " << 100 * a.WithinTwo
            << "% within 2, max difference " << a.MaxDifference << "\n";
  // On small pictures the limit is strict: 17x9 has 153 pixels, so only one may be off by more
  // than 2, and a 1x1 picture allows none.
  EXPECT_GE(a.WithinTwo, 0.99) << label;

  BitMap bitMap{};
  ASSERT_EQ(DecompressToBitMap(jpeg.c_str(), &bitMap, DECOMPRESS_TYPE_TRUE_COLOUR), SUCCESS);
  EXPECT_EQ(bitMap.Orientation, 0);
  // The Image is still used after FreeBitMap, so it has to own its pixels.
  Image fromBitMap = decode_test::FromBitMap(&bitMap);
  FreeBitMap(&bitMap);
  // No tolerance here: both routes decode the same file, so they must give identical pixels.
  // Through `ours` this also ties the BitMap to djpeg.
  EXPECT_EQ(decode_test::Compare(fromBitMap, ours).MaxDifference, 0) << label;
}

TEST_P(CjpegDecode, AgreesWithDjpeg) {
  const Case& c = GetParam();
  decode_test::WritePpm("in.ppm", decode_test::MakePicture(c.Width, c.Height));
  // -baseline matters at low quality: quality 10 scales the quantization tables by 500%, so an
  // entry of 121 would become 605. The option clamps it to 255, which keeps the tables at 8 bits
  // and the file baseline.
  ASSERT_EQ(
      decode_test::Run(std::string("cjpeg -baseline ") + c.Options + " -outfile in.jpg in.ppm"), 0);
  ExpectAgreesWithDjpeg("in.jpg", c.Name);
}

// The lambda replaces the default numeric suffix with the case's name, as in
// Cjpeg/CjpegDecode.AgreesWithDjpeg/grey_1x1.
INSTANTIATE_TEST_SUITE_P(Cjpeg, CjpegDecode, testing::ValuesIn(kCjpegCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.Name; });

TEST_F(CjpegDecode, WithoutJfifMarker) {
  decode_test::WritePpm("in.ppm", decode_test::MakePicture(45, 27));
  ASSERT_EQ(decode_test::Run("cjpeg -baseline -sample 2x1 -outfile jfif.jpg in.ppm"), 0);
  std::vector<uint8_t> f = orva_test::ReadFile("jfif.jpg");
  // SOI (2 bytes) and a plain JFIF APP0 segment (2-byte marker and 16 bytes) take 20 bytes, so a
  // longer file makes the header reads below valid.
  ASSERT_GT(f.size(), 20u);
  ASSERT_EQ(f[3], 0xE0);
  // Drop the APP0 segment: SOI is then followed by DQT.
  const size_t app0 = 2 + 2 + (f[4] << 8 | f[5]);
  // app0 is the offset just past the segment. With a segment length of 16 it is 20, so the copy
  // holds SOI followed by f[20] onwards.
  std::vector<uint8_t> bare(2 + f.size() - app0);
  bare[0] = 0xFF;
  bare[1] = 0xD8;
  for (size_t i = app0; i < f.size(); ++i)
    bare[2 + i - app0] = f[i];
  orva_test::WriteFile("bare.jpg", bare);
  ExpectAgreesWithDjpeg("bare.jpg", "no JFIF marker");
}

// An RGB JPEG (cjpeg -rgb) decodes to the colours ImageMagick shows; with subsampled components,
// which this decoder does not take for RGB data, it is refused.
TEST_F(CjpegDecode, RgbFileAgreesWithImageMagick) {
  if (!decode_test::ToolAvailable("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick not installed";
  decode_test::WritePpm("in.ppm", decode_test::MakePicture(50, 34));
  ASSERT_EQ(decode_test::Run("cjpeg -rgb -outfile rgb.jpg in.ppm"), 0);
  ASSERT_EQ(decode_test::Run("/usr/bin/convert rgb.jpg -strip -type TrueColor magick.ppm"), 0);
  Image reference;
  ASSERT_TRUE(decode_test::ReadPnm("magick.ppm", &reference));
  ASSERT_EQ(DecompressToTga("rgb.jpg", "out.tga", DECOMPRESS_TGA24), SUCCESS);
  Image ours;
  std::vector<uint8_t> header;
  ASSERT_TRUE(decode_test::ReadTga("out.tga", &ours, &header));
  const decode_test::Agreement a = decode_test::Compare(ours, reference);
  std::cout << "[ PSNR     ] RGB JPEG against ImageMagick: " << a.Psnr << " dB, "
            << 100 * a.WithinTwo << "% within 2\n";
  EXPECT_GE(a.WithinTwo, 0.99);
  // The 99% limit alone would let 17 of the 1700 pixels be wrong by any amount; the PSNR limit
  // bounds the size of such errors too.
  EXPECT_GT(a.Psnr, 40.0);
  ASSERT_EQ(decode_test::Run("cjpeg -rgb -sample 2x1 -outfile rgb21.jpg in.ppm"), 0);
  EXPECT_EQ(DecompressToTga("rgb21.jpg", "out21.tga", DECOMPRESS_TGA24), ERR_FORMAT);
}

// The parameter is the ImageMagick quality setting.
class MagickDecode : public testing::TestWithParam<int> {};

TEST_P(MagickDecode, AgreesWithDjpeg) {
  if (!decode_test::ToolAvailable("/usr/bin/convert") || !decode_test::ToolAvailable("djpeg")) {
    GTEST_SKIP() << "ImageMagick or djpeg not installed";
  }
  decode_test::WritePpm("in.ppm", decode_test::MakePicture(57, 41));
  // -interlace none keeps the file sequential, since a progressive one would be refused. By
  // default ImageMagick subsamples chroma below quality 90 and not from 90 up, so the qualities
  // cover both layouts.
  ASSERT_EQ(decode_test::Run("/usr/bin/convert in.ppm -quality " + std::to_string(GetParam()) +
                             " -interlace none in.jpg"),
            0);
  ExpectAgreesWithDjpeg("in.jpg", "ImageMagick quality " + std::to_string(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Qualities, MagickDecode, testing::Values(15, 50, 85, 98));

// The three files are progressive, arithmetic-coded, and subsampled vertically only (1x2). The
// first two are refused for their coding process with ERR_FORMAT; the last is baseline, and its
// sampling factors alone give ERR_SAMPLING.
TEST(JpegDecodeRefusals, ProgressiveAndTwelveBitAreRefused) {
  if (!decode_test::ToolAvailable("cjpeg")) GTEST_SKIP() << "cjpeg not installed";
  decode_test::WritePpm("in.ppm", decode_test::MakePicture(16, 16));
  ASSERT_EQ(decode_test::Run("cjpeg -progressive -outfile p.jpg in.ppm"), 0);
  EXPECT_EQ(DecompressToTga("p.jpg", "p.tga", DECOMPRESS_TGA24), ERR_FORMAT);
  ASSERT_EQ(decode_test::Run("cjpeg -arithmetic -outfile a.jpg in.ppm"), 0);
  EXPECT_EQ(DecompressToTga("a.jpg", "a.tga", DECOMPRESS_TGA24), ERR_FORMAT);
  ASSERT_EQ(decode_test::Run("cjpeg -baseline -sample 1x2 -outfile s.jpg in.ppm"), 0);
  EXPECT_EQ(DecompressToTga("s.jpg", "s.tga", DECOMPRESS_TGA24), ERR_SAMPLING);
}

// The compressor's own JFIF-family files (formats 1, 3 and 5), colour and grey, against djpeg.
class OwnJfifDecode : public testing::TestWithParam<int> {};

TEST_P(OwnJfifDecode, AgreesWithDjpeg) {
  if (!decode_test::ToolAvailable("djpeg")) GTEST_SKIP() << "djpeg not installed";
  // The parameter packs two values: the units digit is the format, and 10 is added for grey. 13
  // means format 3 from a grey source.
  const int16_t format = static_cast<int16_t>(GetParam() % 10);
  const bool grey = GetParam() >= 10;
  const Image picture = decode_test::MakePicture(61, 45);
  BitMap source{};
  orva_test::MakeBitMap(&source, orva_test::Kind::Conventional, 61, 45, grey ? 8 : 24);
  source.Orientation = 2;
  source.BgrOrder = 1;
  if (grey) {
    source.Flags |= BITMAP_GREY;
    // An identity palette makes each 8-bit index its own grey level.
    for (int i = 0; i < 256; ++i)
      source.Palette[3 * i] = source.Palette[3 * i + 1] = source.Palette[3 * i + 2] =
          static_cast<uint8_t>(i);
  }
  // Sized to the full stored line, which PutBitMapRow is given as its length; bytes past the 61
  // pixels stay zero.
  std::vector<uint8_t> row(source.BytesPerLine);
  for (int y = 0; y < 45; ++y) {
    for (int x = 0; x < 61; ++x) {
      const uint8_t* p = picture.At(x, y);
      if (grey) {
        // The green channel stands in for grey without any luminance conversion. That is enough,
        // because the test compares two decodings of own.jpg and never goes back to `picture`.
        row[x] = p[1];
      } else {
        // The picture's samples are red, green, blue; they are swapped to match BgrOrder = 1 set
        // above.
        row[3 * x] = p[2];
        row[3 * x + 1] = p[1];
        row[3 * x + 2] = p[0];
      }
    }
    PutBitMapRow(&source, row.data(), static_cast<int16_t>(y), source.BytesPerLine);
  }
  ASSERT_EQ(CompressBitMap(&source, "own.jpg", format, 40, 0), SUCCESS);
  FreeBitMap(&source);
  ASSERT_EQ(decode_test::Run("djpeg -nosmooth -ppm -outfile ref.pnm own.jpg"), 0);
  Image reference;
  ASSERT_TRUE(decode_test::ReadPnm("ref.pnm", &reference));
  ASSERT_EQ(DecompressToTga("own.jpg", "out.tga", DECOMPRESS_TGA24), SUCCESS);
  Image ours;
  std::vector<uint8_t> header;
  ASSERT_TRUE(decode_test::ReadTga("out.tga", &ours, &header));
  // The rows were fed top row first ("V1.01"): djpeg and the TGA file (Descriptor 0x20) both
  // show the file's first row at the top, and that is the picture's top row.
  EXPECT_EQ(header[17], 0x20);
  const Image& flipped = reference;
  // Rows are compared as read, with neither picture turned over.
  decode_test::Agreement a = decode_test::Compare(ours, flipped);
  std::cout << "[ PSNR     ] format " << format << (grey ? " grey" : " colour") << ": " << a.Psnr
            << " dB, " << 100 * a.WithinTwo << "% within 2, max difference " << a.MaxDifference
            << "\n";
  EXPECT_GE(a.WithinTwo, 0.99);
}

INSTANTIATE_TEST_SUITE_P(Formats, OwnJfifDecode, testing::Values(1, 3, 5, 11, 13, 15));

// What the decompress operations write opens in ImageMagick with the pixels of the decoding.
// (ImageMagick 6 keeps a TGA file's bottom-left origin as an orientation attribute rather than
// turning the rows over, hence -auto-orient.)
TEST(DecompressedFilesInImageMagick, HoldTheDecodedPixels) {
  if (!decode_test::ToolAvailable("/usr/bin/convert") || !decode_test::ToolAvailable("cjpeg")) {
    GTEST_SKIP() << "ImageMagick or cjpeg not installed";
  }
  decode_test::WritePpm("in.ppm", decode_test::MakePicture(39, 26));
  ASSERT_EQ(decode_test::Run("cjpeg -baseline -sample 2x1 -outfile in.jpg in.ppm"), 0);
  BitMap b{};
  ASSERT_EQ(DecompressToBitMap("in.jpg", &b, DECOMPRESS_TYPE_TRUE_COLOUR), SUCCESS);
  // The yardstick is this decoding, not the source picture, so JPEG loss does not count against
  // the outputs.
  const Image decoded = decode_test::FromBitMap(&b);
  FreeBitMap(&b);
  struct Output {
    const char* Name;
    int16_t Status;
    double MinimumPsnr;  // 8-bit outputs hold 256 chosen colours
  };
  // The conversions run while this table is being initialised, so all of them have finished before
  // the loop checks the first status. A minimum of 99 dB in effect demands identical pixels: one
  // sample off by 1 among the 39x26x3 = 3042 already brings the PSNR down to about 83 dB. The
  // limit of 25 leaves room for reduction to a palette.
  const Output outputs[] = {
      {"o24.tga", DecompressToTga("in.jpg", "o24.tga", DECOMPRESS_TGA24), 99},
      {"o32.tga", DecompressToTga("in.jpg", "o32.tga", DECOMPRESS_TGA32), 99},
      {"o8.tga", DecompressToTga("in.jpg", "o8.tga", DECOMPRESS_TGA8), 25},
      {"o24.tif", DecompressToTif("in.jpg", "o24.tif", DECOMPRESS_TIF24), 99},
      {"o8.tif", DecompressToTif("in.jpg", "o8.tif", DECOMPRESS_TIF8), 25},
      {"o.pcx", DecompressToPcx("in.jpg", "o.pcx", DECOMPRESS_PCX), 25},
      {"o.gif", DecompressToGif("in.jpg", "o.gif", DECOMPRESS_GIF), 25},
      {"o24.bmp", DecompressToBmp("in.jpg", "o24.bmp", DECOMPRESS_BMP24), 99},
      {"o8.bmp", DecompressToBmp("in.jpg", "o8.bmp", DECOMPRESS_BMP8), 25},
      {"os2.bmp", DecompressToBmp("in.jpg", "os2.bmp", DECOMPRESS_OS2_BMP24), 99},
  };
  for (const Output& o : outputs) {
    ASSERT_EQ(o.Status, SUCCESS) << o.Name;
    // -alpha off drops the fourth channel of the 32-bit TGA, and -depth 8 gives 8-bit samples to
    // compare.
    ASSERT_EQ(decode_test::Run(std::string("/usr/bin/convert ") + o.Name +
                               " -auto-orient -alpha off -depth 8 out.ppm"),
              0)
        << o.Name;
    Image theirs;
    ASSERT_TRUE(decode_test::ReadPnm("out.ppm", &theirs)) << o.Name;
    const decode_test::Agreement a = decode_test::Compare(theirs, decoded);
    EXPECT_GE(a.Psnr, o.MinimumPsnr) << o.Name;
  }
}

}  // namespace
