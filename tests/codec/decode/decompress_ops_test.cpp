// The decoder driver and the decompress operations: identification, row order, grey and palette
// files, field files, the Escape key, clean-up on failure, the output codes and the file sinks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "codec/compress.h"
#include "codec/decode_driver.h"
#include "codec/decompress.h"
#include "core/bitmap.h"
#include "core/file_access.h"
#include "core/status.h"
#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/loader.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "platform/far_heap.h"
#include "platform/keyboard.h"
#include "tests/codec/decode/decode_fixtures.h"

namespace {

using decode_test::Image;

void FillBitMap(BitMap* b, const Image& im, bool grey) {
  orva_test::MakeBitMap(b, orva_test::Kind::Ems, static_cast<int16_t>(im.Width),
                        static_cast<int16_t>(im.Height), grey ? 8 : 24);
  b->BgrOrder = 1;
  b->Orientation = 2;
  if (grey) {
    b->Flags |= BITMAP_GREY;
    for (int i = 0; i < 256; ++i)
      b->Palette[3 * i] = b->Palette[3 * i + 1] = b->Palette[3 * i + 2] = static_cast<uint8_t>(i);
  }
  std::vector<uint8_t> row(b->BytesPerLine);
  for (int y = 0; y < im.Height; ++y) {
    for (int x = 0; x < im.Width; ++x) {
      if (grey) {
        row[x] = im.At(x, y)[1];
      } else {
        for (int c = 0; c < 3; ++c)
          row[3 * x + c] = im.At(x, y)[2 - c];
      }
    }
    PutBitMapRow(b, row.data(), static_cast<int16_t>(y), b->BytesPerLine);
  }
}

// Compresses a picture of the given size into `path`.
void Compress(const std::string& path, int16_t format, int width, int height, int16_t qfactor = 40,
              bool grey = false, int16_t savePalette = 0) {
  BitMap b{};
  FillBitMap(&b, decode_test::MakePicture(width, height), grey);
  ASSERT_EQ(CompressBitMap(&b, path.c_str(), format, qfactor, savePalette), SUCCESS);
  FreeBitMap(&b);
}

Image DecodeToImage(const std::string& path) {
  BitMap b{};
  EXPECT_EQ(DecompressToBitMap(path.c_str(), &b, DECOMPRESS_TYPE_TRUE_COLOUR), SUCCESS);
  Image im = decode_test::FromBitMap(&b);
  FreeBitMap(&b);
  return im;
}

TEST(PrepareDecompression, RefusesWhatIsNotCompressed) {
  EXPECT_EQ(PrepareDecompression("missing.jpg"), ERR_FORMAT);
  std::vector<uint8_t> noise(3000, 0x41);
  orva_test::WriteFile("noise.bin", noise);
  EXPECT_EQ(PrepareDecompression("noise.bin"), ERR_FORMAT);
  // FF D8 FF beyond the first 1000 bytes.
  noise[1200] = 0xFF;
  noise[1201] = 0xD8;
  noise[1202] = 0xFF;
  orva_test::WriteFile("late.jpg", noise);
  EXPECT_EQ(DecompressToTga("late.jpg", "out.tga", DECOMPRESS_TGA24), ERR_FORMAT);
  BitMap b{};
  EXPECT_EQ(DecompressToBitMap("noise.bin", &b, DECOMPRESS_TYPE_TRUE_COLOUR), ERR_FORMAT);
}

TEST(DecodeDriver, RowOrderFollowsTheFile) {
  Compress("own.jpg", JFIF, 20, 12);
  // This library's writer feeds a JFIF stream top row first ("V1.01"): the BitMap gets
  // Orientation 0 (its row 0 is the file's last row, the bottom of the picture).
  BitMap b{};
  ASSERT_EQ(DecompressToBitMap("own.jpg", &b, DECOMPRESS_TYPE_TRUE_COLOUR), SUCCESS);
  EXPECT_EQ(b.Orientation, 0);
  FreeBitMap(&b);
  // A file marked "V1.00" (first coded row at the bottom) gets Orientation 2.
  std::vector<uint8_t> old = orva_test::ReadFile("own.jpg");
  ASSERT_EQ(old[51], '1');
  old[51] = '0';
  orva_test::WriteFile("old.jpg", old);
  ASSERT_EQ(DecompressToBitMap("old.jpg", &b, DECOMPRESS_TYPE_TRUE_COLOUR), SUCCESS);
  EXPECT_EQ(b.Orientation, 2);
  EXPECT_EQ(b.BitsPerPixel, 24);
  EXPECT_EQ(b.BgrOrder, 1);
  FreeBitMap(&b);
  // Without the ORVA signature at offset 24 the file counts as written elsewhere: top-down.
  std::vector<uint8_t> f = orva_test::ReadFile("own.jpg");
  f[24] = 'X';
  orva_test::WriteFile("other.jpg", f);
  ASSERT_EQ(DecompressToBitMap("other.jpg", &b, DECOMPRESS_TYPE_TRUE_COLOUR), SUCCESS);
  EXPECT_EQ(b.Orientation, 0);
  FreeBitMap(&b);
  // 16-bit TGA of a top-down file: Descriptor 0x20, width x 2 bytes per row, bit 15 clear.
  ASSERT_EQ(DecompressToTga("other.jpg", "out.tga", DECOMPRESS_TGA16), SUCCESS);
  std::vector<uint8_t> tga = orva_test::ReadFile("out.tga");
  ASSERT_EQ(tga.size(), 18u + 20 * 12 * 2);
  EXPECT_EQ(tga[16], 16);
  EXPECT_EQ(tga[17], 0x20);
  for (size_t i = 19; i < tga.size(); i += 2)
    ASSERT_EQ(tga[i] & 0x80, 0);
}

TEST(DecodeDriver, GreyOrvaFilesGiveTheRampPalette) {
  Compress("grey.orv", ORVA, 33, 21, 40, true);
  std::vector<uint8_t> f = orva_test::ReadFile("grey.orv");
  ASSERT_EQ(f[6] & ORVA_GREY, ORVA_GREY);
  BitMap b{};
  ASSERT_EQ(DecompressToBitMap("grey.orv", &b, DECOMPRESS_TYPE_PALETTE), SUCCESS);
  EXPECT_EQ(b.BitsPerPixel, 8);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(b.Palette[3 * i], i);
    ASSERT_EQ(b.Palette[3 * i + 2], i);
  }
  FreeBitMap(&b);
}

