// BMP loading and saving: Windows, OS/2 and longer information headers, top-down files, the
// colour table and pixel-data offset, BI_RLE8 and BI_RLE4, bad files, the file-backed source,
// round trips through SaveBmp of both kinds, and the streaming writer.
#include "formats/bmp.h"

#include <gtest/gtest.h>

#include <functional>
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

// Describes a BMP file field by field, with defaults that give a valid 3 x 2, 8-bit file once
// pixels is filled. Nothing checks that the fields agree, so a test can change one and get a file
// that contradicts itself.
struct Bmp {
  uint32_t headerSize = 40;  // 12 for OS/2
  int32_t width = 3, height = 2;
  uint16_t bits = 8;
  uint32_t compression = 0;
  // Only the number stored in the header. How many palette entries are really written is set by
  // paletteEntries, so the two can disagree.
  uint32_t coloursUsed = 0;
  uint32_t paletteEntries = 256;
  int64_t dataOffset = -1;  // -1: right after the palette
  uint32_t gap = 0;         // bytes between the palette and the pixels
  std::vector<uint8_t> pixels;

  // The palette comes straight after the information header, so the default pixel offset is 14 +
  // 40 + 256 * 4 = 1078, and 14 + 12 + 256 * 3 = 794 for OS/2.
  std::vector<uint8_t> Bytes() const {
    const uint32_t entryBytes = headerSize == 12 ? 3 : 4;
    const uint32_t start = 14 + headerSize + paletteEntries * entryBytes + gap;
    std::vector<uint8_t> v{'B', 'M'};
    Append32(v, start + static_cast<uint32_t>(pixels.size()));
    Append32(v, 0);
    // An explicit offset changes this field alone: the pixels are still appended at start, and the
    // file size above still counts from there.
    Append32(v, dataOffset < 0 ? start : static_cast<uint32_t>(dataOffset));
    Append32(v, headerSize);
    // The 12-byte header has 16-bit sizes and no compression or colour count, so those fields of
    // the struct have no effect here.
    if (headerSize == 12) {
      Append16(v, static_cast<uint16_t>(width));
      Append16(v, static_cast<uint16_t>(height));
      Append16(v, 1);
      Append16(v, bits);
    } else {
      Append32(v, static_cast<uint32_t>(width));
      Append32(v, static_cast<uint32_t>(height));
      Append16(v, 1);
      Append16(v, bits);
      Append32(v, compression);
      Append32(v, static_cast<uint32_t>(pixels.size()));
      Append32(v, 2835);
      Append32(v, 2835);
      Append32(v, coloursUsed);
      Append32(v, 0);
      // By now v holds 54 bytes. A 108-byte header gains 68 filler bytes, 40 changes nothing, and
      // 16 cuts v back to 30 bytes. The limit keeps the case with a huge header size from building
      // a file of 2 GB.
      if (headerSize <= 1024) v.resize(14 + headerSize, 0x55);  // the fields of longer headers
    }
    for (uint32_t i = 0; i < paletteEntries; ++i) {
      // Each index gets its own colour, in the file's order of blue, green, red. Entry 5 is 5,
      // 105, 195, and sums past 255 wrap in the cast.
      v.push_back(static_cast<uint8_t>(i));        // blue
      v.push_back(static_cast<uint8_t>(100 + i));  // green
      v.push_back(static_cast<uint8_t>(200 - i));  // red
      if (entryBytes == 4) v.push_back(0);
    }
    // The filler value appears in no expected row, so a loader that ignored the data offset and
    // read pixels from the gap would be noticed.
    v.resize(v.size() + gap, 0xEE);
    v.insert(v.end(), pixels.begin(), pixels.end());
    return v;
  }
};

// Clears *bitMap without freeing it, so a caller that reuses a BitMap must call FreeBitMap first.
// Every call rewrites the same b.bmp.
int16_t Load(const Bmp& bmp, BitMap* bitMap, uint16_t options = MEM_ANY) {
  WriteFile("b.bmp", bmp.Bytes());
  *bitMap = BitMap{};
  return LoadBmp("b.bmp", bitMap, LOAD_TO_BITMAP, options, 0, 0);
}

// Two rows of three 8-bit pixels, bottom row first, padded to 4 bytes.
const std::vector<uint8_t> kRows8 = {1, 2, 3, 0, 4, 5, 6, 0};

}  // namespace

