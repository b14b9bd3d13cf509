// Identification of compressed files and compression sources by their first bytes.
#include <gtest/gtest.h>

#include "codec/identify.h"
#include "formats/gif.h"
#include "formats/tiff.h"
#include "tests/codec/encode/encode_fixtures.h"

using namespace encode_test;
using orva_test::Kind;

namespace {

// Used by the test that writes files; the prefix test works on bytes in memory and needs no
// fixture.
class Identify : public CodecTest {};

// Taking ints lets character literals and values above 127 share one list without casts. A size
// larger than the list pads with zeros; a smaller one never cuts anything off.
std::vector<uint8_t> Bytes(std::initializer_list<int> list, size_t size = 0) {
  std::vector<uint8_t> v;
  for (int b : list)
    v.push_back(static_cast<uint8_t>(b));
  if (v.size() < size) v.resize(size, 0);
  return v;
}

// A TIFF prefix whose directory at 8 holds `entries` entries, the last with tag 259 = value.
std::vector<uint8_t> TiffPrefix(int entries, uint16_t compressionType, uint32_t value) {
  // The entry count is written as a single low byte, so it must stay below 256. The result is 10 +
  // 12 x entries bytes long.
  std::vector<uint8_t> v = {'I', 'I', 42, 0, 8, 0, 0, 0, static_cast<uint8_t>(entries), 0};
  for (int i = 0; i < entries; ++i) {
    // The filler tags start at 300, so 259 comes last and out of ascending order; finding it takes
    // a search that does not stop at the first larger tag.
    const uint16_t tag = i == entries - 1 ? 259 : static_cast<uint16_t>(300 + i);
    // A directory entry is tag, type, count and value in 2, 2, 4 and 4 bytes, low byte first. Type
    // 3 is a 16-bit value and type 4 a 32-bit one.
    const uint8_t e[12] = {static_cast<uint8_t>(tag),
                           static_cast<uint8_t>(tag >> 8),
                           static_cast<uint8_t>(compressionType),
                           0,
                           1,
                           0,
                           0,
                           0,
                           static_cast<uint8_t>(value),
                           static_cast<uint8_t>(value >> 8),
                           static_cast<uint8_t>(value >> 16),
                           static_cast<uint8_t>(value >> 24)};
    v.insert(v.end(), e, e + 12);
  }
  return v;
}

TEST(ClassifyPrefix, TestsInOrder) {
  // The two JPEG prefixes bracket the search limit: a signature starting at byte 990 is found, one
  // starting at 999 is not.
  std::vector<uint8_t> jpegLate(990, 0);
  jpegLate.insert(jpegLate.end(), {0xFF, 0xD8, 0xFF, 0xE0});
  std::vector<uint8_t> jpegTooLate(999, 0);
  jpegTooLate.insert(jpegTooLate.end(), {0xFF, 0xD8, 0xFF});
  // A complete 18-byte TGA header: image type 2 at byte 2, width 10 at byte 12, height 5 at byte
  // 14, depth 24 at byte 16 and the descriptor last. The variants below change one byte each.
  std::vector<uint8_t> tga = Bytes({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 5, 0, 24, 0x20});
  std::vector<uint8_t> tgaDeep = tga;
  tgaDeep[16] = 33;
  std::vector<uint8_t> cutTiff = TiffPrefix(1, 3, 6);
  // Dropping the final byte leaves 21 of 22, so the compression entry is incomplete and the file
  // counts as plain TIFF.
  cutTiff.pop_back();
  std::vector<uint8_t> tgaNoWidth = tga;
  tgaNoWidth[12] = 0;
  // Most formats are paired with a near miss. Tag 259 with value 6 means JTIF as entry 23 but not
  // as entry 24, and 0x10006 is not 6 although its low 16 bits are. PCX 4 is padded to 20 bytes,
  // long enough for a TGA header, and is still refused.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int16_t result;
  } cases[] = {
      {"ORVA", Bytes({'O', 'R', 'V', 'A', 0, 1, 0x21}), IDENTIFIED_ORVA},
      {"PCX 5", Bytes({0x0A, 5, 1, 8}), IDENTIFIED_PCX},
      {"PCX 3", Bytes({0x0A, 3, 1, 8}), IDENTIFIED_PCX},
      {"PCX 4", Bytes({0x0A, 4, 1, 8}, 20), ERR_UNRECOGNISED_FILE},
      {"GIF", Bytes({'G', 'I', 'F', '8', '9', 'a'}), IDENTIFIED_GIF},
      {"JTIF short", TiffPrefix(3, 3, 6), IDENTIFIED_JTIF},
      {"JTIF long", TiffPrefix(23, 4, 6), IDENTIFIED_JTIF},
      {"TIFF entry 24", TiffPrefix(24, 3, 6), IDENTIFIED_TIFF},
      {"TIFF LZW", TiffPrefix(5, 3, 5), IDENTIFIED_TIFF},
      {"TIFF high word", TiffPrefix(5, 4, 0x10006), IDENTIFIED_TIFF},
      {"TIFF cut entry", cutTiff, IDENTIFIED_TIFF},
      {"MM", Bytes({'M', 'M', 0, '*'}), IDENTIFIED_TIFF},
      {"BMP", Bytes({'B', 'M', 0, 0}), IDENTIFIED_BMP},
      {"JFIF at 0", Bytes({0xFF, 0xD8, 0xFF, 0xE0}), IDENTIFIED_JFIF},
      {"JFIF at 990", jpegLate, IDENTIFIED_JFIF},
      {"JFIF at 999", jpegTooLate, ERR_UNRECOGNISED_FILE},
      {"TGA", tga, IDENTIFIED_TGA},
      {"TGA depth 33", tgaDeep, ERR_UNRECOGNISED_FILE},
      {"TGA width 0", tgaNoWidth, ERR_UNRECOGNISED_FILE},
      {"17 bytes", std::vector<uint8_t>(tga.begin(), tga.end() - 1), ERR_UNRECOGNISED_FILE},
      {"empty", {}, ERR_UNRECOGNISED_FILE},
      {"one byte", Bytes({'O'}), ERR_UNRECOGNISED_FILE},
  };
  for (const Case& c : cases) {
    // A fresh record for each row keeps one result from leaking into the next.
    IdentifiedFile record{};
    EXPECT_EQ(
        ClassifyCompressedPrefix(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &record),
        c.result)
        << c.what;
  }
  IdentifiedFile record{};
  ASSERT_EQ(ClassifyCompressedPrefix(tga.data(), static_cast<uint32_t>(tga.size()), &record),
            IDENTIFIED_TGA);
  EXPECT_EQ(record.Width, 10);
  EXPECT_EQ(record.Height, 5);
  EXPECT_EQ(record.PixelDepth, 24);
  EXPECT_EQ(record.Descriptor, 0x20);
  // The two bytes after the signature and its first zero are reported in the record: 1 as the
  // colour map type and 0x61 as the image type.
  const std::vector<uint8_t> orva = Bytes({'O', 'R', 'V', 'A', 0, 1, 0x61});
  ASSERT_EQ(ClassifyCompressedPrefix(orva.data(), 7, &record), IDENTIFIED_ORVA);
  EXPECT_EQ(record.OrvaColorMapType, 1);
  EXPECT_EQ(record.OrvaImageType, 0x61);
}

