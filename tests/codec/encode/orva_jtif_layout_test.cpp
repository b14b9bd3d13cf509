// The ORVA preamble (flags, palette, field coding, scrambled coded data) and the JTIF directory
// and table offsets, byte for byte.
#include <gtest/gtest.h>

#include "codec/tables.h"
#include "tests/codec/encode/encode_fixtures.h"

using namespace encode_test;
using orva_test::Kind;

namespace {

// Compresses pictures held in BitMaps or TGA files, reads the output back and compares bytes at
// fixed offsets. In the ORVA tests the preamble and palette are read as they stand, while the
// coded data first goes through Unscrambled. In the JTIF tests EntryAt finds directory entries by
// index, and some of their values are then followed as file offsets to tables and tile arrays. An
// added field or entry shifts what lies behind it.
class OrvaLayout : public CodecTest {};
class JtifLayout : public CodecTest {};

// Undoes the constant added to each coded byte. The cast keeps the subtraction modulo 256, so a
// stored value below the constant wraps round to the right byte. The offset must not lie past the
// end of f, so callers assert a minimum file size first.
std::vector<uint8_t> Unscrambled(const std::vector<uint8_t>& f, size_t from) {
  std::vector<uint8_t> coded(f.begin() + static_cast<long>(from), f.end());
  for (uint8_t& b : coded)
    b = static_cast<uint8_t>(b - OrvaScrambleConstant());
  return coded;
}

// The palette's 256 entries of three bytes follow a 24 byte preamble: 24 + 768 = 792.
TEST_F(OrvaLayout, ColourWithPaletteCodesFrom792) {
  BitMap b{};
  MakeColourBitMap(&b, Kind::Xms, 640, 480, Picture(640, 480));
  ASSERT_EQ(CompressBitMap(&b, "pic.orv", ORVA, 20, 1), SUCCESS);
  FreeBitMap(&b);
  const std::vector<uint8_t> f = orva_test::ReadFile("pic.orv");
  ASSERT_GT(f.size(), 800u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "ORVA");
  EXPECT_EQ(f[4], 0);     // IDLength
  EXPECT_EQ(f[5], 1);     // ColorMapType: a palette follows
  EXPECT_EQ(f[6], 0x01);  // low nibble 1; 2 x 1 sampling, no flags
  EXPECT_EQ(Le16(f, 16), 640);
  EXPECT_EQ(Le16(f, 18), 480);
  EXPECT_EQ(f[20], 24);
  EXPECT_EQ(f[21], 0);         // rows fed bottom row first
  EXPECT_EQ(Le16(f, 22), 26);  // Q = 20 + 6
  // A palette of the picture's colours: not all black.
  int lit = 0;
  for (size_t i = 24; i < 792; ++i)
    lit += f[i] != 0;
  EXPECT_GT(lit, 300);
  const std::vector<uint8_t> coded = Unscrambled(f, 792);
  EXPECT_TRUE(EveryFfStuffed(coded));
  // With a constant of zero Unscrambled would change nothing, and the stuffing check could not
  // show that the data was scrambled.
  EXPECT_NE(OrvaScrambleConstant(), 0);
}

// Field coding halves the stored height, rounding down: 481 rows become 240. A Qfactor above 100
// is halved even where the picture is too small for field coding, so 100 x 100 at 101 keeps 100
// rows but gets quality 50. Grey forces 1 x 1, though 60 would mean 2 x 2 in colour.
TEST_F(OrvaLayout, PreambleFlags) {
  struct Case {
    int width, height;
    int16_t qfactor;
    int16_t savePalette;
    bool grey;
    uint8_t imageType;
    uint16_t storedHeight;
    uint16_t quality;
  } cases[] = {
      {640, 481, 101, 0, false, ORVA_FIELD, 240, 50},       // field coding halves the height
      {100, 100, 101, 0, false, 0x00, 100, 50},             // too small for field coding
      {200, 127, 255, 0, false, 0x00, 127, 127},            // one side below 128
      {64, 64, 49, 0, false, ORVA_2X2, 64, 55},             // 2 x 2 requested
      {64, 64, -1, 0, false, ORVA_1X1, 64, 5},              // PQ1: 1 x 1
      {64, 64, 60, 1, true, ORVA_GREY | ORVA_1X1, 64, 66},  // grey: no palette
      {256, 200, -8, 0, true, ORVA_FIELD | ORVA_GREY | ORVA_1X1, 100, 93},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " q " << c.qfactor);
    BitMap b{};
    if (c.grey) {
      MakeGreyBitMap(&b, Kind::Conventional, c.width, c.height, GreyPicture(c.width, c.height));
    } else {
      MakeColourBitMap(&b, Kind::Ems, c.width, c.height, Picture(c.width, c.height));
    }
    ASSERT_EQ(CompressBitMap(&b, "pic.orv", ORVA, c.qfactor, c.savePalette), SUCCESS);
    FreeBitMap(&b);
    const std::vector<uint8_t> f = orva_test::ReadFile("pic.orv");
    ASSERT_GT(f.size(), 30u);
    EXPECT_EQ(f[5], 0);
    EXPECT_EQ(f[6], c.imageType);
    EXPECT_EQ(Le16(f, 18), c.storedHeight);
    EXPECT_EQ(f[20], c.grey ? 8 : 24);
    EXPECT_EQ(Le16(f, 22), c.quality);
    EXPECT_TRUE(EveryFfStuffed(Unscrambled(f, 24)));
  }
}

