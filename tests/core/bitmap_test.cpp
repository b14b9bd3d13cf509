// The descriptor: geometry from InitBitMap, the consistency check, copying.
#include "core/bitmap.h"

#include <gtest/gtest.h>

#include "core/status.h"

TEST(InitBitMap, Geometry) {
  struct Case {
    int16_t width, height, bits;
    int16_t storedBits;
    uint16_t bytesPerLine;
    uint32_t size;
    uint16_t colorCount;
  } cases[] = {
      {9, 3, 1, 1, 4, 12, 2},  // 2 row bytes padded to 4
      {5, 2, 2, 2, 4, 8, 4},   //
      {7, 1, 4, 4, 4, 4, 16},  // 4 row bytes
      {200, 200, 8, 8, 200, 40000, 256},
      {3, 2, 16, 16, 8, 16, 0},
      {3, 2, 24, 24, 12, 24, 0},  // 9 row bytes padded to 12
      {3, 2, 32, 32, 12, 24, 1},
      {10, 10, 12, 32, 0, 0, 1},    // an unknown depth is stored as 32 with no row bytes
      {0, 0, 0, 32, 0, 0, 1},       // the decompressor's empty start
      {30000, 2, 24, 24, 0, 0, 0},  // a row of 90000 bytes cannot be described
      {-5, 2, 8, 8, 0, 0, 256},     // negative sizes give no geometry
  };
  for (const Case& c : cases) {
    BitMap b{};
    EXPECT_EQ(InitBitMap(&b, c.width, c.height, c.bits), 0);
    EXPECT_EQ(b.BitsPerPixel, c.storedBits) << c.width << "x" << c.bits;
    EXPECT_EQ(b.BytesPerLine, c.bytesPerLine) << c.width << "x" << c.bits;
    EXPECT_EQ(b.Size, c.size) << c.width << "x" << c.bits;
    EXPECT_EQ(b.ColorCount, c.colorCount) << c.width << "x" << c.bits;
    EXPECT_EQ(b.Orientation, 2);
  }
}

TEST(InitBitMap, KeepsCallerFlagsAndClearsTheRest) {
  BitMap b{};
  b.Flags = 0xFFFF;
  b.FileFormat = 4;
  b.Palette[5] = 77;
  b.XPosition = 3;
  InitBitMap(&b, 4, 4, 8);
  EXPECT_EQ(b.Flags, 0x1000 | 0x4000 | 0x8000);
  EXPECT_EQ(b.FileFormat, 4);
  EXPECT_EQ(b.Palette[5], 77);
  EXPECT_EQ(b.XPosition, 0);
}

TEST(ValidateBitMap, ClearsOnlyStorageBitsOfAnInconsistentDescriptor) {
  BitMap b{};
  b.FileFormat = 4;
  InitBitMap(&b, 10, 10, 24);
  b.Flags = BITMAP_ALLOCATED | BITMAP_CONVENTIONAL | BITMAP_DIRECT_ROWS | BITMAP_GREY | 0x8000;
  ValidateBitMap(&b);
  EXPECT_EQ(b.Flags & BITMAP_CONVENTIONAL, BITMAP_CONVENTIONAL) << "consistent: untouched";
  b.Size += 1;
  ValidateBitMap(&b);
  EXPECT_EQ(b.Flags, BITMAP_DIRECT_ROWS | BITMAP_GREY | 0x8000);

  struct Breaker {
    const char* what;
    void (*apply)(BitMap*);
  } breakers[] = {
      {"format", [](BitMap* m) { m->FileFormat = 7; }},
      {"depth", [](BitMap* m) { m->BitsPerPixel = 12; }},
      {"stride", [](BitMap* m) { m->BytesPerLine = 36; }},
  };
  for (const Breaker& breaker : breakers) {
    BitMap m{};
    m.FileFormat = 1;
    InitBitMap(&m, 10, 10, 24);
    m.Flags = BITMAP_XMS | BITMAP_ALLOCATED;
    breaker.apply(&m);
    ValidateBitMap(&m);
    EXPECT_EQ(m.Flags & BITMAP_STORAGE_BITS, 0) << breaker.what;
  }
}

TEST(CopyBitMapDescriptor, TheCopyOwnsTheStorage) {
  BitMap b{};
  InitBitMap(&b, 16, 16, 8);
  ASSERT_EQ(AllocateBitMap(&b, MEM_ANY), SUCCESS);
  b.Palette[0] = 9;
  BitMap a{};
  CopyBitMapDescriptor(&a, &b);
  EXPECT_EQ(a.Storage.Block, b.Storage.Block);
  EXPECT_EQ(a.Palette[0], 9);
  SetBitMapPosition(&a, 12, -3);
  EXPECT_EQ(a.XPosition, 12);
  EXPECT_EQ(a.YPosition, -3);
  FreeBitMap(&a);  // releases what b held; the leak check of the test main confirms it
  EXPECT_EQ(a.Flags & BITMAP_STORAGE_BITS, 0);
}
