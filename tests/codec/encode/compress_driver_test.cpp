// The compress driver: every storage kind and pixel layout of a BitMap source, TGA files read
// directly (plain and run-length, 16, 24 and 32 bits), field coding, and the failure paths with
// their clean-up.
#include <gtest/gtest.h>

#include "codec/bands.h"
#include "core/file_access.h"
#include "platform/dos.h"
#include "platform/far_heap.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "tests/codec/encode/encode_fixtures.h"

using namespace encode_test;
using orva_test::Kind;

namespace {

// Compresses one picture by many routes and checks that the written bytes agree, then drives the
// failure paths. The equivalence tests take one output as reference and compare later ones with
// it, skipping the 24-byte ORVA header where depth or image type may differ. The failure tests arm
// a fault in the DOS, heap or keyboard layer, check the status and, for the cases that stop part
// way, that the codec is idle again. The fixture resets the codec around each test, but armed
// faults and machine settings are shared state that a test clears itself. The band tests call the
// allocator and memory probe directly, and the last test feeds the band loop from a callback.
class CompressDriver : public CodecTest {};

// Each call writes the same out.bin, so the result is only kept in the returned vector. A wrong
// status is recorded without stopping the test, and whatever the file then holds is returned.
std::vector<uint8_t> CompressToBytes(BitMap* b, int16_t format, int16_t qfactor = 50) {
  EXPECT_EQ(CompressBitMap(b, "out.bin", format, qfactor, 0), SUCCESS);
  return orva_test::ReadFile("out.bin");
}

TEST_F(CompressDriver, EveryStorageKindGivesTheSameFile) {
  const int width = 150, height = 90;
  const std::vector<uint8_t> bgr = Picture(width, height);
  std::vector<uint8_t> first;
  for (Kind kind : {Kind::Conventional, Kind::Ems, Kind::Xms, Kind::Disk, Kind::DiskUncached}) {
    BitMap b{};
    MakeColourBitMap(&b, kind, width, height, bgr);
    const std::vector<uint8_t> f = CompressToBytes(&b, ORVA2JFIF);
    // The BitMap still reads back what it holds.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    // The top, a middle and the last of the 90 rows, read after compression to show that the
    // source was not altered on any kind of storage.
    for (int16_t y : {0, 45, 89}) {
      ASSERT_GT(GetBitMapRow(&b, row.data(), y, static_cast<uint16_t>(row.size())), 0);
      EXPECT_EQ(0, std::memcmp(row.data(), &bgr[static_cast<size_t>(y) * width * 3], row.size()))
          << orva_test::KindName(kind);
    }
    FreeBitMap(&b);
    // The conventional BitMap comes first and sets the reference, so its own comparison holds
    // trivially; the other four kinds are the real check.
    if (first.empty()) first = f;
    EXPECT_EQ(f, first) << orva_test::KindName(kind);
  }
}

TEST_F(CompressDriver, PixelLayoutsOfTheSamePictureGiveTheSameFile) {
  const int width = 40, height = 24;
  std::vector<uint8_t> bgr = Picture(width, height);
  // Clearing the low three bits means the 16-bit copy below loses nothing. The mask must come
  // before the reference is made, since every other layout is built from these bytes.
  for (uint8_t& v : bgr)
    v &= 0xF8;  // representable in 5 bits exactly
  BitMap b{};
  MakeColourBitMap(&b, Kind::Conventional, width, height, bgr);
  const std::vector<uint8_t> reference = CompressToBytes(&b, JFIF);
  FreeBitMap(&b);

  // Orientation 0 (row 0 at the bottom) with the rows stored the other way up.
  std::vector<uint8_t> flipped(bgr.size());
  for (int y = 0; y < height; ++y) {
    // Stored row 0 receives picture row 23 and stored row 23 receives picture row 0, so a
    // bottom-up reading restores the picture.
    std::memcpy(&flipped[static_cast<size_t>(y) * width * 3],
                &bgr[static_cast<size_t>(height - 1 - y) * width * 3],
                static_cast<size_t>(width) * 3);
  }
  MakeColourBitMap(&b, Kind::Ems, width, height, flipped, 0);
  EXPECT_EQ(CompressToBytes(&b, JFIF), reference) << "orientation 0";
  FreeBitMap(&b);

  // Red, green, blue order (BgrOrder 0).
  std::vector<uint8_t> rgb = bgr;
  // Exchanges the outer bytes of each pixel and leaves green in the middle.
  for (size_t i = 0; i < rgb.size(); i += 3)
    std::swap(rgb[i], rgb[i + 2]);
  MakeColourBitMap(&b, Kind::Xms, width, height, rgb);
  b.BgrOrder = 0;
  EXPECT_EQ(CompressToBytes(&b, JFIF), reference) << "rgb";
  FreeBitMap(&b);

  // 32 bits: the fourth byte is ignored.
  orva_test::MakeBitMap(&b, Kind::Disk, width, height, 32);
  b.BgrOrder = 1;
  b.Orientation = 2;
  for (int y = 0; y < height; ++y) {
    std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
    for (int x = 0; x < width; ++x) {
      std::memcpy(&row[4 * x], &bgr[(static_cast<size_t>(y) * width + x) * 3], 3);
      // A value that varies from pixel to pixel, so that if the fourth byte reached the conversion
      // the output would differ from the reference.
      row[4 * x + 3] = static_cast<uint8_t>(x * 13 + y);
    }
    ASSERT_GT(
        PutBitMapRow(&b, row.data(), static_cast<int16_t>(y), static_cast<uint16_t>(row.size())),
        0);
  }
  EXPECT_EQ(CompressToBytes(&b, JFIF), reference) << "32 bits";
  FreeBitMap(&b);

  // 16 bits: R in bits 10-14, G in 5-9, B in 0-4.
  orva_test::MakeBitMap(&b, Kind::Conventional, width, height, 16);
  b.BgrOrder = 1;
  b.Orientation = 2;
  for (int y = 0; y < height; ++y) {
    std::vector<uint8_t> row(static_cast<size_t>(width) * 2);
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
      // Bytes 0x08, 0x10, 0xF8 (blue, green, red) give 1, 2 and 31, hence 1 + 64 + 31744 = 0x7C41,
      // stored low byte first as 0x41, 0x7C.
      const uint16_t w =
          static_cast<uint16_t>((p[0] >> 3) | ((p[1] >> 3) << 5) | ((p[2] >> 3) << 10));
      row[2 * x] = static_cast<uint8_t>(w);
      row[2 * x + 1] = static_cast<uint8_t>(w >> 8);
    }
    ASSERT_GT(
        PutBitMapRow(&b, row.data(), static_cast<int16_t>(y), static_cast<uint16_t>(row.size())),
        0);
  }
  const std::vector<uint8_t> sixteen = CompressToBytes(&b, JFIF);
  FreeBitMap(&b);
  // 5-bit channels widen with their low bits filled, so compare against that picture.
  std::vector<uint8_t> widened = bgr;
  // After the mask a channel is 0 or at least 8. 0x08 becomes 15 and 0xF8 becomes 255, while 0
  // stays 0, so black and full intensity are both exact.
  for (uint8_t& v : widened)
    v = v != 0 ? static_cast<uint8_t>(v | 7) : 0;
  MakeColourBitMap(&b, Kind::Conventional, width, height, widened);
  EXPECT_EQ(sixteen, CompressToBytes(&b, JFIF)) << "16 bits";
  FreeBitMap(&b);

