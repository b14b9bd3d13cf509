// PCX loading and saving: hand-built files of every supported plane layout, runs across lines,
// the two-colour rule, bad headers, the file-backed row source, and round trips through SavePcx.
#include "formats/pcx.h"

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

// Builds PCX files byte by byte, checks what the loader makes of them, then runs the saver and
// either inspects its bytes or loads them back. A load test changes fields of a 4 x 2, 8-bit
// description; Load writes the result of Bytes to disk and passes the file to LoadPcx, and RowsOf
// or TopDownRgb turns the BitMap into plain vectors to compare. A successful load leaves storage
// in the BitMap, and Load clears the descriptor without freeing it, so FreeBitMap must come before
// the next Load into the same variable.
struct Pcx {
  uint8_t manufacturer = 10, bits = 8, planes = 1;
  uint16_t width = 4, height = 2, lineBytes = 4;
  uint16_t xMin = 0;
  std::vector<uint8_t> map16;  // header colour map
  // Run-coded lines as they stand in the file: a byte with both top bits set holds a count in its
  // low six bits and the value follows; a smaller byte stands for itself.
  std::vector<uint8_t> data;
  bool trailingPalette = true;
  uint8_t marker = 12;

  // The fields are not checked against each other or against the data, which lets a test describe
  // a contradictory file.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> v{manufacturer, 5, 1, bits};
    Append16(v, xMin);
    Append16(v, 0);
    // The limits are inclusive: width 4 from 0 gives 3. Width 0 from 0 wraps and is stored as
    // FFFFh, which reads back as 65536 columns, while width 0 from 10 gives 9, a maximum below the
    // minimum.
    Append16(v, xMin + width - 1u);
    Append16(v, height - 1u);
    Append16(v, 0);
    Append16(v, 0);
    std::vector<uint8_t> map = map16;
    map.resize(48, 0);
    v.insert(v.end(), map.begin(), map.end());
    v.push_back(0);
    v.push_back(planes);
    Append16(v, lineBytes);
    Append16(v, 1);
    v.resize(128, 0);
    v.insert(v.end(), data.begin(), data.end());
    // Two 4-bit planes also satisfy this product, so that refused layout still gets a palette and
    // cannot fail merely for lack of one.
    if (bits * planes == 8 && trailingPalette) {
      v.push_back(marker);
      for (int i = 0; i < 256; ++i) {
        // The three channels run differently, so swapped or shifted palette bytes show: entry 10
        // is 10, 245, 5.
        v.push_back(static_cast<uint8_t>(i));
        v.push_back(static_cast<uint8_t>(255 - i));
        v.push_back(static_cast<uint8_t>(i / 2));
      }
    }
    return v;
  }
};

int16_t Load(const Pcx& pcx, BitMap* bitMap, uint16_t options = MEM_ANY) {
  WriteFile("p.pcx", pcx.Bytes());
  *bitMap = BitMap{};
  return LoadPcx("p.pcx", bitMap, LOAD_TO_BITMAP, options, 0, 0);
}

// Rows 0: 5 5 5 7, 1: 7 7 200 0 (200 is above C0h, so it needs a count byte).
const std::vector<uint8_t> kSplitRuns = {0xC3, 5, 7, 0xC2, 7, 0xC1, 200, 0};
// The run of three 7s puts one pixel in row 0 and two in row 1, so the decoder has to carry a run
// over the line end. C0h 99 is a run of length zero and must add no pixel.
const std::vector<uint8_t> kCrossingRuns = {0xC3, 5, 0xC3, 7, 0xC1, 200, 0xC0, 99, 0};

}  // namespace

TEST(PcxLoad, RunsAcrossLinesDecodeLikeSplitRunsAndTheTrailingPaletteIsRead) {
  for (Kind kind : {Kind::Conventional, Kind::Xms, Kind::Disk}) {
    for (const auto& data : {kSplitRuns, kCrossingRuns}) {
      Pcx p;
      p.data = data;
      BitMap b{};
      ASSERT_EQ(Load(p, &b, StorageOptionsFor(kind)), SUCCESS) << KindName(kind);
      EXPECT_EQ(b.BitsPerPixel, 8);
      EXPECT_EQ(b.Orientation, 2);
      EXPECT_EQ(b.BgrOrder, 0);
      EXPECT_EQ(b.FileFormat, 1);
      EXPECT_EQ(b.ColorCount, 256);
      EXPECT_EQ(b.Palette[3 * 10 + 1], 245);
      auto rows = RowsOf(&b);
      EXPECT_EQ(rows[0], (std::vector<uint8_t>{5, 5, 5, 7}));
      EXPECT_EQ(rows[1], (std::vector<uint8_t>{7, 7, 200, 0}));
      FreeBitMap(&b);
    }
  }
}

