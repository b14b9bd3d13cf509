// TGA loading and saving: every image type on hand-built files, packets across rows, colour maps,
// bad headers, the file-backed row source, and round trips through SaveTga for every depth and
// storage kind.
#include "formats/tga.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/status.h"
#include "formats/loader.h"
#include "platform/dos.h"
#include "platform/far_heap.h"
#include "tests/formats/protocol/image_fixtures.h"
#include "tests/support/test_support.h"

using namespace orva_test;

namespace {

// Holds the 18 header fields' bytes plus the three variable parts of a TGA file, with defaults for
// an uncompressed 2 x 2 picture at 24 bits. Each test changes just the fields it is about. The
// counts are independent of the vectors, so a header can promise more data than the file holds.
struct Tga {
  uint8_t idLength = 0, mapType = 0, type = 2;
  uint16_t first = 0, mapLength = 0;
  uint8_t entrySize = 0;
  uint16_t x = 0, y = 0, width = 2, height = 2;
  uint8_t depth = 24, descriptor = 0;
  std::vector<uint8_t> id, map, pixels;

  // The order is fixed by the format: 3 + 5 + 8 + 2 = 18 header bytes, then ID, colour map and
  // pixels. idLength and mapLength are written as set, not taken from the vector sizes, so a test
  // with an ID or a map must set both.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> v{idLength, mapType, type};
    Append16(v, first);
    Append16(v, mapLength);
    v.push_back(entrySize);
    Append16(v, x);
    Append16(v, y);
    Append16(v, width);
    Append16(v, height);
    v.push_back(depth);
    v.push_back(descriptor);
    v.insert(v.end(), id.begin(), id.end());
    v.insert(v.end(), map.begin(), map.end());
    v.insert(v.end(), pixels.begin(), pixels.end());
    return v;
  }
};

// Writes the picture to t.tga and loads it into a BitMap that is cleared first. Clearing does not
// free, so a caller that reuses a BitMap must call FreeBitMap before the next Load or its storage
// is lost.
int16_t Load(const Tga& tga, BitMap* bitMap, uint16_t options = MEM_ANY, int16_t x = 0,
             int16_t y = 0) {
  // The file stays on disk after the load, and later steps of some tests open t.tga again by name.
  WriteFile("t.tga", tga.Bytes());
  *bitMap = BitMap{};
  return LoadTga("t.tga", bitMap, LOAD_TO_BITMAP, options, x, y);
}

// A 3 x 2 true-colour picture (blue, green, red per pixel) and its run-length forms.
const std::vector<uint8_t> kPlain24 = {1, 2, 3, 1, 2, 3, 9, 9, 9,  // row 0
                                       9, 9, 9, 9, 9, 9, 4, 5, 6};
// Packets stop at the row ends.
const std::vector<uint8_t> kRowPackets = {0x81, 1, 2, 3, 0x00, 9, 9, 9,
                                          0x81, 9, 9, 9, 0x00, 4, 5, 6};
// The run of 9 9 9 continues from row 0 into row 1.
const std::vector<uint8_t> kCrossPackets = {0x81, 1, 2, 3, 0x82, 9, 9, 9, 0x00, 4, 5, 6};

// Sets the width to 3 and keeps the default height of 2, so the pixels must describe 6 pixels of 3
// bytes: 18 bytes when uncompressed.
Tga TrueColour(uint8_t type, const std::vector<uint8_t>& pixels) {
  Tga t;
  t.type = type;
  t.width = 3;
  t.pixels = pixels;
  return t;
}

}  // namespace