// The entry (tag, type, count, value) at index i of the directory.
struct Entry {
  uint16_t tag, type;
  uint32_t count, value;
};
// Entries of 12 bytes follow the 8 byte header and the 2 byte count, so entry 3 is at 10 + 36 =
// 46. Nothing here checks i against the count.
Entry EntryAt(const std::vector<uint8_t>& f, int i) {
  const size_t at = 10 + 12 * static_cast<size_t>(i);
  return Entry{Le16(f, at), Le16(f, at + 2), Le32(f, at + 4), Le32(f, at + 8)};
}

TEST_F(JtifLayout, ColourOneTile) {
  BitMap b{};
  MakeColourBitMap(&b, Kind::Conventional, 48, 32, Picture(48, 32));
  ASSERT_EQ(CompressBitMap(&b, "pic.tif", JTIF, 50, 0), SUCCESS);
  FreeBitMap(&b);
  const std::vector<uint8_t> f = orva_test::ReadFile("pic.tif");
  ASSERT_GT(f.size(), 1200u);
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 8),
            (std::vector<uint8_t>{0x49, 0x49, 0x2A, 0, 8, 0, 0, 0}));
  ASSERT_EQ(Le16(f, 8), 24);
  const uint16_t tags[24] = {254, 256, 257, 258, 259, 262, 277, 282, 283, 284, 296, 322,
                             323, 324, 325, 512, 515, 519, 520, 521, 274, 528, 530, 532};
  for (int i = 0; i < 24; ++i)
    EXPECT_EQ(EntryAt(f, i).tag, tags[i]) << i;
  EXPECT_EQ(Le32(f, 10 + 12 * 24), 0u);  // no next directory
  // The directory ends at 10 + 12 * 24 + 4 = 302, where the data that entries point to begins: 6
  // bytes of BitsPerSample lead to 308, then 24 bytes of ReferenceBlackWhite to 332.
  EXPECT_EQ(EntryAt(f, 3).value, 302u);  // BitsPerSample
  EXPECT_EQ(Le16(f, 302), 8);
  EXPECT_EQ(Le16(f, 306), 8);
  EXPECT_EQ(EntryAt(f, 23).value, 308u);  // ReferenceBlackWhite
  EXPECT_EQ(Le32(f, 308 + 8), 128u);
  EXPECT_EQ(EntryAt(f, 7).value, 332u);   // XResolution
  EXPECT_EQ(EntryAt(f, 8).value, 340u);   // YResolution
  EXPECT_EQ(EntryAt(f, 17).value, 348u);  // JPEGQTables
  // Three 4 byte offsets fill 348 to 359, then come three tables of 64 bytes each, ending at 552.
  EXPECT_EQ(Le32(f, 348), 360u);
  EXPECT_EQ(Le32(f, 352), 424u);
  EXPECT_EQ(Le32(f, 356), 488u);
  EXPECT_EQ(f[360], 16);  // luminance at Q = 50, zigzag
  EXPECT_EQ(f[424], 17);  // chrominance
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 424, f.begin() + 488),
            std::vector<uint8_t>(f.begin() + 488, f.begin() + 552));
  EXPECT_EQ(EntryAt(f, 18).value, 552u);             // JPEGDCTables
  EXPECT_EQ(EntryAt(f, 5).value, 6u);                // YCbCr
  EXPECT_EQ(EntryAt(f, 20).value, 1u);               // Orientation: fed bottom row first
  EXPECT_EQ(EntryAt(f, 22).value, 1u | (1u << 16));  // YCbCrSubSampling 1, 1
  // The tile arrays, rewritten at the end: one tile up to the end of the file.
  const uint32_t o = EntryAt(f, 13).value;
  // With one tile each array is a single 4 byte number, so the coded data begins at o + 8.
  EXPECT_EQ(EntryAt(f, 14).value, o + 4);
  EXPECT_EQ(Le32(f, o), o + 8);
  EXPECT_EQ(Le32(f, o + 4), f.size() - (o + 8));
  const uint32_t a = EntryAt(f, 19).value;
  // Between the two lie three 4 byte offsets and three AC tables, each of 16 code length counts
  // and 162 symbols: 546 bytes.
  EXPECT_EQ(o, a + 12 + 3 * 16 + 162 + 162 + 162);
  EXPECT_TRUE(EveryFfStuffed(std::vector<uint8_t>(f.begin() + o + 8, f.end())));
}