TEST(PcxLoad, TwoColourFileWithEqualEntriesGetsTheComplement) {
  Pcx p;
  p.bits = 1;
  p.width = 16;
  p.lineBytes = 2;
  // The two literals make row 0; the run of two 81h makes row 1.
  p.data = {0x70, 0x0F, 0xC2, 0x81};
  p.map16 = {10, 20, 30, 10, 20, 30};
  BitMap b{};
  ASSERT_EQ(Load(p, &b), SUCCESS);
  EXPECT_EQ(b.ColorCount, 2);
  // The second entry repeats the first, so it becomes 255 minus each channel: 10, 20, 30 gives
  // 245, 235, 225. Without that both pixel values would look the same.
  const uint8_t expected[] = {10, 20, 30, 245, 235, 225};
  EXPECT_EQ(std::memcmp(b.Palette, expected, 6), 0);
  EXPECT_EQ(RowsOf(&b)[1], (std::vector<uint8_t>{0x81, 0x81}));
  FreeBitMap(&b);
  p.map16 = {0, 0, 0, 1, 2, 3};
  ASSERT_EQ(Load(p, &b), SUCCESS);
  EXPECT_EQ(b.Palette[3], 1) << "different entries stay";
  FreeBitMap(&b);
}

TEST(PcxLoad, FourOneBitPlanesMergeIntoFourBitPixels) {
  Pcx p;
  p.bits = 1;
  p.planes = 4;
  p.width = 8;
  p.height = 1;
  p.lineBytes = 2;  // one padding byte per plane line
  // planes 0..3 of pixels 0..7
  p.data = {0x80, 0, 0x40, 0, 0x20, 0, 0xC1, 0xFF, 0};
  // The header map has room for exactly 16 entries of three bytes, so byte 47 is the last one that
  // 4-bit pixels can use.
  for (int i = 0; i < 48; ++i)
    p.map16.push_back(static_cast<uint8_t>(i));
  BitMap b{};
  ASSERT_EQ(Load(p, &b), SUCCESS);
  EXPECT_EQ(b.BitsPerPixel, 4);
  EXPECT_EQ(b.ColorCount, 16);
  EXPECT_EQ(b.Palette[47], 47);
  // Plane 0 supplies the lowest bit and plane 3 the highest. Pixel 0 has planes 0 and 3 set,
  // giving 9; pixel 1 has 1 and 3, giving Ah; pixel 2 has 2 and 3, giving Ch; the other five have
  // plane 3 alone, giving 8. The padding bytes must not turn into pixels.
  EXPECT_EQ(RowsOf(&b)[0], (std::vector<uint8_t>{0x9A, 0xC8, 0x88, 0x88}));
  FreeBitMap(&b);
}

TEST(PcxLoad, ThreeEightBitPlanesLoadAsTwentyFourBitColour) {
  Pcx p;
  p.planes = 3;
  p.width = 3;
  p.height = 2;
  // One byte more than the width, so each colour line ends in a fill byte that has to be dropped
  // before the planes are interleaved.
  p.lineBytes = 4;
  p.data = {1,    2,  3,    0,  4,    5, 6, 0, 7, 8, 9, 0,  // row 0: red, green, blue lines
            0xC4, 10, 0xC4, 20, 0xC4, 30};
  BitMap b{};
  ASSERT_EQ(Load(p, &b), SUCCESS);
  EXPECT_EQ(b.BitsPerPixel, 24);
  EXPECT_EQ(b.BgrOrder, 0);
  EXPECT_EQ(b.ColorCount, 0);
  auto rows = RowsOf(&b);
  EXPECT_EQ(rows[0], (std::vector<uint8_t>{1, 4, 7, 2, 5, 8, 3, 6, 9}));
  EXPECT_EQ(rows[1], (std::vector<uint8_t>{10, 20, 30, 10, 20, 30, 10, 20, 30}));
  FreeBitMap(&b);
}