  // 8-bit colour-mapped pixels through the palette.
  orva_test::MakeBitMap(&b, Kind::Ems, width, height, 8);
  b.Orientation = 2;
  std::vector<uint8_t> index(static_cast<size_t>(width) * height);
  // 7 and 256 have no common factor, so any 256 successive pixels use every palette entry once,
  // and the 960 pixels reach the whole palette.
  for (size_t i = 0; i < index.size(); ++i)
    index[i] = static_cast<uint8_t>((i * 7) % 256);
  // The three components follow different ramps, so exchanged channels would show. Entry 100 is
  // 100, 155 and 44, the last being 300 wrapped to a byte.
  for (int i = 0; i < 256; ++i) {
    b.Palette[3 * i] = static_cast<uint8_t>(i);
    b.Palette[3 * i + 1] = static_cast<uint8_t>(255 - i);
    b.Palette[3 * i + 2] = static_cast<uint8_t>(i * 3);
  }
  std::vector<uint8_t> expanded(index.size() * 3);
  for (size_t i = 0; i < index.size(); ++i) {
    // The palette holds red first and the 24-bit picture blue first, so each entry is copied in
    // reverse: index 100 expands to 44, 155, 100.
    expanded[3 * i] = b.Palette[3 * index[i] + 2];
    expanded[3 * i + 1] = b.Palette[3 * index[i] + 1];
    expanded[3 * i + 2] = b.Palette[3 * index[i]];
  }
  for (int y = 0; y < height; ++y) {
    ASSERT_GT(
        PutBitMapRow(&b, &index[static_cast<size_t>(y) * width], static_cast<int16_t>(y), width),
        0);
  }
  const std::vector<uint8_t> mapped = CompressToBytes(&b, JFIF);
  FreeBitMap(&b);
  MakeColourBitMap(&b, Kind::Conventional, width, height, expanded);
  EXPECT_EQ(mapped, CompressToBytes(&b, JFIF)) << "8-bit palette";
  FreeBitMap(&b);
}