// A packet byte with its top bit set is a run of the low seven bits plus one, otherwise that many
// raw pixels follow. In kCrossPackets 0x81, 0x82 and 0x00 give 2 + 3 + 1 = 6 pixels, and the
// second packet starts at the last pixel of row 0, so the decoder has to carry a run over the row
// end.
TEST(TgaLoad, PlainAndRunLengthDataDecodeAlikeWhetherPacketsStopAtRowEndsOrNot) {
  for (Kind kind : {Kind::Conventional, Kind::Ems, Kind::Disk}) {
    for (const auto& pixels : {kPlain24, kRowPackets, kCrossPackets}) {
      BitMap b{};
      // The type must agree with the data: 2 is uncompressed true colour and 10 its run-length
      // form. Only the plain vector gets type 2.
      Tga t = TrueColour(pixels == kPlain24 ? 2 : 10, pixels);
      ASSERT_EQ(Load(t, &b, StorageOptionsFor(kind)), SUCCESS) << KindName(kind);
      EXPECT_EQ(b.BitsPerPixel, 24);
      EXPECT_EQ(b.BgrOrder, 1);
      EXPECT_EQ(b.Orientation, 0);
      EXPECT_EQ(b.FileFormat, 4);
      EXPECT_STREQ(b.FileName, "t.tga");
      auto rows = RowsOf(&b);
      // Nine bytes make one row of three pixels, so the first nine bytes of the plain data must
      // come back as row 0 whichever encoding was loaded.
      EXPECT_EQ(rows[0], std::vector<uint8_t>(kPlain24.begin(), kPlain24.begin() + 9));
      EXPECT_EQ(rows[1], std::vector<uint8_t>(kPlain24.begin() + 9, kPlain24.end()));
      FreeBitMap(&b);
    }
  }
}

// The file stores two entries starting at index 2, so entries 0 and 1 stay zero and the colour
// count is 2 + 2 = 4. The file's blue, green, red order is turned round in the palette: 10, 20, 30
// becomes 30, 20, 10.
TEST(TgaLoad, ColourMappedFilesFillThePaletteFromTheFirstEntryIndex) {
  Tga t;
  t.type = 9;
  t.mapType = 1;
  t.first = 2;
  t.mapLength = 2;
  t.entrySize = 24;
  t.depth = 8;
  t.descriptor = 0x20;  // top-left origin
  t.map = {10, 20, 30, 40, 50, 60};
  t.pixels = {0x82, 2, 0x00, 3};  // a run crossing into row 1, then one raw pixel
  // The ID sits between the header and the map. A loader that did not step over these three bytes
  // would take 'a', 'b', 'c' for the first palette entry.
  t.idLength = 3;
  t.id = {'a', 'b', 'c'};
  BitMap b{};
  ASSERT_EQ(Load(t, &b), SUCCESS);
  EXPECT_EQ(b.BgrOrder, 0);
  // Descriptor bit 0x20 gives Orientation 2, while the files with descriptor 0 in the test above
  // give 0.
  EXPECT_EQ(b.Orientation, 2);
  EXPECT_EQ(b.ColorCount, 4);
  const uint8_t expected[] = {0, 0, 0, 0, 0, 0, 30, 20, 10, 60, 50, 40};
  // Twelve bytes cover the four counted entries, including the two zero entries below the first
  // index.
  EXPECT_EQ(std::memcmp(b.Palette, expected, sizeof expected), 0);
  auto rows = RowsOf(&b);
  EXPECT_EQ(rows[0], (std::vector<uint8_t>{2, 2}));
  EXPECT_EQ(rows[1], (std::vector<uint8_t>{2, 3}));
  FreeBitMap(&b);

  // 16-bit entries (0RRRRRGG GGGBBBBB) widen each 5-bit component to 8 bits.
  t.first = 0;
  // The two map bytes form the word 0x7C1F, which is 0 11111 00000 11111 in binary. The 5-bit
  // value 31 must become 255, not 248, so full intensity stays full.
  t.mapLength = 1;
  t.entrySize = 16;
  t.map = {0x1F, 0x7C};  // red 31, green 0, blue 31
  // Type 1 is the uncompressed colour-mapped form, so four index bytes fill the 2 x 2 picture
  // without packet bytes.
  t.type = 1;
  t.pixels = {0, 0, 0, 0};
  ASSERT_EQ(Load(t, &b), SUCCESS);
  EXPECT_EQ(b.Palette[0], 255);
  EXPECT_EQ(b.Palette[1], 0);
  EXPECT_EQ(b.Palette[2], 255);
  FreeBitMap(&b);

  // 32-bit entries: blue, green, red, alpha.
  t.entrySize = 32;
  // Byte 2 of the entry, value 3, is red and lands in Palette[0]. The fourth byte, 4, has no place
  // in a palette of three bytes per entry.
  t.map = {1, 2, 3, 4};
  ASSERT_EQ(Load(t, &b), SUCCESS);
  EXPECT_EQ(b.Palette[0], 3);
  EXPECT_EQ(b.Palette[2], 1);
  FreeBitMap(&b);
}

