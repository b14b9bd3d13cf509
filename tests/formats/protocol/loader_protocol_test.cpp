// The loader protocol: the read-ahead buffer, CopyBaseName, the BitMap preparation and its reuse
// rule, the destinations the loaders refuse, the row depth conversion, the compression source.
#include "formats/loader.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "core/file_access.h"
#include "core/status.h"
#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "platform/dos.h"
#include "platform/far_heap.h"
#include "tests/formats/protocol/image_fixtures.h"
#include "tests/support/test_support.h"

using namespace orva_test;

namespace {

// Checks the services that the format loaders share: buffered reading, base names, BitMap
// preparation, depth conversion, the sources for compression and for saving, and the count of
// filled rows. Most tests write a small file, run it through these calls and compare with bytes
// kept in memory. The read-ahead buffer, the compression source and the filled-row count are
// reached without a handle, so they are shared state: a test pairs StartReadAhead with
// StopReadAhead, releases the compression source at its end, and reads the count before another
// load replaces it.
std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> v(n);
  // Multiplying by 31 alone would repeat after 256 bytes; the added i / 256 shifts each block by
  // one, so a block read twice or skipped shows up.
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<uint8_t>(i * 31 + i / 256);
  return v;
}

int16_t OpenForReading(const char* name) {
  return OpenFile(name, OPEN_READ_BINARY, OPEN_MODE_READ);
}

}  // namespace

TEST(ReadAhead, RequestSpanningTheRefillReturnsOldThenNewBytesInOrder) {
  std::vector<uint8_t> data = Counting(kReadAheadBytes + 5000);
  WriteFile("data.bin", data);
  int16_t file = OpenForReading("data.bin");
  ASSERT_GE(file, 0);
  ASSERT_EQ(StartReadAhead(), kReadAheadBytes);
  std::vector<uint8_t> got(data.size());
  // 61000 bytes leave 440 buffered; the next request takes those and 2560 from the refill.
  ASSERT_EQ(ReadAhead(file, got.data(), 61000), 61000);
  ASSERT_EQ(ReadAhead(file, got.data() + 61000, 3000), 3000);
  // The buffer holds 61440 bytes and the file 5000 more, so 66440 - 64000 leaves 2440 bytes for a
  // request of 60000.
  uint16_t rest = static_cast<uint16_t>(data.size() - 64000);
  EXPECT_EQ(ReadAhead(file, got.data() + 64000, 60000), rest) << "short only at the end";
  // At the end of the file no byte is delivered, so the start of got stays intact for the
  // comparison below.
  EXPECT_EQ(ReadAhead(file, got.data(), 10), 0);
  EXPECT_EQ(got, data);
  StopReadAhead();
  EXPECT_EQ(ReadAheadSize(), 0);
  DosClose(file);
}

TEST(ReadAhead, ShrinksBy1024OnAllocationFailureAndWorksUnbuffered) {
  std::vector<uint8_t> data = Counting(3000);
  WriteFile("data.bin", data);
  int16_t file = OpenForReading("data.bin");
  // The first attempt fails and the second, 1024 bytes smaller, succeeds: 61440 becomes 60416.
  FailFarAllocation(1);
  EXPECT_EQ(StartReadAhead(), kReadAheadBytes - 1024);
  StopReadAhead();

  FailAllFarAllocations(true);
  // A size of 0 is no error: the reads below must then give the same results straight from the
  // file.
  EXPECT_EQ(StartReadAhead(), 0);
  FailAllFarAllocations(false);
  std::vector<uint8_t> got(3000);
  EXPECT_EQ(ReadAhead(file, got.data(), 1000), 1000);
  EXPECT_EQ(ReadAheadByte(file), data[1000]);
  // 1000 bytes and one single byte are gone, so 1999 of the 3000 remain.
  EXPECT_EQ(ReadAhead(file, got.data() + 1001, 5000), 1999);
  // The single byte was returned and not stored in got, so its gap is filled before the whole is
  // compared.
  got[1000] = data[1000];
  EXPECT_EQ(got, data);
  EXPECT_EQ(ReadAheadByte(file), -1);
  StopReadAhead();
  DosClose(file);
}