TEST_F(CompressDriver, TgaFilesReadDirectly) {
  // Neither 77 nor 35 is a multiple of 8, so the blocks at the right and bottom edges are only
  // partly covered by the picture.
  const int width = 77, height = 35;
  std::vector<uint8_t> bgr = Picture(width, height);
  for (int depth : {16, 24, 32}) {
    std::vector<uint8_t> reference;
    for (bool runLength : {false, true}) {
      orva_test::WriteFile("in.tga", TgaFile(width, height, depth, runLength, false, bgr));
      ASSERT_EQ(CompressTgaFile("in.tga", "out.orv", ORVA, 30, 0), SUCCESS) << depth;
      const std::vector<uint8_t> f = orva_test::ReadFile("out.orv");
      EXPECT_EQ(f[20], depth);                                  // the TGA keeps its own depth
      EXPECT_EQ(f[6] & 0x0F, runLength ? 10 : 2);               // and its image type
      // The low bits count the attribute bits of a pixel, and bit 5 stays clear because TgaFile is
      // asked for bottom-first rows.
      EXPECT_EQ(f[21], depth == 32 ? 8 : depth == 16 ? 1 : 0);  // and descriptor
      // The plain file is compressed first and becomes the reference for the run-length file of
      // the same depth.
      if (reference.empty()) {
        reference = f;
      } else {
        // Same pixels, so the same coded data; only the image type differs.
        EXPECT_EQ(std::vector<uint8_t>(f.begin() + 24, f.end()),
                  std::vector<uint8_t>(reference.begin() + 24, reference.end()))
            << depth << " bits, run-length";
      }
    }
    // Only at depth 24 does the reference hold the same colours as a 32-bit file; a 16-bit file
    // has already lost the low bits of each channel.
    if (depth == 24) {
      orva_test::WriteFile("in32.tga", TgaFile(width, height, 32, false, false, bgr));
      ASSERT_EQ(CompressTgaFile("in32.tga", "out32.orv", ORVA, 30, 0), SUCCESS);
      const std::vector<uint8_t> f = orva_test::ReadFile("out32.orv");
      EXPECT_EQ(std::vector<uint8_t>(f.begin() + 24, f.end()),
                std::vector<uint8_t>(reference.begin() + 24, reference.end()))
          << "32 bits: the fourth byte is ignored";
    }
  }
}