// Eight-bit pixels without a colour map still need a palette, so the loader makes one in which
// entry n has the value n. The check samples entry 200, whose first byte is at 3 * 200 = 600.
TEST(TgaLoad, GreyAndEightBitTrueColourGetTheGreyRamp) {
  for (uint8_t type : {uint8_t{3}, uint8_t{2}, uint8_t{11}}) {
    Tga t;
    t.type = type;
    t.depth = 8;
    // For type 11 the byte 0x83 is a run of (0x83 & 0x7F) + 1 = 4 pixels, the whole 2 x 2 picture.
    // The other two types list the four pixels raw.
    t.pixels = type == 11 ? std::vector<uint8_t>{0x83, 77} : std::vector<uint8_t>{77, 77, 77, 77};
    BitMap b{};
    ASSERT_EQ(Load(t, &b), SUCCESS) << int{type};
    EXPECT_EQ(b.ColorCount, 256);
    EXPECT_EQ(b.Palette[3 * 200], 200);
    EXPECT_EQ(b.Palette[3 * 200 + 2], 200);
    EXPECT_EQ(RowsOf(&b)[1], (std::vector<uint8_t>{77, 77}));
    FreeBitMap(&b);
  }
}

// Five entries of 15 bits take two bytes each, hence the ten filler bytes. If the map were not
// stepped over, the first pixel byte would be 0xEE instead of 1.
TEST(TgaLoad, TrueColourFileWithAColourMapSkipsItButCountsItsLength) {
  Tga t = TrueColour(2, kPlain24);
  t.mapType = 1;
  t.mapLength = 5;
  t.entrySize = 15;
  t.map.assign(10, 0xEE);
  BitMap b{};
  ASSERT_EQ(Load(t, &b), SUCCESS);
  EXPECT_EQ(b.ColorCount, 5);
  EXPECT_EQ(RowsOf(&b)[0][0], 1);
  FreeBitMap(&b);
}

// The x and y arguments count as a pair. With 5 and 0 the file's 33 is not used for y, although
// that argument is zero, because the pair as a whole is not zero.
TEST(TgaLoad, PositionComesFromTheFileOnlyForZeroZero) {
  Tga t = TrueColour(2, kPlain24);
  t.x = 17;
  t.y = 33;
  BitMap b{};
  ASSERT_EQ(Load(t, &b), SUCCESS);
  EXPECT_EQ(b.XPosition, 17);
  EXPECT_EQ(b.YPosition, 33);
  FreeBitMap(&b);
  ASSERT_EQ(Load(t, &b, MEM_ANY, 5, 0), SUCCESS);
  EXPECT_EQ(b.XPosition, 5);
  EXPECT_EQ(b.YPosition, 0);
  FreeBitMap(&b);
}