TEST(ReadAhead, HalvingStartAndBytes) {
  std::vector<uint8_t> data = Counting(20000);
  WriteFile("data.bin", data);
  int16_t file = OpenForReading("data.bin");
  FailFarAllocation(1);
  // One failed attempt halves 16384 to 8192. The 20000 bytes then take three fills, 8192, 8192 and
  // 3616, so the loop crosses two refills.
  EXPECT_EQ(StartReadAheadHalving(16384), 8192);
  std::vector<uint8_t> got;
  // Bytes come back as 0 to 255 and the end as a negative number, so a data byte of FFh does not
  // stop the loop.
  for (int b; (b = ReadAheadByte(file)) >= 0;)
    got.push_back(static_cast<uint8_t>(b));
  EXPECT_EQ(got, data);
  StopReadAhead();
  DosClose(file);
}

TEST(CopyBaseName, TakesTheNameAfterTheLastSeparator) {
  // The result has at most 12 characters, the length of an 8.3 name, and longer names are cut. The
  // scan runs from the end of the path: in MY DIR the backslash is met before the space, so that
  // space does no harm. A path ending in a separator gives an empty name.
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"C:\\IMAGES\\1993\\PHOTO.TGA", "PHOTO.TGA"},
      {"A:X.PCX", "X.PCX"},
      {"PLAIN.BMP", "PLAIN.BMP"},
      {"dir/sub/pic.bmp", "pic.bmp"},
      {"C:\\MY DIR\\A.TGA", "A.TGA"},
      {"MY FILE.TGA", " FILE.TGA"},  // a space ends the scan and starts the name
      {"C:\\A_VERY_LONG_NAME.TARGA", "A_VERY_LONG_"},
      {"C:\\", ""},
  };
  for (const Case& c : cases) {
    char name[14];
    // Filled with x so that a missing terminator shows as extra characters.
    std::memset(name, 'x', sizeof name);
    CopyBaseName(c.path, name);
    EXPECT_STREQ(name, c.name) << c.path;
  }
}

TEST(LoaderProtocol, StorageIsReusedOnlyWhenWidthHeightAndDepthMatch) {
  BitMap picture{};
  MakeBitMap(&picture, Kind::Conventional, 6, 5, 24);
  FillPattern(&picture);
  // One picture saved at two depths gives files of equal width and height, which leaves depth as
  // the sole difference between the loads below.
  ASSERT_EQ(SaveTga("deep.tga", &picture, 24), SUCCESS);
  ASSERT_EQ(SaveTga("flat.tga", &picture, 8), SUCCESS);
  FreeBitMap(&picture);

  BitMap bitMap{};
  ASSERT_EQ(LoadTga("deep.tga", &bitMap, LOAD_TO_BITMAP, MEM_ANY, 3, 4), SUCCESS);
  uint8_t* storage = bitMap.Storage.Block;
  // Same size and depth: the storage stays, and so does the descriptor's position.
  ASSERT_EQ(LoadTga("deep.tga", &bitMap, LOAD_TO_BITMAP, MEM_ANY, 9, 9), SUCCESS);
  // The same block address shows that the second load wrote into the storage already there, and
  // position 3 shows that its own 9, 9 was ignored.
  EXPECT_EQ(bitMap.Storage.Block, storage);
  EXPECT_EQ(bitMap.XPosition, 3);
  // Same size, other depth: new storage of the file's depth, not 8-bit rows in 24-bit storage.
  ASSERT_EQ(LoadTga("flat.tga", &bitMap, LOAD_TO_BITMAP, MEM_ANY, 1, 2), SUCCESS);
  EXPECT_EQ(bitMap.BitsPerPixel, 8);
  // Six one-byte pixels are padded to a multiple of four.
  EXPECT_EQ(bitMap.BytesPerLine, 8);
  EXPECT_EQ(bitMap.XPosition, 1);
  EXPECT_EQ(bitMap.YPosition, 2);
  FreeBitMap(&bitMap);
}