TEST_F(CompressDriver, FieldCodingCodesEveryOtherRow) {
  const int width = 640, height = 480;
  const std::vector<uint8_t> bgr = Picture(width, height);
  // The rows as fed (file order, bottom row first) are coded 1st, 3rd, 5th ...
  std::vector<uint8_t> field;
  // File row 0 is picture row 479, so the rows kept are 479, 477 and so on down to 1, 240 in all.
  for (int i = 0; i < height; i += 2) {
    const int y = height - 1 - i;  // picture row of the i-th file row
    field.insert(field.end(), &bgr[static_cast<size_t>(y) * width * 3],
                 &bgr[static_cast<size_t>(y + 1) * width * 3]);
  }
  std::vector<uint8_t> fieldTopDown(field.size());
  for (int y = 0; y < height / 2; ++y) {
    // TgaFile takes its picture top row first and writes it bottom first, so the kept rows are
    // reversed here and reversed back there. The half-height file then delivers them in the order
    // in which field coding meets them.
    std::memcpy(&fieldTopDown[static_cast<size_t>(y) * width * 3],
                &field[static_cast<size_t>(height / 2 - 1 - y) * width * 3],
                static_cast<size_t>(width) * 3);
  }
  for (bool runLength : {false, true}) {
    orva_test::WriteFile("full.tga", TgaFile(width, height, 24, runLength, false, bgr));
    orva_test::WriteFile("half.tga",
                         TgaFile(width, height / 2, 24, runLength, false, fieldTopDown));
    // A factor above 100 selects field coding. The same data must come from the half-height
    // picture coded without it, which ties the row dropping to a result that does not depend on
    // it.
    ASSERT_EQ(CompressTgaFile("full.tga", "full.orv", ORVA, 101, 0), SUCCESS);  // Q 50, field
    ASSERT_EQ(CompressTgaFile("half.tga", "half.orv", ORVA, 44, 0), SUCCESS);   // Q 50
    const std::vector<uint8_t> full = orva_test::ReadFile("full.orv");
    const std::vector<uint8_t> half = orva_test::ReadFile("half.orv");
    EXPECT_EQ(Le16(full, 18), 240);
    EXPECT_EQ(full[6] & 0xF0, ORVA_FIELD);
    EXPECT_EQ(Le16(full, 22), 50);
    EXPECT_EQ(std::vector<uint8_t>(full.begin() + 24, full.end()),
              std::vector<uint8_t>(half.begin() + 24, half.end()));
  }
  // A BitMap source drops the same rows.
  BitMap b{};
  MakeColourBitMap(&b, Kind::Xms, width, height, bgr);
  ASSERT_EQ(CompressBitMap(&b, "bitmap.orv", ORVA, 101, 0), SUCCESS);
  FreeBitMap(&b);
  const std::vector<uint8_t> fromBitMap = orva_test::ReadFile("bitmap.orv");
  // This is the file left by the last pass of the loop above, so this part has to stay after the
  // loop.
  const std::vector<uint8_t> half = orva_test::ReadFile("half.orv");
  EXPECT_EQ(std::vector<uint8_t>(fromBitMap.begin() + 24, fromBitMap.end()),
            std::vector<uint8_t>(half.begin() + 24, half.end()));
}