// Each case breaks one rule of an otherwise loadable file and names the status it must give.
// ERR_FORMAT, ERR_VARIANT and ERR_READ are kept apart, so a check that moves ahead of another in
// the loader can show up here as a changed status.
TEST(TgaLoad, BadHeadersAndMapsAreRefused) {
  struct Case {
    const char* what;
    Tga tga;
    int16_t status;
  };
  std::vector<Case> cases;
  // Every case starts from a fresh, valid 3 x 2 picture, so changes from one case cannot leak into
  // the next.
  auto add = [&](const char* what, auto change, int16_t status) {
    Tga t = TrueColour(2, kPlain24);
    change(t);
    cases.push_back({what, t, status});
  };
  add(
      "colour-mapped at 16 bits", [](Tga& t) { t.type = 1, t.mapType = 1, t.depth = 16; },
      ERR_FORMAT);
  add(
      "colour-mapped without a map type", [](Tga& t) { t.type = 1, t.depth = 8; }, ERR_FORMAT);
  add(
      "image type 5", [](Tga& t) { t.type = 5; }, ERR_FORMAT);
  add(
      "colour-map type 2", [](Tga& t) { t.mapType = 2; }, ERR_FORMAT);
  add(
      "width 0", [](Tga& t) { t.width = 0; }, ERR_FORMAT);
  add(
      "height 0", [](Tga& t) { t.height = 0; }, ERR_FORMAT);
  // 40000 fits the unsigned header field but not a signed 16-bit width, whose largest value is
  // 32767.
  add(
      "width above 32767", [](Tga& t) { t.width = 40000; }, ERR_VARIANT);
  // The width is within range here, but a row takes 30000 * 3 = 90000 bytes, more than a 16-bit
  // row size can hold.
  add(
      "row above 65535 bytes", [](Tga& t) { t.width = 30000; }, ERR_VARIANT);
  add(
      "12-bit pixels", [](Tga& t) { t.depth = 12; }, ERR_VARIANT);
  add(
      "grey at 16 bits", [](Tga& t) { t.type = 3, t.depth = 16; }, ERR_VARIANT);
  // The header promises 200 ID bytes and the file ends right after the header, so reading the ID
  // has to fail.
  add(
      "truncated ID", [](Tga& t) { t.idLength = 200, t.pixels.clear(); }, ERR_READ);
  add(
      "map beyond 256 entries",
      [](Tga& t) {
        // The last index would be 200 + 57 - 1 = 256, one past the palette. All 57 * 3 bytes are
        // present, so the range is the only thing wrong with the map.
        t.type = 1, t.mapType = 1, t.depth = 8, t.entrySize = 24, t.first = 200;
        t.mapLength = 57, t.map.assign(57 * 3, 0);
      },
      ERR_VARIANT);
  add(
      "map of 300 entries",
      [](Tga& t) {
        // Here the length alone is too large, even from first index 0. The 900 map bytes are all
        // there, so the status cannot come from a short read.
        t.type = 1, t.mapType = 1, t.depth = 8, t.entrySize = 24, t.mapLength = 300;
        t.map.assign(900, 0);
      },
      ERR_VARIANT);
  add(
      "truncated map",
      [](Tga& t) {
        // 256 entries from index 0 just fit the palette, so the range check passes. They need 768
        // bytes and only 100 follow, which leaves the read to fail.
        t.type = 1, t.mapType = 1, t.depth = 8, t.entrySize = 24, t.mapLength = 256;
        t.map.assign(100, 0), t.pixels.clear();
      },
      ERR_READ);
  // A refused load must leave nothing behind: no storage in the BitMap and no open DOS handle,
  // whichever stage it stopped at.
  for (Case& c : cases) {
    BitMap b{};
    EXPECT_EQ(Load(c.tga, &b), c.status) << c.what;
    EXPECT_FALSE(BitMapHasStorage(&b)) << c.what;
    EXPECT_EQ(DosOpenHandleCount(), 0u) << c.what;
  }
  // Five bytes end inside the 18-byte header. The two calls after it cover a null name and a file
  // that does not exist.
  WriteFile("short.tga", {0, 0, 2, 0, 0});
  BitMap b{};
  EXPECT_EQ(LoadTga("short.tga", &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0), ERR_READ);
  EXPECT_EQ(LoadTga(nullptr, &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0), ERR_NULL_NAME);
  EXPECT_EQ(LoadTga("none.tga", &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0), ERR_OPEN);
}

// Pixel data that ends early is not an error, unlike a short header or map. Five bytes of the
// plain form end within the second pixel, and five of the packet form end after the second packet
// byte with no pixel behind it. Row 1 gets no data in either case and must be all zero.
TEST(TgaLoad, TruncatedPixelDataLoadsWithTheMissingBytesCleared) {
  for (const auto& pixels : {kPlain24, kCrossPackets}) {
    std::vector<uint8_t> cut(pixels.begin(), pixels.begin() + 5);
    BitMap b{};
    ASSERT_EQ(Load(TrueColour(pixels == kPlain24 ? 2 : 10, cut), &b), SUCCESS);
    auto rows = RowsOf(&b);
    EXPECT_EQ(rows[0][0], 1);
    EXPECT_EQ(rows[1], std::vector<uint8_t>(9, 0));
    FreeBitMap(&b);
  }
}