TEST_F(Identify, FilesOnDisk) {
  // A missing file, a null name and an empty file all give the same status as unknown content, so
  // callers cannot tell them apart by it.
  EXPECT_EQ(IdentifyCompressedFile("missing.jpg"), ERR_UNRECOGNISED_FILE);
  EXPECT_EQ(IdentifyCompressedFile(nullptr), ERR_UNRECOGNISED_FILE);
  orva_test::WriteFile("empty", {});
  EXPECT_EQ(IdentifyCompressedFile("empty"), ERR_UNRECOGNISED_FILE);
  // A GIF signature on a file the file-information query cannot read as GIF.
  orva_test::WriteFile("fake.gif", Bytes({'G', 'I', 'F', '8', '9', 'a', 1}));
  EXPECT_EQ(IdentifyCompressedFile("fake.gif"), ERR_UNRECOGNISED_FILE);
  BitMap b{};
  // One picture is the source of five files, so it is freed only after the last of them has been
  // saved.
  MakeColourBitMap(&b, Kind::Conventional, 24, 16, Picture(24, 16));
  ASSERT_EQ(SaveGif("pic.gif", &b, 8), SUCCESS);
  ASSERT_EQ(SaveTif("pic.tif", &b, 24), SUCCESS);
  ASSERT_EQ(CompressBitMap(&b, "pic.orv", ORVA, -5, 0), SUCCESS);
  ASSERT_EQ(CompressBitMap(&b, "pic.jpg", ORVA1JFIF, 50, 0), SUCCESS);
  ASSERT_EQ(CompressBitMap(&b, "pic.jtf", ORVA1JTIF, 50, 0), SUCCESS);
  FreeBitMap(&b);
  EXPECT_EQ(IdentifyCompressedFile("pic.gif"), IDENTIFIED_GIF);
  // The record describes the latest identification, so it has to be read before the next call.
  EXPECT_EQ(LastIdentifiedFile()->BitsPerPixel, 8);
  EXPECT_EQ(IdentifyCompressedFile("pic.tif"), IDENTIFIED_TIFF);
  EXPECT_EQ(IdentifyCompressedFile("pic.jpg"), IDENTIFIED_JFIF);
  EXPECT_EQ(IdentifyCompressedFile("pic.jtf"), IDENTIFIED_JTIF);
  EXPECT_EQ(IdentifyCompressedFile("pic.orv"), IDENTIFIED_ORVA);
  EXPECT_EQ(LastIdentifiedFile()->OrvaImageType, ORVA_2X2);
  orva_test::WriteFile("pic.tga", TgaFile(12, 7, 32, true, true, Picture(12, 7)));
  EXPECT_EQ(IdentifyCompressedFile("pic.tga"), IDENTIFIED_TGA);
  // Type 10 is run-length coded true colour, as opposed to the uncompressed type 2 in the prefix
  // test.
  EXPECT_EQ(LastIdentifiedFile()->ImageType, 10);
  EXPECT_EQ(LastIdentifiedFile()->PixelDepth, 32);
}

}  // namespace