TEST(LoaderProtocol, GeometryChecks) {
  EXPECT_EQ(CheckLoadGeometry(1, 1, 24), SUCCESS);
  EXPECT_EQ(CheckLoadGeometry(0, 5, 8), ERR_FORMAT);
  EXPECT_EQ(CheckLoadGeometry(5, -1, 8), ERR_FORMAT);
  // At 1 bit this row needs just 5000 bytes; the width itself is refused, being above the 32767 a
  // signed 16-bit field can hold.
  EXPECT_EQ(CheckLoadGeometry(40000, 1, 1), ERR_VARIANT);
  // 3 x 21845 is 65535, which still fits 16 bits until padding to a multiple of four makes it
  // 65536. One pixel less gives 65532, which needs no padding.
  EXPECT_EQ(CheckLoadGeometry(21845, 1, 24), ERR_VARIANT) << "a padded row of 65536 bytes";
  EXPECT_EQ(CheckLoadGeometry(21844, 1, 24), SUCCESS);
  EXPECT_EQ(CheckLoadGeometry(10, 10, 12), ERR_VARIANT);
}

TEST(RowDepth, ConversionTable) {
  // Widening keeps the index, and 8 to 4 bits keeps the high half of the byte. Reducing to 1 bit
  // applies a threshold: from 8 bits 15 gives 0 and 16 gives 1, from 4 bits 3 gives 0 and 4 gives
  // 1. So 4 to 1 turns 0 4 3 F 7 5 0 0 into 01011100, or 5Ch. Odd widths leave a partly used last
  // byte whose spare bits are zero.
  struct Case {
    int16_t from, to;
    std::vector<uint8_t> in, out;
    uint16_t width;
  } cases[] = {
      {1, 8, {0xA5, 0x80}, {1, 0, 1, 0, 0, 1, 0, 1, 1}, 9},
      {4, 8, {0x12, 0xF3, 0x40}, {1, 2, 15, 3, 4}, 5},
      {8, 1, {0, 15, 16, 255, 3, 200, 16, 0, 99}, {0x36, 0x80}, 9},
      {8, 4, {0x12, 0x34, 0xFF, 0x0F, 0xA0}, {0x13, 0xF0, 0xA0}, 5},
      {4, 1, {0x04, 0x3F, 0x75, 0x00, 0x90}, {0x5C, 0x80}, 9},
      {1, 4, {0xB1, 0x80}, {0x10, 0x11, 0x00, 0x01, 0x10}, 9},
      {2, 8, {0x1B, 0xC0}, {0, 1, 2, 3, 3}, 5},
  };
  for (const Case& c : cases) {
    // The conversion works in place, so the buffer must hold the wider form: two bytes of 1-bit
    // pixels grow to nine bytes.
    std::vector<uint8_t> row(32, 0);
    std::copy(c.in.begin(), c.in.end(), row.begin());
    ConvertRowDepth(row.data(), c.width, c.from, c.to);
    std::vector<uint8_t> got(row.begin(), row.begin() + c.out.size());
    EXPECT_EQ(got, c.out) << c.from << " -> " << c.to;
  }
}