TEST(TgaLoad, FileBackedRowsReadFromTheFileAndRunLengthFilesAreRefused) {
  BitMap b{};
  ASSERT_EQ(Load(TrueColour(2, kPlain24), &b, MEM_KEEP_IN_FILE), SUCCESS);
  EXPECT_NE(b.Flags & BITMAP_FILE_BACKED, 0);
  EXPECT_EQ(b.FileBytesPerLine, 9);
  // The buffer is larger than the 9 bytes asked for. GetBitMapRow must return the number of bytes
  // it delivered, 9.
  std::vector<uint8_t> row(12);
  ASSERT_EQ(GetBitMapRow(&b, row.data(), 1, 9), 9);
  EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + 9),
            std::vector<uint8_t>(kPlain24.begin() + 9, kPlain24.end()));
  EXPECT_EQ(DosOpenHandleCount(), 1u) << "the BitMap keeps its file open";
  FreeBitMap(&b);
  EXPECT_EQ(DosOpenHandleCount(), 0u) << "freeing the BitMap closes it";

  // Run-length packets cannot be read row by row from the file: refused, nothing held, the file
  // closed. The compression source opener loads such a file into memory instead.
  EXPECT_EQ(Load(TrueColour(10, kCrossPackets), &b, MEM_KEEP_IN_FILE), ERR_SOURCE);
  EXPECT_FALSE(BitMapHasStorage(&b));
  EXPECT_EQ(b.Flags & BITMAP_FILE_BACKED, 0);
  EXPECT_EQ(DosOpenHandleCount(), 0u);
  int16_t w = 0, h = 0, grey = -1;
  // This opens the t.tga that the refused Load wrote, so no other file may be written to that name
  // in between.
  ASSERT_EQ(OpenTgaSource("t.tga", &w, &h, MEM_KEEP_IN_FILE, 2, &grey), SUCCESS);
  BitMap plain{};
  // Loading the same packets into memory gives the reference rows. The source BitMap was filled
  // before this call rewrites t.tga.
  ASSERT_EQ(Load(TrueColour(10, kCrossPackets), &plain, MEM_ANY), SUCCESS);
  EXPECT_EQ(RowsOf(CompressionSourceBitMap()), RowsOf(&plain));
  FreeBitMap(&plain);
  // The source BitMap is shared state behind CompressionSourceBitMap, so it has to be released
  // here, after the comparison has read it.
  ReleaseCompressionSource();

  // No memory for the state block: the file is closed and the BitMap holds nothing.
  WriteFile("t.tga", TrueColour(2, kPlain24).Bytes());
  b = BitMap{};
  FailFarAllocation(3);  // the map scratch is not needed: cache, then state block
  int16_t status = LoadTga("t.tga", &b, LOAD_TO_BITMAP, MEM_KEEP_IN_FILE, 0, 0);
  // Both results are accepted because the outcome depends on whether the load reaches a third
  // allocation. The BitMap must be empty at the end either way.
  EXPECT_TRUE(status == ERR_NO_MEMORY || status == SUCCESS);
  if (status == SUCCESS) FreeBitMap(&b);
  EXPECT_FALSE(BitMapHasStorage(&b));
}

// Fails the first allocation, then the second, and so on up to the sixth, so that each early exit
// of the loader is tried. A load that gets by without the nth allocation succeeds and is simply
// freed.
TEST(TgaLoad, AllocationFailuresReleaseEverything) {
  WriteFile("t.tga", TrueColour(10, kCrossPackets).Bytes());
  for (uint32_t n = 1; n <= 6; ++n) {
    BitMap b{};
    FailFarAllocation(n);
    int16_t status = LoadTga("t.tga", &b, LOAD_TO_BITMAP, MEM_EMS_OR_DISK, 0, 0);
    // The failure is switched off before anything else runs, since a countdown that was not used
    // up would hit a later allocation.
    FailFarAllocation(0);
    if (status == SUCCESS) {
      FreeBitMap(&b);
    } else {
      EXPECT_TRUE(status == ERR_NO_MEMORY || status == 0) << n << ": " << status;
      EXPECT_FALSE(BitMapHasStorage(&b));
    }
    EXPECT_EQ(DosOpenHandleCount(), 0u);
  }
}