TEST(BmpLoad, HeaderKindsAllGiveTheSamePicture) {
  struct Case {
    const char* what;
    uint32_t headerSize;
    uint32_t paletteEntries;
    uint32_t coloursUsed;
    uint32_t gap;
  } cases[] = {
      {"Windows", 40, 256, 0, 0},
      {"OS/2", 12, 256, 0, 0},
      {"V4", 108, 256, 0, 0},
      {"V5", 124, 256, 0, 0},
      {"V5 with 7 colours", 124, 7, 7, 0},
      {"a gap before the pixels", 40, 256, 0, 16},
  };
  for (const Case& c : cases) {
    Bmp b;
    b.headerSize = c.headerSize;
    b.paletteEntries = c.paletteEntries;
    b.coloursUsed = c.coloursUsed;
    b.gap = c.gap;
    // The pixels use indexes 1 to 6 only, so they stay inside the palette of the case with 7
    // colours as well.
    b.pixels = kRows8;
    BitMap m{};
    ASSERT_EQ(Load(b, &m), SUCCESS) << c.what;
    EXPECT_EQ(m.BitsPerPixel, 8);
    EXPECT_EQ(m.Orientation, 2);
    EXPECT_EQ(m.BgrOrder, 1);
    EXPECT_EQ(m.FileFormat, 6);
    // Holds for the file with 7 palette entries too: the count follows the 8-bit depth, not
    // coloursUsed.
    EXPECT_EQ(m.ColorCount, 256);
    // The loaded palette is red first, the reverse of the file. Entry 5 has red 200 - 5 = 195 in
    // its first byte and blue 5 in its third.
    EXPECT_EQ(m.Palette[3 * 5], 195) << c.what;
    EXPECT_EQ(m.Palette[3 * 5 + 2], 5) << c.what;
    auto rows = RowsOf(&m);
    // The file's second row comes out as row 0, because the loader turns a bottom-up file into a
    // picture stored top row first. The fill byte is not part of the row.
    EXPECT_EQ(rows[0], (std::vector<uint8_t>{4, 5, 6})) << c.what;
    EXPECT_EQ(rows[1], (std::vector<uint8_t>{1, 2, 3})) << c.what;
    FreeBitMap(&m);
  }
}