TEST(CompressionSource, OpenersReportSizeStartRowAndRefuseShallowSources) {
  BitMap picture{};
  MakeBitMap(&picture, Kind::Conventional, 7, 5, 24);
  FillPattern(&picture);
  ASSERT_EQ(SaveTga("a.tga", &picture, 24), SUCCESS);
  ASSERT_EQ(SaveBmp("a.bmp", &picture, 24, BMP_KIND_WINDOWS), SUCCESS);
  ASSERT_EQ(SaveBmp("b.bmp", &picture, 8, BMP_KIND_WINDOWS), SUCCESS);
  ASSERT_EQ(SavePcx("a.pcx", &picture, 8), SUCCESS);
  ASSERT_EQ(SavePcx("c.pcx", &picture, 4), SUCCESS);
  FreeBitMap(&picture);

  // Starts at 9 so that the 0 expected below must have been written by the opener.
  int16_t w = 0, h = 0, grey = 9;
  // The TGA file has a bottom-left origin; mode 2 keeps it, other modes turn it.
  ASSERT_EQ(OpenTgaSource("a.tga", &w, &h, MEM_ANY, 2, &grey), SUCCESS);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 5);
  EXPECT_EQ(grey, 0);
  EXPECT_EQ(CompressionSourceBitMap()->Orientation, 0);
  EXPECT_EQ(CompressionSourceStartRow(), 0);
  ASSERT_EQ(OpenTgaSource("a.tga", &w, &h, MEM_ANY, 0, &grey), SUCCESS);
  EXPECT_EQ(CompressionSourceBitMap()->Orientation, 2);
  // Turned to top row first, the five rows are read from the other end, so the start row is 5 - 1
  // instead of 0.
  EXPECT_EQ(CompressionSourceStartRow(), 4);

  // 24-bit BMP: file-backed, rows in file order.
  ASSERT_EQ(OpenBmpSource("a.bmp", &w, &h, MEM_ANY, 2, &grey), SUCCESS);
  EXPECT_NE(CompressionSourceBitMap()->Flags & BITMAP_FILE_BACKED, 0);
  EXPECT_EQ(CompressionSourceBitMap()->Orientation, 0);
  ASSERT_EQ(OpenBmpSource("a.bmp", &w, &h, MEM_ANY, 0, &grey), SUCCESS);
  EXPECT_EQ(CompressionSourceBitMap()->Orientation, 2);
  EXPECT_EQ(CompressionSourceStartRow(), 4);
  // 8-bit BMP: the file-backed load is refused and the ordinary one succeeds.
  ASSERT_EQ(OpenBmpSource("b.bmp", &w, &h, MEM_ANY, 2, &grey), SUCCESS);
  EXPECT_EQ(CompressionSourceBitMap()->Flags & BITMAP_FILE_BACKED, 0);
  EXPECT_EQ(CompressionSourceBitMap()->Orientation, 2);

  ASSERT_EQ(OpenPcxSource("a.pcx", &w, &h, MEM_ANY, 3, &grey), SUCCESS);
  EXPECT_EQ(CompressionSourceBitMap()->Orientation, 3);
  // The 4-bit file loads well enough as a picture but is too shallow as a source. The refusal must
  // also drop the BitMap, as the next check shows.
  EXPECT_EQ(OpenPcxSource("c.pcx", &w, &h, MEM_ANY, 2, &grey), ERR_SOURCE);
  EXPECT_FALSE(BitMapHasStorage(CompressionSourceBitMap()));
  EXPECT_EQ(OpenTgaSource("missing.tga", &w, &h, MEM_ANY, 2, &grey), 0);
  // The openers above follow one another with no release between them, so each has to replace what
  // the one before it left.
  ReleaseCompressionSource();
}