TEST_F(CompressDriver, Refusals) {
  // A row of more than 65535 bytes: refused before anything is written.
  orva_test::WriteFile("wide.tga", TgaFile(21846, 1, 24, false, false, Picture(21846, 1)));
  EXPECT_EQ(CompressTgaFile("wide.tga", "wide.jpg", JFIF, 50, 0), ERR_SOURCE_OPEN);
  EXPECT_TRUE(orva_test::ReadFile("wide.jpg").empty());
  // A TGA depth the encoder has no layout for.
  std::vector<uint8_t> odd = TgaFile(16, 8, 24, false, false, Picture(16, 8));
  // Byte 16 of a TGA header is the pixel depth.
  odd[16] = 15;
  orva_test::WriteFile("odd.tga", odd);
  EXPECT_EQ(CompressTgaFile("odd.tga", "odd.jpg", JFIF, 50, 0), ERR_FORMAT);
  // A source that ends early.
  std::vector<uint8_t> shortFile = TgaFile(64, 64, 24, false, false, Picture(64, 64));
  // The whole file is 18 + 12288 bytes. Half of it, 6153 bytes, keeps the header intact, so the
  // file opens normally and the shortage only appears while pixels are read.
  shortFile.resize(shortFile.size() / 2);
  orva_test::WriteFile("short.tga", shortFile);
  EXPECT_EQ(CompressTgaFile("short.tga", "short.jpg", JFIF, 50, 0), ERR_READ);
  std::vector<uint8_t> shortRle = TgaFile(64, 64, 24, true, false, Picture(64, 64));
  // With run-length packets the header does not tell how many bytes must follow, so the early end
  // can only be met while unpacking.
  shortRle.resize(shortRle.size() / 2);
  orva_test::WriteFile("short.tga", shortRle);
  EXPECT_EQ(CompressTgaFile("short.tga", "short.jpg", JFIF, 50, 0), ERR_READ);
  // The output file cannot be created; the output is the source itself.
  orva_test::WriteFile("in.tga", TgaFile(32, 16, 24, false, false, Picture(32, 16)));
  const std::vector<uint8_t> source = orva_test::ReadFile("in.tga");
  FailDosCreate(1);
  EXPECT_EQ(CompressTgaFile("in.tga", "out.jpg", JFIF, 50, 0), ERR_OUTPUT_CREATE);
  EXPECT_EQ(CompressTgaFile("in.tga", "in.tga", JFIF, 50, 0), ERR_OUTPUT_CREATE);
  // The same file under another spelling: comparing the two names as text would not be enough to
  // recognise it.
  EXPECT_EQ(CompressTgaFile("in.tga", "./in.tga", ORVA, 50, 1), ERR_OUTPUT_CREATE);
  // Refusing is not sufficient by itself. It has to happen before the output is created, because
  // creating it would empty the source.
  EXPECT_EQ(orva_test::ReadFile("in.tga"), source);
  // The disk fills up.
  LimitDosWrites(300);
  EXPECT_EQ(CompressTgaFile("in.tga", "out.jpg", JFIF, 50, 0), ERR_WRITE);
  // Lifted at once, so that the limit does not decide the status of the cases that follow.
  LimitDosWrites(-1);
  // No memory at all.
  FailAllFarAllocations(true);
  EXPECT_EQ(CompressTgaFile("in.tga", "out.jpg", JFIF, 50, 0), ERR_NO_MEMORY);
  FailAllFarAllocations(false);
  // A BitMap below 8 bits per pixel.
  BitMap b{};
  orva_test::MakeBitMap(&b, Kind::Conventional, 16, 16, 4);
  EXPECT_EQ(CompressBitMap(&b, "four.jpg", JFIF, 50, 0), ERR_SOURCE);
  FreeBitMap(&b);
  // The BitMap has just been freed, and one without storage reports missing memory, not the
  // unsupported depth reported above.
  EXPECT_EQ(CompressBitMap(&b, "none.jpg", JFIF, 50, 0), ERR_NO_MEMORY);
}

TEST_F(CompressDriver, EveryAllocationFailureCleansUp) {
  const std::vector<uint8_t> bgr = Picture(200, 60);
  orva_test::WriteFile("in.tga", TgaFile(200, 60, 24, true, true, bgr));
  BitMap b{};
  MakeColourBitMap(&b, Kind::Ems, 200, 60, bgr);
  bool sawBandMemory = false;
  // Fails the n-th allocation of a run, for each n in turn. Once n exceeds the number of
  // allocations a run makes, nothing fails and the run succeeds, which is why SUCCESS is accepted
  // too.
  for (uint32_t n = 1; n <= 40; ++n) {
    for (int source = 0; source < 2; ++source) {
      FailFarAllocation(n);
      // The file run uses field coding and the BitMap run does not; both ask for a palette. The
      // one BitMap serves all the runs, so a failed run must leave it usable.
      const int16_t status = source == 0 ? CompressTgaFile("in.tga", "out.orv", ORVA, 101, 1)
                                         : CompressBitMap(&b, "out.orv", ORVA, 30, 1);
      // Disarmed before anything else, since a run with fewer than n allocations would leave the
      // fault waiting for a later one.
      FailFarAllocation(0);
      EXPECT_TRUE(status == SUCCESS || status == ERR_NO_MEMORY || status == ERR_BAND_MEMORY)
          << n << " " << status;
      // Shows that the loop reached the allocation of the bands; without it the test could pass on
      // early failures alone.
      sawBandMemory |= status == ERR_BAND_MEMORY;
      EXPECT_EQ(CodecBusy(), CODEC_IDLE);
      EXPECT_EQ(DosOpenHandleCount(), 0u);
    }
  }
  FreeBitMap(&b);
  EXPECT_TRUE(sawBandMemory);
}