// Saves a picture at each file depth and loads it back, comparing colours from the top row down
// instead of stored bytes, since depth, row order and byte order may all differ between the two
// BitMaps.
TEST(TgaSave, RoundTripsEveryDepthFromEverySourceDepthAndStorageKind) {
  for (Kind kind : {Kind::Conventional, Kind::Ems, Kind::Xms, Kind::Disk}) {
    for (int16_t sourceBits : {1, 4, 8, 16, 24, 32}) {
      for (int16_t bits : {8, 16, 24, 32}) {
        if (sourceBits > 8 && bits == 8) continue;  // reduced colours: SaveReducesDeepImages
        BitMap picture{};
        // The odd width of 13 leaves the last byte of a row partly used at 1 and 4 bits per pixel.
        MakeBitMap(&picture, kind, 13, 7, sourceBits);
        FillPattern(&picture, sourceBits + bits);
        // Of the six source depths only 24 divides by 3, so the 24-bit pictures have their top row
        // first and the others their bottom row first.
        picture.Orientation = sourceBits % 3 == 0 ? 2 : 0;
        ASSERT_EQ(SaveTga("r.tga", &picture, bits), SUCCESS);
        BitMap back{};
        ASSERT_EQ(LoadTga("r.tga", &back, LOAD_TO_BITMAP, StorageOptionsFor(kind), 0, 0), SUCCESS);
        EXPECT_EQ(back.BitsPerPixel, bits);
        // The file comes back as Orientation 0 whatever the source had, so the save must reorder
        // the rows of a top-first picture.
        EXPECT_EQ(back.Orientation, 0);
        std::vector<uint8_t> want = TopDownRgb(&picture), got = TopDownRgb(&back);
        // Five bits survive, and the top three are repeated below them: 0xB7 becomes 0xB0 | 5 =
        // 0xB5. A 16-bit source has lost those bits already and is compared without this step.
        if (bits == 16 && sourceBits != 16) {
          // Five bits per component are kept.
          for (uint8_t& v : want)
            v = static_cast<uint8_t>((v & 0xF8) | (v >> 5));
        }
        if (sourceBits == 16 && bits > 16) {
          // Widened by the pixel byte-size conversion: the top five bits are exact.
          for (uint8_t& v : want)
            v &= 0xF8;
          for (uint8_t& v : got)
            v &= 0xF8;
        }
        EXPECT_EQ(DifferingPixels(want, got), 0)
            << KindName(kind) << " " << sourceBits << " -> " << bits;
        FreeBitMap(&back);
        FreeBitMap(&picture);
      }
    }
  }
}

TEST(TgaSave, HeaderLayoutAndPixelBytes) {
  BitMap b{};
  MakeBitMap(&b, Kind::Conventional, 2, 2, 24);
  // Each row has 6 pixel bytes and 2 bytes of padding to reach a multiple of 4.
  const uint8_t rows[2][8] = {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
  PutBitMapRow(&b, rows[0], 0, 8);
  PutBitMapRow(&b, rows[1], 1, 8);
  b.Orientation = 2;  // row 0 at the top: written last
  b.BgrOrder = 1;
  ASSERT_EQ(SaveTga("a.tga", &b, 24), SUCCESS);
  std::vector<uint8_t> file = ReadFile("a.tga");
  // 18 header bytes and 2 * 2 * 3 pixel bytes: the row padding must not reach the file.
  ASSERT_EQ(file.size(), 18u + 12);
  EXPECT_EQ(file[2], 2);
  EXPECT_EQ(file[12], 2);
  EXPECT_EQ(file[16], 24);
  EXPECT_EQ(file[17], 0);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 18, file.end()),
            (std::vector<uint8_t>{7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}));
  // BgrOrder 0 swaps the first and third byte of each pixel.
  b.BgrOrder = 0;
  ASSERT_EQ(SaveTga("a.tga", &b, 24), SUCCESS);
  file = ReadFile("a.tga");
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 18, file.begin() + 21),
            (std::vector<uint8_t>{9, 8, 7}));
  FreeBitMap(&b);

  // 32 bits to 32 bits: the fourth byte is written 0.
  MakeBitMap(&b, Kind::Conventional, 1, 1, 32);
  const uint8_t pixel[4] = {1, 2, 3, 200};
  PutBitMapRow(&b, pixel, 0, 4);
  b.BgrOrder = 1;
  ASSERT_EQ(SaveTga("b.tga", &b, 32), SUCCESS);
  file = ReadFile("b.tga");
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 18, file.end()),
            (std::vector<uint8_t>{1, 2, 3, 0}));
  FreeBitMap(&b);

  // 1 bit at 8: one byte 0 or 1 per pixel, the palette as the map.
  MakeBitMap(&b, Kind::Conventional, 10, 1, 1);
  // 0xA0 0x40 is 10100000 01000000 in binary, and its first ten bits are the ten pixel bytes
  // expected at the end of the file.
  const uint8_t bits[4] = {0xA0, 0x40};
  PutBitMapRow(&b, bits, 0, 4);
  // Palette[3] is the red of entry 1. In the file it is the third byte of the second map entry, at
  // offset 18 + 3 + 2 = 23.
  b.Palette[3] = 50;
  ASSERT_EQ(SaveTga("c.tga", &b, 8), SUCCESS);
  file = ReadFile("c.tga");
  // The map is written with all 256 entries, 768 bytes, although a 1-bit picture uses only two of
  // them.
  ASSERT_EQ(file.size(), 18u + 768 + 10);
  EXPECT_EQ(file[1], 1);
  EXPECT_EQ(file[2], 1);
  EXPECT_EQ(file[5] | file[6] << 8, 256);
  EXPECT_EQ(file[7], 24);
  EXPECT_EQ(file[18 + 3 + 2], 50) << "entry 1 written blue, green, red";
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 18 + 768, file.end()),
            (std::vector<uint8_t>{1, 0, 1, 0, 0, 0, 0, 0, 0, 1}));
  FreeBitMap(&b);
}

