// ClearBitMap on every storage kind and its failure paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/bitmap.h"
#include "core/status.h"
#include "platform/dos.h"
#include "platform/far_heap.h"
#include "tests/support/test_support.h"

using orva_test::Kind;
using orva_test::MakeBitMap;

// Rows are first filled with 0x5A through PutBitMapRow, so the zeros read back later can only come
// from ClearBitMap. The read-back takes BytesPerLine bytes, which covers the padding after the 250
// pixels as well.
TEST(ClearBitMap, ZeroesEveryKind) {
  for (Kind kind : {Kind::Conventional, Kind::Ems, Kind::Xms, Kind::Disk}) {
    BitMap b;
    // Conventional storage must stay under 64 KB. 250 pixels pad to 252 bytes, so 100 rows take
    // 25200 bytes, while 300 rows take 75600 and push the other kinds past that size.
    int16_t height = kind == Kind::Conventional ? 100 : 300;
    MakeBitMap(&b, kind, 250, height, 8);
    std::vector<uint8_t> row(b.BytesPerLine, 0x5A);
    for (int16_t y = 0; y < height; ++y)
      PutBitMapRow(&b, row.data(), y, b.BytesPerLine);
    ASSERT_EQ(ClearBitMap(&b), SUCCESS) << orva_test::KindName(kind);
    if (kind == Kind::Disk) {
      EXPECT_EQ(orva_test::ReadFile(b.TempName).size(), b.Size) << "exactly Size bytes";
      // A cache window still marked as filled could hand the old 0x5A bytes to the reads below.
      EXPECT_EQ(b.CacheFill, 0);
      EXPECT_EQ(b.CurrentRow, 0);
    }
    for (int16_t y = 0; y < height; ++y) {
      ASSERT_EQ(GetBitMapRow(&b, row.data(), y, b.BytesPerLine), b.BytesPerLine);
      ASSERT_EQ(std::count(row.begin(), row.end(), 0), static_cast<long>(row.size()))
          << orva_test::KindName(kind) << " row " << y;
    }
    FreeBitMap(&b);
  }
}

TEST(ClearBitMap, Failures) {
  BitMap none{};
  InitBitMap(&none, 10, 10, 8);
  EXPECT_EQ(ClearBitMap(&none), ERR_NO_STORAGE);

  BitMap file{};
  file.FileFormat = 1;
  InitBitMap(&file, 10, 10, 8);
  ASSERT_EQ(AllocateBitMap(&file, MEM_KEEP_IN_FILE), SUCCESS);
  EXPECT_EQ(ClearBitMap(&file), ERR_NO_STORAGE) << "file-backed storage is not cleared";
  FreeBitMap(&file);

  BitMap ems;
  MakeBitMap(&ems, Kind::Ems, 10, 10, 8);
  // Armed only after MakeBitMap, so the allocation that fails is the one made by the clear and not
  // the storage itself.
  FailFarAllocation(1);
  EXPECT_EQ(ClearBitMap(&ems), ERR_NO_MEMORY) << "no row buffer";
  FreeBitMap(&ems);

  BitMap disk;
  MakeBitMap(&disk, Kind::DiskUncached, 10, 10, 8);
  EXPECT_EQ(ClearBitMap(&disk), ERR_NO_CACHE);
  FreeBitMap(&disk);

  MakeBitMap(&disk, Kind::Disk, 300, 300, 8);
  // A member-wise copy that shares the storage of disk. Only the copy loses its handle, and only
  // disk is freed.
  BitMap noHandle = disk;
  noHandle.Storage.Handle = 0;
  EXPECT_EQ(ClearBitMap(&noHandle), ERR_NO_HANDLE);
  // Clearing writes nothing: the file is cut and given its length again, so a full disk does
  // not stop it, and every byte reads as zero.
  uint8_t ones[300];
  std::memset(ones, 1, sizeof ones);
  // Puts nonzero bytes at offsets 89700 to 89999, the last row, so the clear has something to
  // erase.
  ASSERT_EQ(PutBitMapRow(&disk, ones, 299, 300), 300);
  LimitDosWrites(0);
  EXPECT_EQ(ClearBitMap(&disk), SUCCESS);
  LimitDosWrites(-1);
  EXPECT_EQ(orva_test::ReadFile(disk.TempName), std::vector<uint8_t>(300 * 300, 0));
  // The copy keeps the handle number after DosClose, so the clear gets as far as a seek on a
  // closed handle.
  BitMap lost = disk;
  DosClose(static_cast<int16_t>(disk.Storage.Handle));
  EXPECT_EQ(ClearBitMap(&lost), ERR_SEEK);
  FreeBitMap(&disk);
}