TEST_F(CompressDriver, EscapeAbandonsBetweenBands) {
  MachineConfig config = orva_test::DefaultConfig();
  config.conventionalKb = 120;  // small bands: many of them
  ConfigureMachine(config);
  const std::vector<uint8_t> bgr = Picture(640, 200);
  BitMap b{};
  MakeColourBitMap(&b, Kind::Xms, 640, 200, bgr);
  SetEscapeAbort(1);
  // An ordinary key is queued ahead of Escape (27), so the check has to read past it to find the
  // abort.
  ASSERT_TRUE(PushKey('a'));
  ASSERT_TRUE(PushKey(27));
  EXPECT_EQ(CompressBitMap(&b, "out.jpg", JFIF, 50, 0), ERR_ABORTED);
  SetEscapeAbort(0);
  EXPECT_EQ(CodecBusy(), CODEC_IDLE);
  // Without the setting the key is not looked at.
  ASSERT_TRUE(PushKey(27));
  EXPECT_EQ(CompressBitMap(&b, "out.jpg", JFIF, 50, 0), SUCCESS);
  FreeBitMap(&b);
}

TEST(Bands, StripsAndSeparateRows) {
  struct Case {
    uint16_t width, height;
    int32_t budget;
    int16_t bits;
    uint16_t stripRows, strips;
    int16_t separate;
  } cases[] = {
      {640, 100, 1 << 20, 24, 34, 3, 0},     // 65280 / 1920 = 34 rows a strip
      {640, 100, 1920 * 10, 24, 10, 10, 0},  // the budget decides
      {640, 20, 1 << 20, 24, 20, 1, 0},      // the band height decides
      {640, 100, 1920 * 7, 24, 8, 100, 1},   // 7 rows: every row by itself
      {21800, 4, 1 << 20, 24, 8, 4, 1},      // a row above 65280 bytes
      {100, 9, 1 << 20, 8, 9, 1, 0},
  };
  // With 1920-byte rows, 100 rows in strips of 34 need three strips, the last one short. A budget
  // of 7 rows is below the smallest strip of 8, so each row gets its own allocation and Strips
  // counts rows. At 21800 pixels a row is 65400 bytes, over the strip limit, with the same result.
  for (const Case& c : cases) {
    BandSet bands{};
    ASSERT_EQ(AllocateBands(&bands, c.width, c.height, c.budget, c.bits), 0);
    EXPECT_EQ(bands.StripRows, c.stripRows) << c.width << " " << c.budget;
    EXPECT_EQ(bands.Strips, c.strips);
    EXPECT_EQ(bands.RowsSeparate, c.separate);
    for (uint16_t r = 0; r < c.height; ++r) {
      ASSERT_NE(bands.Rows[r], nullptr);
      // Writes the full length of each row, so a row that is too short or overlaps memory it does
      // not own can show up.
      std::memset(bands.Rows[r], 0x5A, bands.RowBytes);
      // Inside a strip the rows lie end to end. The first row of a strip, such as row 34 in the
      // first case, may be anywhere.
      if (!c.separate && r % c.stripRows != 0) {
        EXPECT_EQ(bands.Rows[r], bands.Rows[r - 1] + bands.RowBytes);
      }
    }
    FreeBands(&bands);
    EXPECT_EQ(bands.Rows, nullptr);
  }
  BandSet bands{};
  FailFarAllocation(1);
  EXPECT_EQ(AllocateBands(&bands, 100, 10, 1 << 20, 24), ERR_NO_MEMORY);
  // This size needs three strips, so the fault strikes after other allocations have succeeded; the
  // null Rows below shows that a partial set is not left behind.
  FailFarAllocation(3);
  EXPECT_EQ(AllocateBands(&bands, 640, 100, 1 << 20, 24), ERR_BAND_MEMORY);
  EXPECT_EQ(bands.Rows, nullptr);
  FailFarAllocation(0);
}

