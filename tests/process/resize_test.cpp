// Resizing: spread tables, packed pixel copies, whole-factor scaling against a plain
// nearest-neighbour reference, the fraction walk, the fills, and in-place replacement, on every
// depth and storage kind.
#include "process/resize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/status.h"
#include "platform/far_heap.h"
#include "tests/process/pixels.h"
#include "tests/support/test_support.h"

using orva_test::Kind;
using orva_test::MakeBitMap;
using process_test::Fill;
using process_test::Image;
using process_test::kDepths;
using process_test::kKinds;
using process_test::Pattern;
using process_test::Read;

namespace {

// Scales a patterned source of the given size and returns source and result as read back.
struct Scaled {
  Image source;
  Image result;
};

Scaled ScaleOnce(Kind kind, int16_t bits, int16_t ws, int16_t hs, int16_t wd, int16_t hd,
                 int16_t* status) {
  BitMap source;
  BitMap destination;
  MakeBitMap(&source, kind, ws, hs, bits);
  MakeBitMap(&destination, kind, wd, hd, bits);
  Fill(&source, [bits](int x, int y) { return Pattern(x, y, bits); });
  *status = ResizeBitMap(&source, &destination);
  Scaled s{Read(&source), Read(&destination)};
  FreeBitMap(&destination);
  FreeBitMap(&source);
  return s;
}

}  // namespace

TEST(SpreadTable, MarksQEntriesEvenly) {
  for (uint16_t q = 0; q <= 255; ++q) {
    uint8_t table[256];
    std::memset(table, 0xEE, sizeof table);
    SpreadTable(q, table);
    int marked = 0;
    int first = -1;
    for (int i = 0; i < 256; ++i) {
      ASSERT_LE(table[i], 1);
      marked += table[i];
      if (table[i] && first < 0) first = i;
    }
    EXPECT_EQ(marked, q);
    if (q > 0) {
      EXPECT_EQ(first, 0);
    }
  }
  uint8_t half[256];
  SpreadTable(128, half);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(half[i], i % 2 == 0 ? 1 : 0) << i;
}

TEST(CopyPackedPixel, OneAndFourBits) {
  uint8_t row[2] = {0xFF, 0xFF};
  const uint8_t source = 0x40;             // bit offset 1 set, 0 clear
  CopyPackedPixel(row, 0, &source, 0, 1);  // first pixel of a byte: the byte is cleared
  EXPECT_EQ(row[0], 0x00);
  CopyPackedPixel(row, 3, &source, 1, 1);
  EXPECT_EQ(row[0], 0x10);
  const uint8_t nibbles = 0xA5;
  CopyPackedPixel(row, 8, &nibbles, 4, 4);  // low nibble to the high half, low half cleared
  EXPECT_EQ(row[1], 0x50);
  CopyPackedPixel(row, 12, &nibbles, 0, 4);
  EXPECT_EQ(row[1], 0x5A);
}