// One component leaves 21 entries, so the directory ends at 10 + 12 * 21 + 4 = 266. Each table
// list is a single offset: the quantization table is at 284 + 4 = 288, and the DC list at 288 + 64
// = 352. The three formats must agree here, though their colour sampling differs.
TEST_F(JtifLayout, GreyOneTile) {
  for (int16_t format : {JTIF, ORVA1JTIF, ORVA2JTF}) {
    BitMap b{};
    MakeGreyBitMap(&b, Kind::Disk, 40, 30, GreyPicture(40, 30));
    ASSERT_EQ(CompressBitMap(&b, "grey.tif", format, 50, 1), SUCCESS);
    FreeBitMap(&b);
    const std::vector<uint8_t> f = orva_test::ReadFile("grey.tif");
    ASSERT_EQ(Le16(f, 8), 21);
    EXPECT_EQ(EntryAt(f, 20).tag, 274);
    EXPECT_EQ(EntryAt(f, 3).value, 266u);
    EXPECT_EQ(Le16(f, 266), 8);
    EXPECT_EQ(EntryAt(f, 5).value, 0u);  // PhotometricInterpretation
    EXPECT_EQ(EntryAt(f, 6).value, 1u);
    EXPECT_EQ(EntryAt(f, 7).value, 268u);
    EXPECT_EQ(EntryAt(f, 8).value, 276u);
    EXPECT_EQ(EntryAt(f, 17).value, 284u);
    EXPECT_EQ(Le32(f, 284), 288u);
    EXPECT_EQ(EntryAt(f, 18).value, 352u);
    EXPECT_EQ(Le32(f, 352), 356u);
    const uint32_t o = EntryAt(f, 13).value;
    EXPECT_EQ(Le32(f, o), o + 8);
    EXPECT_EQ(Le32(f, o + 4), f.size() - (o + 8));
  }
}

// The BitMap tests feed the bottom row first, so top-down order needs a TGA source.
TEST_F(JtifLayout, TopDownSourceSetsOrientation3) {
  orva_test::WriteFile("top.tga", TgaFile(33, 20, 24, false, true, Picture(33, 20)));
  ASSERT_EQ(CompressTgaFile("top.tga", "top.tif", ORVA1JTIF, 50, 0), SUCCESS);
  const std::vector<uint8_t> f = orva_test::ReadFile("top.tif");
  EXPECT_EQ(EntryAt(f, 20).value, 3u);
  EXPECT_EQ(EntryAt(f, 22).value, 2u | (2u << 16));
  ASSERT_EQ(CompressTgaFile("top.tga", "top.jpg", ORVA2JFIF, 50, 0), SUCCESS);
  EXPECT_EQ(orva_test::ReadFile("top.jpg")[51], '1');
  orva_test::WriteFile("bottom.tga", TgaFile(33, 20, 24, false, false, Picture(33, 20)));
  ASSERT_EQ(CompressTgaFile("bottom.tga", "bottom.tif", JTIF, 50, 0), SUCCESS);
  EXPECT_EQ(EntryAt(orva_test::ReadFile("bottom.tif"), 20).value, 1u);
}

}  // namespace