TEST(TgaSave, SaveReducesDeepImagesThroughTheOptimiser) {
  BitMap b{};
  MakeBitMap(&b, Kind::Conventional, 16, 16, 24);
  // Four colours: the optimised palette reproduces them exactly enough to map back.
  std::vector<uint8_t> row(48);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // (x / 8) * 2 + y / 8 runs from 0 to 3, one value per quarter of the picture, so v is 0, 64,
      // 128 or 192 and the second byte 255, 191, 127 or 63.
      uint8_t v = static_cast<uint8_t>(((x / 8) * 2 + y / 8) * 64);
      row[3 * x] = v, row[3 * x + 1] = static_cast<uint8_t>(255 - v), row[3 * x + 2] = 0;
    }
    PutBitMapRow(&b, row.data(), static_cast<int16_t>(y), 48);
  }
  // The count is taken after the picture exists, so any difference after the save comes from
  // blocks that SaveTga kept.
  uint32_t blocks = FarHeapBlocksInUse();
  ASSERT_EQ(SaveTga("o.tga", &b, 8), SUCCESS);
  EXPECT_EQ(FarHeapBlocksInUse(), blocks) << "the temporary BitMap is freed";
  EXPECT_EQ(b.BitsPerPixel, 24) << "the caller's BitMap is unchanged";
  BitMap back{};
  ASSERT_EQ(LoadTga("o.tga", &back, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
  EXPECT_EQ(back.BitsPerPixel, 8);
  std::vector<uint8_t> want = TopDownRgb(&b), got = TopDownRgb(&back);
  for (size_t i = 0; i < want.size(); ++i) {
    // The reduced palette need not hold the exact colours, so each component may be off by up to
    // 8. The four colours are 64 apart and cannot be confused within that limit.
    ASSERT_NEAR(want[i], got[i], 8) << i;
  }
  FreeBitMap(&back);
  FreeBitMap(&b);
}

TEST(TgaSave, Failures) {
  BitMap b{};
  EXPECT_EQ(SaveTga("x.tga", &b, 24), ERR_NO_MEMORY) << "no storage";
  MakeBitMap(&b, Kind::Conventional, 4, 4, 24);
  EXPECT_EQ(SaveTga("x.tga", &b, 15), ERR_ARGUMENT);
  FailDosCreate(1);
  EXPECT_EQ(SaveTga("x.tga", &b, 24), ERR_CREATE);
  // Ten bytes stop the save inside the 18-byte header. 18 + 20 stop it in the second row, as a row
  // of four pixels takes 12 bytes.
  for (int64_t limit : {int64_t{10}, int64_t{18 + 20}}) {
    LimitDosWrites(limit);
    EXPECT_EQ(SaveTga("x.tga", &b, 24), ERR_WRITE) << limit;
    LimitDosWrites(-1);
  }
  // At 8 bits the 768-byte map follows the header, so a limit of 100 bytes is reached while the
  // map is written.
  LimitDosWrites(100);
  EXPECT_EQ(SaveTga("x.tga", &b, 8), ERR_WRITE) << "short colour map";
  LimitDosWrites(-1);
  FailFarAllocation(1);
  EXPECT_EQ(SaveTga("x.tga", &b, 24), ERR_NO_MEMORY);
  FreeBitMap(&b);
}