TEST(BmpLoad, TopDownFilesLoadTheRightWayUp) {
  Bmp b;
  // A negative height marks a file stored top row first. The same bytes as in the test above must
  // now come out in file order, with the sign gone from Height.
  b.height = -2;
  b.pixels = kRows8;
  BitMap m{};
  ASSERT_EQ(Load(b, &m), SUCCESS);
  EXPECT_EQ(m.Height, 2);
  auto rows = RowsOf(&m);
  EXPECT_EQ(rows[0], (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(rows[1], (std::vector<uint8_t>{4, 5, 6}));
  FreeBitMap(&m);
}

TEST(BmpLoad, PackedAndTrueColourRows) {
  Bmp b;
  b.bits = 1;
  b.paletteEntries = 2;
  b.width = 10;
  // Ten 1-bit pixels take 2 bytes, and 2 fill bytes complete the row to 4. The second file row,
  // 0x81 0x40, is the top one.
  b.pixels = {0xFF, 0xC0, 0, 0, 0x81, 0x40, 0, 0};
  BitMap m{};
  ASSERT_EQ(Load(b, &m), SUCCESS);
  EXPECT_EQ(m.ColorCount, 2);
  EXPECT_EQ(RowsOf(&m)[0], (std::vector<uint8_t>{0x81, 0x40}));
  FreeBitMap(&m);

  b.bits = 24;
  b.width = 1;
  b.paletteEntries = 0;
  b.pixels = {1, 2, 3, 0, 4, 5, 6, 0};  // width 1: 3 bytes and 1 fill byte per row
  for (uint16_t options : {MEM_ANY, MEM_EMS_OR_DISK, MEM_KEEP_IN_FILE}) {
    ASSERT_EQ(Load(b, &m, options), SUCCESS);
    EXPECT_EQ(m.ColorCount, 0);
    auto rows = RowsOf(&m);
    // Pixels left in the file stay in the file's bottom-up order, which is Orientation 0, so the
    // top row 4 5 6 is then row 1 instead of row 0. The flag is tested, not the option, because it
    // tells which storage was really used.
    bool fileOrder = (m.Flags & BITMAP_FILE_BACKED) != 0;
    EXPECT_EQ(m.Orientation, fileOrder ? 0 : 2);
    EXPECT_EQ(rows[fileOrder ? 1 : 0], (std::vector<uint8_t>{4, 5, 6})) << options;
    // Has to come before the next pass, where Load rewrites b.bmp and clears m.
    FreeBitMap(&m);
  }
}

TEST(BmpLoad, RunLengthEncodedFilesDecodeIntoTheirRows) {
  // BI_RLE8, 6 x 3: a run, an absolute run (padded), end of line, a delta, end of bitmap.
  Bmp b;
  b.width = 6;
  b.height = 3;
  b.compression = 1;
  // The absolute run of 3 carries a 0 to make its length even. After the end of line the position
  // is row 1, column 0, so the delta lands on row 2, column 2, and the run of three 7s fills
  // columns 2 to 4.
  b.pixels = {2, 9, 0, 3, 1, 2, 3, 0, 1, 4, 0, 0,  // row 0: 9 9 1 2 3 4
              0, 2, 2, 1,                          // delta: right 2, up 1 (row 2, column 2)
              3, 7, 0, 1};
  BitMap m{};
  ASSERT_EQ(Load(b, &m), SUCCESS);
  auto rows = RowsOf(&m);
  // File rows count from the bottom, so file row 0 is rows[2]. Pixels that the delta jumps over,
  // all of row 1 and the ends of row 2, must read 0.
  EXPECT_EQ(rows[2], (std::vector<uint8_t>{9, 9, 1, 2, 3, 4}));
  EXPECT_EQ(rows[1], (std::vector<uint8_t>(6, 0)));
  EXPECT_EQ(rows[0], (std::vector<uint8_t>{0, 0, 7, 7, 7, 0}));
  FreeBitMap(&m);

  // BI_RLE4, 5 x 2: runs alternate the two nibbles; an absolute run of 3 nibbles.
  b.bits = 4;
  b.paletteEntries = 16;
  b.width = 5;
  b.height = 2;
  b.compression = 2;
  // The run of 5 with 0x12 gives 1 2 1 2 1. In the second row A B C from the absolute run is
  // followed by two 7s, so the 7s start in the low nibble of the second byte: AB C7 70.
  b.pixels = {5, 0x12, 0, 0, 0, 3, 0xAB, 0xC0, 2, 0x77, 0, 1};
  ASSERT_EQ(Load(b, &m), SUCCESS);
  rows = RowsOf(&m);
  EXPECT_EQ(rows[1], (std::vector<uint8_t>{0x12, 0x12, 0x10}));
  EXPECT_EQ(rows[0], (std::vector<uint8_t>{0xAB, 0xC7, 0x70}));
  FreeBitMap(&m);

  // A run into the row's padding (as ImageMagick writes them) drops the pixels past the width.
  b.pixels = {8, 0x34, 0, 1};
  ASSERT_EQ(Load(b, &m), SUCCESS);
  EXPECT_EQ(RowsOf(&m)[1], (std::vector<uint8_t>{0x34, 0x34, 0x30}));
  FreeBitMap(&m);

  // Data that ends early leaves the rows not reached 0.
  b.pixels = {5, 0x12};
  // The missing end-of-bitmap code is not an error either: the load still succeeds.
  ASSERT_EQ(Load(b, &m), SUCCESS);
  EXPECT_EQ(RowsOf(&m)[0], (std::vector<uint8_t>{0, 0, 0}));
  FreeBitMap(&m);
}

TEST(BmpLoad, BadFilesAreRefused) {
  struct Case {
    const char* what;
    std::function<void(Bmp&)> change;
    int16_t status;
  };
  // Each case spoils one thing in a valid 3 x 2 file. A depth, compression, header or size that is
  // not supported gives ERR_VARIANT, fields that contradict each other give ERR_FORMAT, and a file
  // that ends too soon gives ERR_READ. The short palette has 100 entries where a colour count of 0
  // at 8 bits calls for 256.
  const Case cases[] = {
      {"16 bits", [](Bmp& b) { b.bits = 16, b.paletteEntries = 0; }, ERR_VARIANT},
      {"2 bits", [](Bmp& b) { b.bits = 2, b.paletteEntries = 4; }, ERR_VARIANT},
      {"BI_BITFIELDS", [](Bmp& b) { b.compression = 3; }, ERR_VARIANT},
      {"RLE8 at 4 bits", [](Bmp& b) { b.compression = 1, b.bits = 4; }, ERR_FORMAT},
      {"top-down RLE", [](Bmp& b) { b.compression = 1, b.height = -2; }, ERR_FORMAT},
      {"header of 16 bytes", [](Bmp& b) { b.headerSize = 16; }, ERR_VARIANT},
      {"width 0", [](Bmp& b) { b.width = 0; }, ERR_FORMAT},
      {"negative width", [](Bmp& b) { b.width = -3; }, ERR_FORMAT},
      {"height 0", [](Bmp& b) { b.height = 0; }, ERR_FORMAT},
      {"height INT32_MIN", [](Bmp& b) { b.height = INT32_MIN; }, ERR_VARIANT},
      {"width 70000", [](Bmp& b) { b.width = 70000; }, ERR_VARIANT},
      {"short palette", [](Bmp& b) { b.paletteEntries = 100, b.dataOffset = 0, b.pixels.clear(); },
       ERR_READ},
      {"header larger than the file", [](Bmp& b) { b.headerSize = 0x7FFFFF00; }, ERR_READ},
      {"RLE8 run past the padded row",
       [](Bmp& b) {
         // Three 8-bit pixels are padded to 4 bytes, so a run of 5 passes even the fill byte.
         b.compression = 1, b.pixels = {5, 1, 0, 1};
       },
       ERR_FORMAT},
      {"RLE8 absolute run past the padded row",
       [](Bmp& b) { b.compression = 1, b.pixels = {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}; }, ERR_FORMAT},
      {"RLE4 run past the padded row",
       [](Bmp& b) {
         // A padded row of 4 bytes holds 8 nibbles, and this run of 9 is one too long.
         b.compression = 2, b.bits = 4, b.paletteEntries = 16, b.pixels = {9, 1};
       },
       ERR_FORMAT},
      {"RLE8 delta past the image",
       [](Bmp& b) { b.compression = 1, b.pixels = {0, 2, 0, 3, 1, 1}; }, ERR_FORMAT},
      {"RLE8 delta past the row", [](Bmp& b) { b.compression = 1, b.pixels = {0, 2, 4, 0, 1, 1}; },
       ERR_FORMAT},
  };
  for (const Case& c : cases) {
    Bmp b;
    // Set before the change is applied, so that a case can replace or clear the pixels.
    b.pixels = kRows8;
    c.change(b);
    BitMap m{};
    EXPECT_EQ(Load(b, &m), c.status) << c.what;
    // A refused load must leave no storage behind, which is why the loop frees nothing.
    EXPECT_FALSE(BitMapHasStorage(&m)) << c.what;
  }
  BitMap m{};
  // These 18 bytes reach exactly to the end of the header-size field, so only the signature is
  // wrong. The next file has the right signature but stops one byte earlier.
  WriteFile("sig.bmp", {'B', 'N', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0});
  EXPECT_EQ(LoadBmp("sig.bmp", &m, LOAD_TO_BITMAP, MEM_ANY, 0, 0), ERR_FORMAT);
  WriteFile("short.bmp", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0});
  EXPECT_EQ(LoadBmp("short.bmp", &m, LOAD_TO_BITMAP, MEM_ANY, 0, 0), ERR_FORMAT);
  EXPECT_EQ(LoadBmp(nullptr, &m, LOAD_TO_BITMAP, MEM_ANY, 0, 0), ERR_NULL_NAME);
  EXPECT_EQ(LoadBmp("none.bmp", &m, LOAD_TO_BITMAP, MEM_ANY, 0, 0), ERR_OPEN);
}

TEST(BmpLoad, FileBackedStorageOnlyForUncompressedTwentyFourBitFiles) {
  Bmp b;
  b.pixels = kRows8;
  BitMap m{};
  // An 8-bit file cannot stay in the file, and the load fails instead of falling back to another
  // storage. The handle count below shows that the file was closed again.
  EXPECT_EQ(Load(b, &m, MEM_KEEP_IN_FILE), ERR_SOURCE);
  EXPECT_FALSE(BitMapHasStorage(&m));
  EXPECT_EQ(DosOpenHandleCount(), 0u);
}

TEST(BmpSave, RoundTripsBothKindsEveryDepthAndStorageKind) {
  struct Case {
    int16_t source, target;
  } cases[] = {{1, 4}, {1, 8},  {1, 24},  {4, 4},   {4, 8},  {4, 24},
               {8, 8}, {8, 24}, {16, 24}, {24, 24}, {32, 24}};
  for (Kind kind : {Kind::Conventional, Kind::Ems, Kind::Xms, Kind::Disk}) {
    for (const Case& c : cases) {
      for (int16_t bmpKind : {BMP_KIND_WINDOWS, BMP_KIND_OS2}) {
        BitMap picture{};
        // A width of 11 needs fill bytes at each target depth: 6 bytes become 8 at 4 bits, 11
        // become 12 at 8 bits, and 33 become 36 at 24 bits.
        MakeBitMap(&picture, kind, 11, 6, c.source);
        FillPattern(&picture, c.source * 3 + bmpKind);
        // Of these depths only 24 is divisible by 3, so the 24-bit pictures are bottom-up and, by
        // the next line, red first. The others are top-down with BgrOrder set, so both layouts
        // pass through SaveBmp.
        picture.Orientation = c.source % 3 == 0 ? 0 : 2;
        picture.BgrOrder = c.source == 24 ? 0 : 1;
        ASSERT_EQ(SaveBmp("r.bmp", &picture, c.target, bmpKind), SUCCESS);
        BitMap back{};
        ASSERT_EQ(LoadBmp("r.bmp", &back, LOAD_TO_BITMAP, StorageOptionsFor(kind), 0, 0), SUCCESS);
        EXPECT_EQ(back.BitsPerPixel, c.target);
        std::vector<uint8_t> want = TopDownRgb(&picture), got = TopDownRgb(&back);
        // A 16-bit source has only 5 bits per component, so the low 3 bits depend on how they are
        // widened and are masked on both sides.
        if (c.source == 16) {
          for (uint8_t& v : want)
            v &= 0xF8;
          for (uint8_t& v : got)
            v &= 0xF8;
        }
        EXPECT_EQ(DifferingPixels(want, got), 0)
            << KindName(kind) << " " << c.source << " -> " << c.target << " kind " << bmpKind;
        FreeBitMap(&back);
        FreeBitMap(&picture);
      }
    }
  }
}

TEST(BmpSave, KindsDifferOnlyInHeadersAndPaletteEntries) {
  BitMap m{};
  MakeBitMap(&m, Kind::Conventional, 5, 3, 8);
  FillPattern(&m, 2);
  ASSERT_EQ(SaveBmp("w.bmp", &m, 8, BMP_KIND_WINDOWS), SUCCESS);
  ASSERT_EQ(SaveBmp("o.bmp", &m, 8, 2), SUCCESS);
  std::vector<uint8_t> w = ReadFile("w.bmp"), o = ReadFile("o.bmp");
  // Two bytes of the little-endian offset are enough, as both values are below 65536.
  EXPECT_EQ(w[10] | w[11] << 8, 54 + 1024);
  EXPECT_EQ(o[10] | o[11] << 8, 26 + 768) << "OS/2 8-bit pixels at 794";
  EXPECT_EQ(w[14], 40);
  EXPECT_EQ(o[14], 12);
  // An assertion, because std::equal would read past the end of o if its pixel part were shorter.
  ASSERT_EQ(w.size() - 1078, o.size() - 794);
  EXPECT_TRUE(std::equal(w.begin() + 1078, w.end(), o.begin() + 794)) << "identical pixels";
  EXPECT_EQ(w[2] | w[3] << 8, static_cast<int>(w.size()));
  FreeBitMap(&m);

  // A 24-bit BMP loaded and saved again keeps its pixel bytes.
  ASSERT_EQ(LoadBmp("w.bmp", &m, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
  ASSERT_EQ(SaveBmp("t.bmp", &m, 24, 1), SUCCESS);
  FreeBitMap(&m);
  ASSERT_EQ(LoadBmp("t.bmp", &m, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
  ASSERT_EQ(SaveBmp("u.bmp", &m, 24, 1), SUCCESS);
  // Compares whole files, so the headers must be repeated exactly too.
  EXPECT_EQ(ReadFile("t.bmp"), ReadFile("u.bmp"));
  FreeBitMap(&m);

  // A 1-bit picture at 8 bits: index 0 black, every other entry white.
  MakeBitMap(&m, Kind::Conventional, 8, 1, 1);
  ASSERT_EQ(SaveBmp("one.bmp", &m, 8, 1), SUCCESS);
  std::vector<uint8_t> one = ReadFile("one.bmp");
  EXPECT_EQ(one[54], 0);
  // Palette entries take 4 bytes after the 54 bytes of headers. This is the blue of entry 1, and
  // the next check is the red of entry 255.
  EXPECT_EQ(one[54 + 4], 255);
  EXPECT_EQ(one[54 + 4 * 255 + 2], 255);
  FreeBitMap(&m);
}

TEST(BmpSave, Failures) {
  BitMap m{};
  MakeBitMap(&m, Kind::Conventional, 4, 4, 24);
  EXPECT_EQ(SaveBmp("x.bmp", &m, 1, 1), ERR_ARGUMENT);
  EXPECT_EQ(SaveBmp("x.bmp", &m, 32, 1), ERR_ARGUMENT);
  FailDosCreate(1);
  EXPECT_EQ(SaveBmp("x.bmp", &m, 24, 1), ERR_CREATE);
  // 20 bytes stop the write inside the 54 bytes of headers. 58 let the headers through and stop it
  // 4 bytes into the first 12-byte row.
  for (int64_t limit : {int64_t{20}, int64_t{54 + 4}}) {
    LimitDosWrites(limit);
    EXPECT_EQ(SaveBmp("x.bmp", &m, 24, 1), ERR_WRITE) << limit;
    // Lifts the limit, which would otherwise still hold for the saves that follow.
    LimitDosWrites(-1);
  }
  FailFarAllocation(1);
  EXPECT_EQ(SaveBmp("x.bmp", &m, 24, 2), ERR_NO_MEMORY);
  FreeBitMap(&m);
}

TEST(BmpStream, WritesPaddedRowsThatLoadBack) {
  for (int16_t kind : {BMP_KIND_WINDOWS, BMP_KIND_OS2}) {
    // One return value carries either the file handle or an error code, so it must be checked
    // before it is used as a handle.
    int16_t file = BeginBmpStream("s.bmp", 3, 4, kind);
    ASSERT_GE(file, 0);
    std::vector<uint8_t> rows(9 * 4);
    for (size_t i = 0; i < rows.size(); ++i)
      rows[i] = static_cast<uint8_t>(i * 5);
    // The caller passes rows packed at 3 * 3 = 9 bytes, and the writer pads each to 12. Splitting
    // the picture into 3 rows and 1 row shows that the position carries over between calls.
    ASSERT_EQ(WriteBmpStreamRows(file, rows.data(), 3), SUCCESS);
    ASSERT_EQ(WriteBmpStreamRows(file, rows.data() + 27, 1), SUCCESS);
    EndBmpStream(file);
    std::vector<uint8_t> bytes = ReadFile("s.bmp");
    const size_t headers = kind == BMP_KIND_WINDOWS ? 54 : 26;
    ASSERT_EQ(bytes.size(), headers + 4 * 12);
    // The size field already covers all four rows, 102 bytes for Windows and 74 for OS/2.
    EXPECT_EQ(bytes[2] | bytes[3] << 8, static_cast<int>(bytes.size()));
    BitMap m{};
    ASSERT_EQ(LoadBmp("s.bmp", &m, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
    auto loaded = RowsOf(&m);
    // The first row delivered is the bottom row.
    EXPECT_EQ(loaded[3], std::vector<uint8_t>(rows.begin(), rows.begin() + 9));
    EXPECT_EQ(loaded[0], std::vector<uint8_t>(rows.begin() + 27, rows.end()));
    FreeBitMap(&m);
  }
  EXPECT_EQ(BeginBmpStream("s.bmp", 0, 4, 1), ERR_ARGUMENT);
  FailDosCreate(1);
  EXPECT_EQ(BeginBmpStream("s.bmp", 3, 4, 1), ERR_CREATE);
  // Ten bytes are fewer than either kind's headers, so the failure shows that BeginBmpStream
  // writes them itself.
  LimitDosWrites(10);
  EXPECT_EQ(BeginBmpStream("s.bmp", 3, 4, 1), ERR_WRITE);
  LimitDosWrites(-1);
}