TEST(ResizeBitMap, WholeFactorsEqualNearestNeighbour) {
  struct Factor {
    int fx, fy;
  };
  for (Kind kind : kKinds) {
    for (int16_t bits : kDepths) {
      for (Factor f : {Factor{2, 2}, Factor{3, 1}, Factor{1, 3}, Factor{2, 3}}) {
        const int16_t ws = 13, hs = 7;
        SCOPED_TRACE(testing::Message() << orva_test::KindName(kind) << " " << bits << " bits ×"
                                        << f.fx << " ×" << f.fy);
        int16_t status = 0;
        Scaled s = ScaleOnce(kind, bits, ws, hs, static_cast<int16_t>(ws * f.fx),
                             static_cast<int16_t>(hs * f.fy), &status);
        ASSERT_EQ(status, SUCCESS);
        for (int y = 0; y < hs * f.fy; ++y) {
          for (int x = 0; x < ws * f.fx; ++x) {
            ASSERT_EQ(s.result.At(x, y), s.source.At(x / f.fx, y / f.fy)) << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(ResizeBitMap, HalvingKeepsTheMarkedHalfInOrder) {
  // 200 × 100 to 100 × 50: r = 0, q = 128, so 128 of every 256 pixels and rows survive (the
  // marked ones, every other one with a step of one where the spread evens out), in order, and
  // fill the destination exactly.
  for (Kind kind : kKinds) {
    BitMap source;
    BitMap destination;
    MakeBitMap(&source, kind, 200, 100, 24);
    MakeBitMap(&destination, kind, 100, 50, 24);
    Fill(&source, [](int x, int y) { return static_cast<uint32_t>(x | y << 12); });
    ASSERT_EQ(ResizeBitMap(&source, &destination), SUCCESS);
    Image out = Read(&destination);
    for (int y = 0; y < 50; ++y) {
      for (int x = 0; x < 100; ++x) {
        uint32_t column = out.At(x, y) & 0xFFF;
        uint32_t row = out.At(x, y) >> 12;
        ASSERT_EQ(column, out.At(x, 0) & 0xFFF);  // every row walks the same columns
        ASSERT_EQ(row, out.At(0, y) >> 12);
        ASSERT_TRUE(column == 2u * x || column + 1 == 2u * x) << x << "," << y;
        ASSERT_TRUE(row == 2u * y || row + 1 == 2u * y) << x << "," << y;
        if (x > 0) {
          ASSERT_GT(column, out.At(x - 1, y) & 0xFFF);
        }
        if (y > 0) {
          ASSERT_GT(row, out.At(x, y - 1) >> 12);
        }
      }
    }
    FreeBitMap(&destination);
    FreeBitMap(&source);
  }
}

TEST(ResizeBitMap, ThreeToFourRepeatsTheLastPixelAndZeroFillsTheLastRow) {
  // F = ((4 × 256 / 3) × 3) / 256 = 3: r = 1, q = 0 on both axes.
  for (int16_t bits : kDepths) {
    int16_t status = 0;
    Scaled s = ScaleOnce(Kind::Xms, bits, 3, 3, 4, 4, &status);
    ASSERT_EQ(status, SUCCESS) << bits;
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) {
        ASSERT_EQ(s.result.At(x, y), s.source.At(x < 3 ? x : 2, y)) << bits << " " << x << "," << y;
      }
    }
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(s.result.At(x, 3), 0u) << bits;
  }
}

TEST(ResizeBitMap, CopiesTheDescriptorFieldsAndRefusesWhatItCannotScale) {
  BitMap source;
  BitMap destination;
  MakeBitMap(&source, Kind::Conventional, 8, 8, 8);
  MakeBitMap(&destination, Kind::Conventional, 2, 2, 8);
  source.Palette[5] = 77;
  source.BgrOrder = 1;
  source.Orientation = 0;
  source.XPosition = 12;
  EXPECT_EQ(ResizeBitMap(&source, &destination), SUCCESS);
  EXPECT_EQ(destination.Palette[5], 77);
  EXPECT_EQ(destination.BgrOrder, 1);
  EXPECT_EQ(destination.Orientation, 0);
  EXPECT_EQ(destination.XPosition, 12);

  BitMap tiny;  // 8 → 1: F = ((256 / 8) × 8) / 256 = 1, still possible; 300 → 1 is not
  MakeBitMap(&tiny, Kind::Conventional, 1, 1, 8);
  EXPECT_EQ(ResizeBitMap(&source, &tiny), SUCCESS);
  BitMap wide;
  MakeBitMap(&wide, Kind::Conventional, 300, 1, 8);
  EXPECT_EQ(ResizeBitMap(&wide, &tiny), ERR_RANGE);

  BitMap deeper;
  MakeBitMap(&deeper, Kind::Conventional, 4, 4, 24);
  EXPECT_EQ(ResizeBitMap(&source, &deeper), ERR_ARGUMENT);

  BitMap twoBit;
  BitMap twoBitOut;
  MakeBitMap(&twoBit, Kind::Conventional, 8, 8, 2);
  MakeBitMap(&twoBitOut, Kind::Conventional, 16, 16, 2);
  EXPECT_EQ(ResizeBitMap(&twoBit, &twoBitOut), ERR_ARGUMENT);
  EXPECT_EQ(ResizeBitMapInPlace(&twoBit, 16, 16), ERR_ARGUMENT);
  EXPECT_EQ(twoBit.Width, 8);

  FailFarAllocation(1);
  EXPECT_EQ(ResizeBitMap(&source, &destination), ERR_NO_MEMORY);
  FailFarAllocation(2);
  EXPECT_EQ(ResizeBitMap(&source, &destination), ERR_NO_MEMORY);
  FailFarAllocation(0);

  for (BitMap* b : {&source, &destination, &tiny, &wide, &deeper, &twoBit, &twoBitOut}) {
    FreeBitMap(b);
  }
}

TEST(ResizeBitMapInPlace, ReplacesTheImage) {
  for (Kind kind : kKinds) {
    BitMap b;
    MakeBitMap(&b, kind, 10, 6, 24);
    Fill(&b, [](int x, int y) { return Pattern(x, y, 24); });
    Image before = Read(&b);
    uint16_t storage = b.Flags;
    EXPECT_EQ(ResizeBitMapInPlace(&b, 10, 6), SUCCESS);  // same size: nothing changes
    EXPECT_EQ(b.Flags, storage);

    b.Flags |= BITMAP_OPTIMIZED | BITMAP_GREY;
    std::strcpy(b.FileName, "PHOTO.TGA");
    b.FileSize = 1234;
    ASSERT_EQ(ResizeBitMapInPlace(&b, 20, 12), SUCCESS);
    EXPECT_EQ(b.Width, 20);
    EXPECT_EQ(b.Height, 12);
    EXPECT_NE(b.Flags & BITMAP_OPTIMIZED, 0);
    EXPECT_NE(b.Flags & BITMAP_GREY, 0);
    EXPECT_STREQ(b.FileName, "PHOTO.TGA");
    EXPECT_EQ(b.FileSize, 1234u);
    Image after = Read(&b);
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 20; ++x)
        ASSERT_EQ(after.At(x, y), before.At(x / 2, y / 2));
    }
    FreeBitMap(&b);
  }
}

TEST(ResizeBitMapInPlace, AFileBackedImageBecomesAPlainOne) {
  // The copy takes the attribute flags only: carrying the file-backed bit over onto the new
  // storage would make FreeBitMap treat it as a source file and lose the block.
  std::vector<uint8_t> rows(4 * 8, 0);
  for (size_t i = 0; i < rows.size(); ++i)
    rows[i] = static_cast<uint8_t>(i);
  BitMap b;
  process_test::MakeFileBacked(&b, 8, 4, 8, &rows);
  ASSERT_EQ(ResizeBitMapInPlace(&b, 16, 8), SUCCESS);
  EXPECT_EQ(b.Flags & BITMAP_FILE_BACKED, 0);
  EXPECT_TRUE(BitMapHasStorage(&b));
  Image out = Read(&b);
  EXPECT_EQ(out.At(15, 7), rows[3 * 8 + 7]);
  FreeBitMap(&b);
}

TEST(ResizeBitMapInPlace, FailuresLeaveTheImageAsItWas) {
  std::vector<uint8_t> rows(2 * 8, 0x11);  // the file holds 2 of its 4 rows
  BitMap b;
  process_test::MakeFileBacked(&b, 8, 4, 8, &rows);
  EXPECT_EQ(ResizeBitMapInPlace(&b, 16, 8), ERR_READ);
  EXPECT_EQ(b.Width, 8);
  EXPECT_NE(b.Flags & BITMAP_FILE_BACKED, 0);
  FailAllFarAllocations(true);  // the copy goes to EMS, its row buffers find no memory
  EXPECT_EQ(ResizeBitMapInPlace(&b, 16, 8), ERR_NO_MEMORY);
  FailAllFarAllocations(false);
  EXPECT_EQ(b.Width, 8);
  FreeBitMap(&b);
}