TEST(PcxLoad, LinesLongerThanTheRowAreCutAndTruncatedDataLeavesZeros) {
  Pcx p;
  p.width = 2;
  p.lineBytes = 40;
  p.data = {0xFF, 1, 0xC3, 2, 0xC1, 9, 0xC3, 3};  // 63 + 3 + 1 + 3 bytes: lines of 40
  BitMap b{};
  ASSERT_EQ(Load(p, &b), SUCCESS);
  auto rows = RowsOf(&b);
  EXPECT_EQ(rows[0], (std::vector<uint8_t>{1, 1}));
  // Row 1 starts at decoded byte 40, still inside the first run of 63, so both its pixels are 1.
  // Skipping the 38 surplus bytes of row 0 must use up the run's count as well.
  EXPECT_EQ(rows[1], (std::vector<uint8_t>{1, 1}));
  FreeBitMap(&b);

  // Three planes (no trailing palette): the data ends inside the first red line.
  p.planes = 3;
  p.lineBytes = 4;
  p.width = 4;
  p.data = {0xC2, 6};
  ASSERT_EQ(Load(p, &b), SUCCESS);
  rows = RowsOf(&b);
  // Two red samples arrive before the end of the data, so red is set in pixels 0 and 1 and
  // everything after them is zero.
  EXPECT_EQ(rows[0], (std::vector<uint8_t>{6, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(rows[1], std::vector<uint8_t>(12, 0));
  FreeBitMap(&b);
}

TEST(PcxLoad, BadFilesAreRefused) {
  struct Case {
    const char* what;
    Pcx pcx;
    int16_t status;
  };
  std::vector<Case> cases;
  // Each case starts from a file that loads and applies its own change, so the expected status
  // belongs to that change.
  auto add = [&](const char* what, auto change, int16_t status) {
    Pcx p;
    p.data = kSplitRuns;
    change(p);
    cases.push_back({what, p, status});
  };
  add(
      "manufacturer 5", [](Pcx& p) { p.manufacturer = 5; }, ERR_FORMAT);
  add(
      "palette marker 11", [](Pcx& p) { p.marker = 11; }, ERR_READ);
  add(
      "no trailing palette", [](Pcx& p) { p.trailingPalette = false; }, ERR_READ);
  add(
      "2-bit pixels", [](Pcx& p) { p.bits = 2; }, ERR_VARIANT);
  add(
      "two 4-bit planes", [](Pcx& p) { p.bits = 4, p.planes = 2; }, ERR_VARIANT);
  add(
      "four 8-bit planes", [](Pcx& p) { p.planes = 4; }, ERR_VARIANT);
  add(
      "lines shorter than the width", [](Pcx& p) { p.lineBytes = 3; }, ERR_FORMAT);
  add(
      "x max below x min", [](Pcx& p) { p.xMin = 10, p.width = 0; }, ERR_FORMAT);
  add(
      "width 65536", [](Pcx& p) { p.width = 0; }, ERR_VARIANT);
  // 3 x 30000 is 90000 bytes a row. The line length is still 4, shorter than the width, so the
  // expected status also fixes that the size limit is reported ahead of the short line; the same
  // holds for width 65536.
  add(
      "row above 65535 bytes", [](Pcx& p) { p.planes = 3, p.width = 30000; }, ERR_VARIANT);
  for (Case& c : cases) {
    BitMap b{};
    EXPECT_EQ(Load(c.pcx, &b), c.status) << c.what;
    // A refused load must leave no storage behind, which is why this loop has no FreeBitMap.
    EXPECT_FALSE(BitMapHasStorage(&b)) << c.what;
  }
  // Byte 0 holds the right manufacturer value, 10, but 100 bytes cannot fill the 128-byte header.
  WriteFile("short.pcx", std::vector<uint8_t>(100, 10));
  BitMap b{};
  EXPECT_EQ(LoadPcx("short.pcx", &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0), ERR_FORMAT);
  EXPECT_EQ(LoadPcx(nullptr, &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0), ERR_NULL_NAME);
  EXPECT_EQ(LoadPcx("none.pcx", &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0), ERR_OPEN);
}

TEST(PcxLoad, FileBackedRowsDecodeOnDemandInAnyOrder) {
  BitMap picture{};
  MakeBitMap(&picture, Kind::Conventional, 300, 150, 8);
  FillPattern(&picture, 4);
  ASSERT_EQ(SavePcx("big.pcx", &picture, 8), SUCCESS);
  BitMap b{};
  ASSERT_EQ(LoadPcx("big.pcx", &b, LOAD_TO_BITMAP, MEM_KEEP_IN_FILE, 0, 0), SUCCESS);
  ASSERT_NE(b.Flags & BITMAP_FILE_BACKED, 0);
  auto want = RowsOf(&picture);
  std::vector<uint8_t> row(b.BytesPerLine);
  // Coded lines differ in length, so a row's file position cannot be computed from its number. The
  // order covers neighbouring rows, jumps ahead, steps back from 149 to 120 and 7, and a return to
  // row 0.
  for (int y : {0, 1, 149, 120, 7, 148, 0}) {
    ASSERT_EQ(GetBitMapRow(&b, row.data(), static_cast<int16_t>(y), b.BytesPerLine),
              b.BytesPerLine);
    EXPECT_EQ(std::vector<uint8_t>(row.begin(), row.begin() + 300), want[y]) << y;
  }
  EXPECT_EQ(RowsOf(&b), want);
  FreeBitMap(&b);
  FreeBitMap(&picture);
}

// Found by the fuzzer as a slow input: a file-backed PCX whose data ends at once but whose header
// declares 13705 x 9317 pixels of three planes with 65284-byte lines.
TEST(PcxLoad, FileBackedRowsPastTheEndOfTheDataAreZero) {
  Pcx p;
  p.planes = 3;
  p.width = 13705;
  p.height = 9317;
  p.lineBytes = 65284;
  p.data = {0xC5, 7, 1, 2};
  BitMap b{};
  ASSERT_EQ(Load(p, &b, MEM_KEEP_IN_FILE), SUCCESS);
  std::vector<uint8_t> row(b.BytesPerLine);
  // The last row comes first and again after row 0, so the end of the data is met both on a fresh
  // BitMap and after stepping back.
  for (int16_t y : {int16_t{9316}, int16_t{4000}, int16_t{0}, int16_t{9316}}) {
    // A filler that is neither zero nor a data value proves that the read writes the whole row,
    // instead of leaving the buffer as it was.
    std::fill(row.begin(), row.end(), 0xEE);
    ASSERT_EQ(GetBitMapRow(&b, row.data(), y, b.BytesPerLine), b.BytesPerLine) << y;
    std::vector<uint8_t> want(b.BytesPerLine, 0);
    if (y == 0) {
      for (int x = 0; x < 5; ++x)
        want[3 * x] = 7;
      // The run gives red 7 to pixels 0 to 4; the literals 1 and 2 are red of pixels 5 and 6, at
      // bytes 3 x 5 and 3 x 6.
      want[15] = 1, want[18] = 2;
    }
    EXPECT_EQ(row, want) << y;
  }
  FreeBitMap(&b);
}

TEST(PcxSave, RoundTripsForEveryDepthThatKeepsThePixels) {
  struct Case {
    int16_t source, target;
  } cases[] = {{1, 1}, {1, 4}, {1, 8}, {4, 4}, {4, 8}, {8, 8}};
  for (Kind kind : {Kind::Conventional, Kind::Ems, Kind::Disk}) {
    for (const Case& c : cases) {
      // At 1 bit these widths leave a line with one used bit, a partly used second byte, and eight
      // full bytes.
      for (int16_t width : {1, 13, 64}) {
        BitMap picture{};
        MakeBitMap(&picture, kind, width, 9, c.source);
        FillPattern(&picture, width);
        // Changing this after the fill leaves the stored rows alone and makes row 0 the bottom
        // one. TopDownRgb allows for it on both sides, so a file written in the wrong row order
        // shows up as differing pixels.
        picture.Orientation = width == 13 ? 0 : 2;
        ASSERT_EQ(SavePcx("r.pcx", &picture, c.target), SUCCESS);
        BitMap back{};
        ASSERT_EQ(LoadPcx("r.pcx", &back, LOAD_TO_BITMAP, StorageOptionsFor(kind), 0, 0), SUCCESS);
        EXPECT_EQ(back.BitsPerPixel, c.target);
        // DifferingPixels returns -1 when the sizes differ, so comparing with 0 catches a wrong
        // width or height too.
        EXPECT_EQ(DifferingPixels(TopDownRgb(&picture), TopDownRgb(&back)), 0)
            << KindName(kind) << " " << c.source << " -> " << c.target << " width " << width;
        FreeBitMap(&back);
        FreeBitMap(&picture);
      }
    }
  }
}

TEST(PcxSave, DepthReductionsAndLayout) {
  // An 8-bit grey picture at 4 bits keeps the top four bits and writes the 16-level ramp.
  BitMap b{};
  MakeBitMap(&b, Kind::Conventional, 3, 1, 8);
  const uint8_t grey[4] = {0x00, 0x7F, 0xF5};
  PutBitMapRow(&b, grey, 0, 4);
  ASSERT_EQ(SavePcx("g.pcx", &b, 4), SUCCESS);
  std::vector<uint8_t> file = ReadFile("g.pcx");
  EXPECT_EQ(file[3], 4);
  EXPECT_EQ(file[66], 2) << "bytes per line ((3 + 1) / 2 + 1) & ~1";
  // The ramp steps by 17, so level 1 is 17 and level 15 is 255; the map starts at byte 16 of the
  // header.
  EXPECT_EQ(file[16 + 3 * 15], 255);
  EXPECT_EQ(file[16 + 3 * 1], 17);
  // The pixels become 0, 7 and Fh, packed as 07h F0h. F0h would read as a count, so it is written
  // as a run of one. Nothing follows the pixels, since a 4-bit file has its palette in the header.
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 128, file.end()),
            (std::vector<uint8_t>{0x07, 0xC1, 0xF0}));
  FreeBitMap(&b);

  // An odd width at 8 bits: an even line with a fill byte; runs longer than 63 are split.
  MakeBitMap(&b, Kind::Conventional, 131, 1, 8);
  std::vector<uint8_t> row(132, 0);
  std::fill(row.begin(), row.begin() + 130, 3);
  row[130] = 5;
  PutBitMapRow(&b, row.data(), 0, 132);
  ASSERT_EQ(SavePcx("o.pcx", &b, 8), SUCCESS);
  file = ReadFile("o.pcx");
  EXPECT_EQ(file[66] | file[67] << 8, 132);
  // The last 769 bytes are the marker and 256 entries of three bytes, so this cuts out just the
  // coded line.
  std::vector<uint8_t> encoded(file.begin() + 128, file.end() - 769);
  // 130 equal pixels split into 63 + 63 + 4; the single 5 and the fill byte 0 are below C0h and
  // stand for themselves.
  EXPECT_EQ(encoded, (std::vector<uint8_t>{0xFF, 3, 0xFF, 3, 0xC4, 3, 5, 0}));
  EXPECT_EQ(file[file.size() - 769], 12);
  FreeBitMap(&b);

  // A 24-bit picture at 8 bits: a 256-colour file with the optimised palette.
  MakeBitMap(&b, Kind::Conventional, 5, 5, 24);
  FillPattern(&b, 1);
  ASSERT_EQ(SavePcx("d.pcx", &b, 8), SUCCESS);
  BitMap back{};
  ASSERT_EQ(LoadPcx("d.pcx", &back, LOAD_TO_BITMAP, MEM_ANY, 0, 0), SUCCESS);
  EXPECT_EQ(back.BitsPerPixel, 8);
  FreeBitMap(&back);
  FreeBitMap(&b);
}

TEST(PcxSave, EncoderAndFailures) {
  const uint8_t line[] = {192, 1, 1, 7};
  // Room for twice the input, the worst case in which each byte needs a count byte in front of it.
  uint8_t out[8];
  ASSERT_EQ(EncodePcxLine(line, 4, out), 5u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{0xC1, 192, 0xC2, 1, 7}));

  BitMap b{};
  MakeBitMap(&b, Kind::Conventional, 4, 4, 8);
  EXPECT_EQ(SavePcx("x.pcx", &b, 2), ERR_ARGUMENT);
  EXPECT_EQ(SavePcx("x.pcx", &b, 24), ERR_ARGUMENT);
  // Armed just before the save it is meant for; the write failures below depend on creation
  // working again.
  FailDosCreate(1);
  EXPECT_EQ(SavePcx("x.pcx", &b, 8), ERR_CREATE);
  // 50 bytes stop inside the header and 130 just after it. The other two go further, yet stay far
  // below the 897 bytes that header and palette take by themselves.
  for (int64_t limit : {int64_t{50}, int64_t{130}, int64_t{128 + 12}, int64_t{128 + 12 + 1}}) {
    LimitDosWrites(limit);
    EXPECT_EQ(SavePcx("x.pcx", &b, 8), ERR_WRITE) << limit;
    // Lifted before the next pass, and before later tests write their files.
    LimitDosWrites(-1);
  }
  FreeBitMap(&b);
}