TEST(Bands, MemoryProbe) {
  int32_t budget = 0;
  ASSERT_EQ(MeasureMemory(&budget), 0);
  // 523264 is 511 KB, from which 16384 bytes are held back, leaving 506880.
  EXPECT_EQ(budget, 523264 - 16384);  // 600 KB free: the first try succeeds
  MachineConfig config = orva_test::DefaultConfig();
  config.conventionalKb = 100;
  ConfigureMachine(config);
  ASSERT_EQ(MeasureMemory(&budget), 0);
  EXPECT_LE(budget, 100 * 1024 - 16384);
  // With 100 KB the ceiling is 86016 bytes. Together with the whole-kilobyte check below, only
  // 84992 and 86016 pass, so the probe must come within a step of what is free.
  EXPECT_GT(budget, 100 * 1024 - 16384 - 2048);
  EXPECT_EQ(budget % 1024, 0);
  FailAllFarAllocations(true);
  EXPECT_EQ(MeasureMemory(&budget), ERR_NO_MEMORY);
  FailAllFarAllocations(false);
  // There is no fixture here to restore the machine, so the default memory size is put back for
  // the tests that follow.
  ConfigureMachine(orva_test::DefaultConfig());
}

}  // namespace

// A source of the kind the TARGA screen is: rows delivered by a callback into the shared band
// loop, with the driver's output buffer and file set up by the caller.
struct ScreenSource {
  // Position and count are kept apart because field coding moves two lines for each row delivered.
  // Both persist between calls, so each band continues where the last one ended.
  int16_t nextLine = 0;
  int16_t linesRead = 0;
};

int16_t ReadScreenRows(void* context, uint8_t* const* rows, uint16_t count, uint16_t rowBytes,
                       int16_t field) {
  auto* s = static_cast<ScreenSource*>(context);
  for (uint16_t i = 0; i < count; ++i) {
    for (uint16_t x = 0; x < rowBytes / 2; ++x) {
      const uint16_t w = static_cast<uint16_t>(((x / 16) & 31) | ((s->nextLine & 31) << 5));
      rows[i][2 * x] = static_cast<uint8_t>(w);
      rows[i][2 * x + 1] = static_cast<uint8_t>(w >> 8);
    }
    s->nextLine = static_cast<int16_t>(s->nextLine + (field ? 2 : 1));
    ++s->linesRead;
  }
  return 0;
}

TEST_F(CompressDriver, ScreenLikeRowSource) {
  for (int16_t qfactor : {30, 101}) {
    // The last argument asks for a palette, so the zero palette byte checked below is a decision
    // of the compressor and not just the default.
    ASSERT_EQ(SetCompressOptions(ORVA, qfactor, 1), SUCCESS);
    CompressSettings* s = GetCompressSettings();
    s->SourceDevice = SOURCE_DEVICE_TARGA;
    s->SourceKind = SOURCE_TGA_DIRECT;
    int32_t budget = 0;
    ASSERT_EQ(MeasureMemory(&budget), 0);
    const int16_t file = OpenFile("screen.orv", OPEN_CREATE_BINARY, OPEN_MODE_READ_WRITE);
    ASSERT_GE(file, 0);
    ASSERT_EQ(StartCompressOutput(file, budget), 0);
    OrvaSourceHeader header{};
    header.Width = 512;
    header.Height = 480;
    header.PixelDepth = 16;
    ScreenSource screen;
    const uint8_t palette[768] = {};
    EXPECT_EQ(CompressRows(header, 0, palette, CompressRowSource{ReadScreenRows, &screen}, budget),
              0);
    // Output is stopped while the file is still open, since anything left in the buffer needs the
    // handle.
    StopCompressOutput();
    DosClose(file);
    const std::vector<uint8_t> f = orva_test::ReadFile("screen.orv");
    ASSERT_GT(f.size(), 24u);
    EXPECT_EQ(Le16(f, 16), 512);
    EXPECT_EQ(Le16(f, 18), qfactor > 100 ? 240 : 480);
    EXPECT_EQ(f[20], 16);
    EXPECT_EQ(f[5], 0);  // never a palette for the screen
    EXPECT_EQ(screen.linesRead, qfactor > 100 ? 240 : 480);
    // Both modes cover the whole screen: 480 steps of one line, or 240 steps of two.
    EXPECT_EQ(screen.nextLine, 480);
    EXPECT_EQ(CodecBusy(), CODEC_IDLE);
  }
}