TEST(SaveSource, ReadingThroughTheCopyKeepsADiskBitMapsCacheTrue) {
  for (bool throughCopy : {true, false}) {
    BitMap b{};
    MakeBitMap(&b, Kind::Disk, 300, 200, 24);  // 180 000 bytes behind a 32 KB cache
    FillPattern(&b, 7);
    auto want = RowsOf(&b);
    // Writes the same bytes again, so the contents do not change but the cache now holds unsaved
    // data near offset 179100.
    PutBitMapRow(&b, want[199].data(), 199, 900);  // a dirty window at the end
    SaveSource source{};
    ASSERT_EQ(OpenSaveSource(&b, false, &source), SUCCESS);
    std::vector<uint8_t> row(904);
    // Reading through the copied descriptor moves the cache without going through b, while Rows is
    // the ordinary way; both must leave b usable.
    BitMap* reader = throughCopy ? &source.Working : source.Rows;
    // Row 0 lies far outside a 32 KB window around row 199, so that window has to be written back
    // before the start of the data is loaded.
    ASSERT_EQ(GetBitMapRow(reader, row.data(), 0, 900), 900);
    EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + 900), want[0]);
    CloseSaveSource(&source);
    // If b still took the old window for the current one, rows would come back from the wrong
    // place or row 199 would be lost.
    EXPECT_EQ(RowsOf(&b), want) << (throughCopy ? "through the copy" : "through Rows");
    FreeBitMap(&b);
  }
}

TEST(LoaderProtocol, LoadsCountTheRowsAShortFileHadToFill) {
  BitMap picture{};
  MakeBitMap(&picture, Kind::Conventional, 120, 90, 8);
  FillPattern(&picture);
  struct Case {
    const char* name;
    // The savers take the name first and a depth, so small wrappers give them one signature. PCX
    // is saved at 4 bits because an 8-bit file has its palette after the pixels; cutting it would
    // make the load fail instead of filling rows.
    int16_t (*save)(BitMap*, const char*);
    LoaderFn load;
  } cases[] = {
      {"a.tga", [](BitMap* b, const char* n) { return SaveTga(n, b, 8); }, LoadTga},
      {"a.bmp", [](BitMap* b, const char* n) { return SaveBmp(n, b, 8, BMP_KIND_WINDOWS); },
       LoadBmp},
      {"a.gif", [](BitMap* b, const char* n) { return SaveGif(n, b, 8); }, LoadGif},
      {"a.tif", [](BitMap* b, const char* n) { return SaveTif(n, b, 8); }, LoadTif},
      {"a.pcx", [](BitMap* b, const char* n) { return SavePcx(n, b, 4); }, LoadPcx},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.save(&picture, c.name), SUCCESS);
    BitMap loaded{};
    ASSERT_EQ(c.load(c.name, &loaded, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
    EXPECT_EQ(LoadFilledRows(), 0) << "a complete file";
    FreeBitMap(&loaded);
    // The same file without its second half (every saver writes its header, palette and
    // directory before the pixels; the GIF loses its trailer as well).
    std::vector<uint8_t> bytes = ReadFile(c.name);
    // Headers, palettes and compression move the cut away from exactly half the rows. The BMP has
    // 1078 bytes before its pixels and 11878 in total, so half of it keeps 4861 pixel bytes, or 40
    // full rows of 120.
    bytes.resize(bytes.size() / 2);
    WriteFile("cut.bin", bytes);
    ASSERT_EQ(c.load("cut.bin", &loaded, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS)
        << "a file cut short still loads";
    // Copied at once, because the next load sets the count anew.
    const int16_t filled = LoadFilledRows();
    EXPECT_GT(filled, 20);
    EXPECT_LT(filled, 90);
    FreeBitMap(&loaded);
    // A fresh disk BitMap lets the load stop where the data ends; the count is the same.
    ASSERT_EQ(c.load("cut.bin", &loaded, LOAD_TO_BITMAP, StorageOptionsFor(Kind::Disk), 0, 0),
              SUCCESS);
    EXPECT_EQ(LoadFilledRows(), filled);
    FreeBitMap(&loaded);
    // A load that fails early starts the count again.
    EXPECT_NE(c.load("missing.bin", &loaded, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
    // The last successful load left a count above 20, so a 0 here shows that the reset happens
    // before the file is opened.
    EXPECT_EQ(LoadFilledRows(), 0);
  }
  FreeBitMap(&picture);
}