TEST(DecodeDriver, OrvaPaletteFilesDecodeToTheirPalette) {
  Compress("pal.orv", ORVA, 40, 30, 40, false, 1);
  std::vector<uint8_t> f = orva_test::ReadFile("pal.orv");
  ASSERT_EQ(f[5], 1);
  BitMap b{};
  ASSERT_EQ(DecompressToBitMap("pal.orv", &b, DECOMPRESS_TYPE_PALETTE), SUCCESS);
  EXPECT_EQ(b.BitsPerPixel, 8);
  EXPECT_TRUE(std::equal(b.Palette, b.Palette + 768, f.begin() + 24));
  const Image mapped = decode_test::FromBitMap(&b);
  FreeBitMap(&b);
  // Asking for true colour ignores the palette.
  const Image full = DecodeToImage("pal.orv");
  EXPECT_GT(decode_test::Compare(mapped, full).Psnr, 22);
}

// Field files: both band layouts, strips of rows (130 pixels wide) and one block per row (4000
// pixels of 3 bytes: fewer than 8 rows fit a 65280-byte strip).
class FieldFiles : public testing::TestWithParam<int> {};

TEST_P(FieldFiles, AreDoubled) {
  const int width = GetParam();
  Compress("field.orv", ORVA, width, 129, 101);  // Qfactor above 100: field coding
  std::vector<uint8_t> f = orva_test::ReadFile("field.orv");
  ASSERT_EQ(f[6] & ORVA_FIELD, ORVA_FIELD);
  const int stored = f[18] | f[19] << 8;
  ASSERT_EQ(stored, 64);
  for (int16_t code : {DECOMPRESS_TGA16, DECOMPRESS_TGA24}) {
    ASSERT_EQ(DecompressToTga("field.orv", "field.tga", code), SUCCESS);
    std::vector<uint8_t> t = orva_test::ReadFile("field.tga");
    const size_t bpp = code == DECOMPRESS_TGA16 ? 2 : 3;
    const size_t row = width * bpp;
    ASSERT_EQ(t[14] | t[15] << 8, 2 * stored);
    ASSERT_EQ(t.size(), 18 + row * 2 * stored);
    auto at = [&](int r) { return t.begin() + 18 + static_cast<long>(r * row); };
    // The last two rows are equal; every odd row is the mean of its neighbours.
    EXPECT_TRUE(std::equal(at(2 * stored - 1), at(2 * stored), at(2 * stored - 2)));
    for (int r = 1; r + 1 < 2 * stored; r += 2) {
      for (size_t i = 0; i < row; i += bpp) {
        if (bpp == 3) {
          for (size_t k = 0; k < 3; ++k) {
            const long j = static_cast<long>(i + k);
            ASSERT_EQ(at(r)[j], (at(r - 1)[j] + at(r + 1)[j]) >> 1) << r;
          }
          continue;
        }
        const long j = static_cast<long>(i);
        const int a = at(r - 1)[j] | at(r - 1)[j + 1] << 8;
        const int b = at(r + 1)[j] | at(r + 1)[j + 1] << 8;
        const int m = at(r)[j] | at(r)[j + 1] << 8;
        for (int shift = 0; shift < 15; shift += 5) {
          ASSERT_EQ((m >> shift) & 31, (((a >> shift) & 31) + ((b >> shift) & 31)) >> 1) << r;
        }
        ASSERT_EQ(m & 0x8000, 0);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BandLayouts, FieldFiles, testing::Values(130, 4000));

TEST(DecodeDriver, EscapeAbortsAndFreesTheBitMap) {
  Compress("big.jpg", JFIF, 300, 200);
  SetEscapeAbort(1);
  PushCharacter('x');
  PushKey(0x011B);  // Esc
  BitMap b{};
  EXPECT_EQ(DecompressToBitMap("big.jpg", &b, DECOMPRESS_TYPE_TRUE_COLOUR), ERR_ABORTED);
  EXPECT_FALSE(BitMapHasStorage(&b));
  EXPECT_EQ(CodecBusy(), CODEC_IDLE);
  SetEscapeAbort(0);
  // Other keys are discarded and the decode runs to the end.
  SetEscapeAbort(1);
  PushCharacter('q');
  EXPECT_EQ(DecompressToBitMap("big.jpg", &b, DECOMPRESS_TYPE_TRUE_COLOUR), SUCCESS);
  FreeBitMap(&b);
  SetEscapeAbort(0);
}

TEST(DecodeDriver, FailuresReleaseEverything) {
  Compress("in.jpg", ORVA2JFIF, 50, 40);
  const uint32_t blocks = FarHeapBlocksInUse();
  EXPECT_EQ(DecompressToTga("in.jpg", "no/such/dir/out.tga", DECOMPRESS_TGA24), ERR_OUTPUT_CREATE);
  EXPECT_EQ(FarHeapBlocksInUse(), blocks);
  // Memory running out at each allocation of the decode in turn.
  for (uint32_t n = 1; n < 40; ++n) {
    FailFarAllocation(n);
    BitMap b{};
    const int16_t status = DecompressToBitMap("in.jpg", &b, DECOMPRESS_TYPE_TRUE_COLOUR);
    FailFarAllocation(0);
    if (status == SUCCESS) {
      FreeBitMap(&b);
    } else {
      EXPECT_LT(status, 0);
      EXPECT_FALSE(BitMapHasStorage(&b)) << n;
    }
    EXPECT_EQ(FarHeapBlocksInUse(), blocks) << n;
    EXPECT_EQ(CodecBusy(), CODEC_IDLE) << n;
  }
}

TEST(DecompressOperations, OutputCodes) {
  Compress("in.jpg", JFIF, 16, 16);
  EXPECT_EQ(DecompressToTga("in.jpg", "o.tga", 4), ERR_OUTPUT_FORMAT);
  EXPECT_EQ(DecompressToPcx("in.jpg", "o.pcx", 10), ERR_OUTPUT_FORMAT);
  EXPECT_EQ(DecompressToGif("in.jpg", "o.gif", 9), ERR_OUTPUT_FORMAT);
  EXPECT_EQ(DecompressToTif("in.jpg", "o.tif", 9), ERR_OUTPUT_FORMAT);
  EXPECT_EQ(DecompressToBmp("in.jpg", "o.bmp", 8), ERR_OUTPUT_FORMAT);
  BitMap b{};
  EXPECT_EQ(DecompressToBitMap("in.jpg", &b, DECOMPRESS_TYPE_TRUE_COLOUR), SUCCESS);
  // An allocated BitMap: type 1 or 3, depth 8 or 24.
  EXPECT_EQ(DecompressToBitMap("in.jpg", &b, 2), ERR_BITMAP_TYPE);
  FreeBitMap(&b);
  orva_test::MakeBitMap(&b, orva_test::Kind::Conventional, 16, 16, 16);
  EXPECT_EQ(DecompressToBitMap("in.jpg", &b, DECOMPRESS_TYPE_TRUE_COLOUR), ERR_BITMAP_TYPE);
  FreeBitMap(&b);
  // A caller's 24-bit BitMap with fewer rows than the image.
  orva_test::MakeBitMap(&b, orva_test::Kind::Conventional, 16, 8, 24);
  EXPECT_EQ(DecompressToBitMap("in.jpg", &b, DECOMPRESS_TYPE_TRUE_COLOUR), ERR_RANGE);
  FreeBitMap(&b);
}

TEST(DecompressOperations, CallerBitMapsKeepTheirDepth) {
  Compress("in.jpg", ORVA1JFIF, 36, 20);
  const Image reference = DecodeToImage("in.jpg");
  BitMap b{};
  orva_test::MakeBitMap(&b, orva_test::Kind::Ems, 36, 20, 24);
  ASSERT_EQ(DecompressToBitMap("in.jpg", &b, DECOMPRESS_TYPE_TRUE_COLOUR), SUCCESS);
  EXPECT_EQ(decode_test::Compare(decode_test::FromBitMap(&b), reference).MaxDifference, 0);
  FreeBitMap(&b);
  // An 8-bit BitMap for a file without a palette: the decoded image reduced to 256 colours.
  orva_test::MakeBitMap(&b, orva_test::Kind::Conventional, 36, 20, 8);
  ASSERT_EQ(DecompressToBitMap("in.jpg", &b, DECOMPRESS_TYPE_PALETTE), SUCCESS);
  EXPECT_EQ(b.BitsPerPixel, 8);
  EXPECT_GT(decode_test::Compare(decode_test::FromBitMap(&b), reference).Psnr, 25);
  FreeBitMap(&b);
  // An 8-bit BitMap narrower than both the image's width (36) and height (20) is too small:
  // refused, and left as it was.
  orva_test::MakeBitMap(&b, orva_test::Kind::Conventional, 19, 40, 8);
  uint8_t* storage = GetBitMapRowAddress(&b, 0, 0);
  EXPECT_EQ(DecompressToBitMap("in.jpg", &b, DECOMPRESS_TYPE_PALETTE), ERR_RANGE);
  EXPECT_EQ(b.Width, 19);
  EXPECT_EQ(b.BitsPerPixel, 8);
  EXPECT_EQ(GetBitMapRowAddress(&b, 0, 0), storage);
  FreeBitMap(&b);
  // As wide as the image is high: taken (reallocated for the image).
  orva_test::MakeBitMap(&b, orva_test::Kind::Conventional, 20, 8, 8);
  ASSERT_EQ(DecompressToBitMap("in.jpg", &b, DECOMPRESS_TYPE_PALETTE), SUCCESS);
  EXPECT_EQ(b.Width, 36);
  FreeBitMap(&b);
}

TEST(DecompressOperations, FileSinksHoldTheImage) {
  Compress("in.jpg", ORVA2JFIF, 45, 31);
  const Image reference = DecodeToImage("in.jpg");
  struct Sink {
    const char* Name;
    int16_t (*Run)();
    int16_t (*Load)(const char*, BitMap*, int16_t, uint16_t, int16_t, int16_t);
    double MinimumPsnr;  // 8-bit results are reduced to 256 colours
  };
  const Sink sinks[] = {
      {"o.tga", [] { return DecompressToTga("in.jpg", "o.tga", DECOMPRESS_TGA24); }, LoadTga, 99},
      {"o8.tga", [] { return DecompressToTga("in.jpg", "o8.tga", DECOMPRESS_TGA8); }, LoadTga, 25},
      {"o32.tga", [] { return DecompressToTga("in.jpg", "o32.tga", DECOMPRESS_TGA32); }, LoadTga,
       99},
      {"o.pcx", [] { return DecompressToPcx("in.jpg", "o.pcx", DECOMPRESS_PCX); }, LoadPcx, 25},
      {"o.gif", [] { return DecompressToGif("in.jpg", "o.gif", DECOMPRESS_GIF); }, LoadGif, 25},
      {"o8.tif", [] { return DecompressToTif("in.jpg", "o8.tif", DECOMPRESS_TIF8); }, LoadTif, 25},
      {"o24.tif", [] { return DecompressToTif("in.jpg", "o24.tif", DECOMPRESS_TIF24); }, LoadTif,
       99},
  };
  for (const Sink& s : sinks) {
    ASSERT_EQ(s.Run(), SUCCESS) << s.Name;
    BitMap b{};
    ASSERT_EQ(s.Load(s.Name, &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS) << s.Name;
    const decode_test::Agreement a = decode_test::Compare(decode_test::FromBitMap(&b), reference);
    FreeBitMap(&b);
    EXPECT_GE(a.Psnr, s.MinimumPsnr) << s.Name;
  }
}

TEST(DecompressOperations, StreamedFilesOfEitherRowOrder) {
  // Rows fed bottom row first (this library's own writer) and top row first (a file from
  // elsewhere): the streamed BMP and TIFF files hold the picture the right way up either way.
  Compress("bottom.jpg", ORVA2JFIF, 27, 19);
  std::vector<uint8_t> f = orva_test::ReadFile("bottom.jpg");
  f[24] = 'X';
  orva_test::WriteFile("top.jpg", f);
  for (const char* in : {"bottom.jpg", "top.jpg"}) {
    const Image reference = DecodeToImage(in);
    ASSERT_EQ(DecompressToBmp(in, "s.bmp", DECOMPRESS_BMP24), SUCCESS);
    ASSERT_EQ(DecompressToTif(in, "s.tif", DECOMPRESS_TIF24), SUCCESS);
    BitMap b{};
    ASSERT_EQ(LoadBmp("s.bmp", &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
    EXPECT_EQ(decode_test::Compare(decode_test::FromBitMap(&b), reference).MaxDifference, 0) << in;
    FreeBitMap(&b);
    ASSERT_EQ(LoadTif("s.tif", &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
    EXPECT_EQ(decode_test::Compare(decode_test::FromBitMap(&b), reference).MaxDifference, 0) << in;
    FreeBitMap(&b);
  }
}

TEST(DecompressOperations, TruncationAtEveryByteEndsCleanly) {
  struct Source {
    const char* Name;
    int16_t Format;
    bool Grey;
  };
  for (Source s : {Source{"t.orv", ORVA, false}, Source{"t.jpg", ORVA1JFIF, false},
                   Source{"t.tif", JTIF, true}, Source{"g.orv", ORVA, true}}) {
    Compress(s.Name, s.Format, 24, 17, 40, s.Grey);
    const std::vector<uint8_t> f = orva_test::ReadFile(s.Name);
    for (size_t n = 0; n < f.size(); ++n) {
      orva_test::WriteFile("cut.bin",
                           std::vector<uint8_t>(f.begin(), f.begin() + static_cast<long>(n)));
      BitMap b{};
      const int16_t status = DecompressToBitMap("cut.bin", &b, DECOMPRESS_TYPE_PALETTE);
      if (status == SUCCESS) {
        // Only a cut in the trailer (EOI, or the JTIF file's last padding) may still decode.
        EXPECT_GE(n + 2, f.size()) << s.Name << " cut at " << n;
        FreeBitMap(&b);
      } else {
        EXPECT_LT(status, 0);
        EXPECT_FALSE(BitMapHasStorage(&b));
      }
      ASSERT_EQ(CodecBusy(), CODEC_IDLE);
    }
  }
}

}  // namespace
