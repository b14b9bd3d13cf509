// AllocateBitMap: the order of the storage kinds, the option rules, the fallbacks when a kind is
// absent, full or short, and release.
#include <gtest/gtest.h>

#include <cstring>

#include "core/bitmap.h"
#include "core/status.h"
#include "platform/dos.h"
#include "platform/ems.h"
#include "platform/far_heap.h"
#include "platform/machine.h"
#include "platform/xms.h"
#include "tests/support/test_support.h"

namespace {

// Which kind an image of width × height at `bits` lands in on `config` with `options`
// (0 when the allocation fails).
uint16_t KindFor(const MachineConfig& config, uint16_t options, int16_t width, int16_t height,
                 int16_t bits, int16_t* status) {
  // Each call sets up the machine anew, so the memory sizes of one case do not carry over to the
  // next.
  ConfigureMachine(config);
  BitMap b{};
  InitBitMap(&b, width, height, bits);
  *status = AllocateBitMap(&b, options);
  // Read before the free, because FreeBitMap clears the storage bits. After a failed allocation
  // none of them is set, which gives the 0 that the tables expect.
  uint16_t kind = b.Flags & (BITMAP_CONVENTIONAL | BITMAP_EMS | BITMAP_XMS | BITMAP_DISK);
  if (*status == SUCCESS) FreeBitMap(&b);
  return kind;
}

// Sizes are in kilobytes, and 0 leaves that memory manager without any memory to give.
MachineConfig With(uint32_t conv, uint32_t ems, uint32_t xms) {
  MachineConfig c;
  c.conventionalKb = conv;
  c.emsKb = ems;
  c.xmsKb = xms;
  return c;
}

}  // namespace

// Each case names the memory present, the option bits and the kind that must result. With 8-bit
// pixels a 200 × 200 image takes 40000 bytes: it fits a conventional block, but not the machine
// that has only 30 KB. A 400 × 400 image takes 160000 bytes, far more than the two 16 KB pages of
// the 32 KB EMS case. Options that leave out the disk fail when their memory is absent instead of
// falling through to it.
TEST(AllocateBitMap, KindOrderAndOptionRules) {
  const MachineConfig full = With(600, 4096, 4096);
  struct Case {
    const char* what;
    MachineConfig config;
    uint16_t options;
    int16_t width, height;
    uint16_t kind;  // 0: fails with -1
  } cases[] = {
      {"any: small image in conventional memory", full, 0x01, 200, 200, BITMAP_CONVENTIONAL},
      {"0x02 skips conventional memory", full, 0x02, 200, 200, BITMAP_EMS},
      {"0x04 likewise", full, 0x04, 200, 200, BITMAP_EMS},
      {"exactly 65536 bytes is never conventional", full, 0x01, 256, 256, BITMAP_EMS},
      {"no EMS: XMS next", With(600, 0, 4096), 0x02, 200, 200, BITMAP_XMS},
      {"no EMS or XMS: disk", With(600, 0, 0), 0x02, 200, 200, BITMAP_DISK},
      {"EMS full: XMS", With(600, 32, 4096), 0x02, 400, 400, BITMAP_XMS},
      {"conventional short: EMS", With(30, 4096, 4096), 0x01, 200, 200, BITMAP_EMS},
      {"0x10 XMS then disk", full, 0x10, 200, 200, BITMAP_XMS},
      {"0x10 without XMS: disk", With(600, 4096, 0), 0x10, 200, 200, BITMAP_DISK},
      {"0x20 XMS only", full, 0x20, 200, 200, BITMAP_XMS},
      {"0x20 without XMS fails", With(600, 4096, 0), 0x20, 200, 200, 0},
      {"0x40 EMS then disk", full, 0x40, 200, 200, BITMAP_EMS},
      {"0x40 without EMS: disk, not XMS", With(600, 0, 4096), 0x40, 200, 200, BITMAP_DISK},
      {"0x80 disk only", full, 0x80, 200, 200, BITMAP_DISK},
      {"0x81 behaves as 0x80", full, 0x81, 10, 10, BITMAP_DISK},
      {"0x100 EMS or XMS", With(600, 0, 4096), 0x100, 200, 200, BITMAP_XMS},
      {"0x100 never disk", With(600, 0, 0), 0x100, 200, 200, 0},
      {"0x101: conventional first", full, 0x101, 10, 10, BITMAP_CONVENTIONAL},
      {"no options: nothing", full, 0x00, 10, 10, 0},
  };
  for (const Case& c : cases) {
    int16_t status = 0;
    uint16_t kind = KindFor(c.config, c.options, c.width, c.height, 8, &status);
    EXPECT_EQ(kind, c.kind) << c.what;
    // The status is checked as well as the kind, so a failure has to report ERR_NO_MEMORY and not
    // merely leave the flags empty.
    EXPECT_EQ(status, c.kind != 0 ? SUCCESS : ERR_NO_MEMORY) << c.what;
  }
}

TEST(AllocateBitMap, FlagsOfEachKind) {
  struct Case {
    uint16_t options;
    uint16_t flags;
  } cases[] = {
      {0x01, BITMAP_CONVENTIONAL | BITMAP_ALLOCATED | BITMAP_DIRECT_ROWS},
      {0x40, BITMAP_EMS},  // EMS alone carries no BITMAP_ALLOCATED
      {0x20, BITMAP_XMS | BITMAP_ALLOCATED},
      {0x80, BITMAP_DISK | BITMAP_ALLOCATED},
  };
  for (const Case& c : cases) {
    BitMap b{};
    InitBitMap(&b, 20, 20, 8);
    ASSERT_EQ(AllocateBitMap(&b, c.options), SUCCESS);
    // Compares the whole flag word, so an extra bit fails the test just as a missing one does.
    EXPECT_EQ(b.Flags, c.flags) << c.options;
    // Only conventional storage can give a direct pointer to a pixel. The other kinds have to
    // return null, and their rows go through the get and put calls.
    EXPECT_EQ(GetBitMapRowAddress(&b, 1, 2) != nullptr, (c.flags & BITMAP_CONVENTIONAL) != 0);
    FreeBitMap(&b);
    EXPECT_EQ(b.Flags & BITMAP_STORAGE_BITS, 0);
    EXPECT_EQ(b.Flags & BITMAP_DIRECT_ROWS, c.flags & BITMAP_DIRECT_ROWS) << "kept by the free";
  }
}

TEST(AllocateBitMap, SizesAskedOfEachManager) {
  // 1000 × 100 at 8 bits = 100000 bytes: EMS takes ceil((100000 + 1024) / 16384) = 7 pages.
  MachineConfig exact = With(600, 7 * 16, 0);
  int16_t status = 0;
  // Option 0x100 permits EMS or XMS but not the disk. With no XMS present, a lack of EMS pages
  // shows as 0 and is not hidden by a fallback.
  EXPECT_EQ(KindFor(exact, 0x100, 1000, 100, 8, &status), BITMAP_EMS);
  // Six pages hold 98304 bytes, less than the image needs.
  MachineConfig shy = With(600, 6 * 16, 0);
  EXPECT_EQ(KindFor(shy, 0x100, 1000, 100, 8, &status), 0);
  // XMS takes ceil(100000 / 1024) = 98 KB.
  EXPECT_EQ(KindFor(With(600, 0, 98), 0x20, 1000, 100, 8, &status), BITMAP_XMS);
  // 97 KB is 99328 bytes, 672 short of the image, so the size has to be rounded up to whole
  // kilobytes.
  EXPECT_EQ(KindFor(With(600, 0, 97), 0x20, 1000, 100, 8, &status), 0);
}

TEST(AllocateBitMap, LargeImagesFitTheDefaultMachine) {
  // 6000 × 5000 at 24 bits: 90 MB, beyond what XMS function 09h can count in 16 bits.
  for (uint16_t options : {uint16_t{0x40}, uint16_t{0x20}}) {
    BitMap b{};
    // A row takes 6000 · 3 = 18000 bytes and needs no padding. The image comes to 87891 KB, above
    // the 65535 that a 16-bit count can hold.
    InitBitMap(&b, 6000, 5000, 24);
    ASSERT_EQ(AllocateBitMap(&b, options), SUCCESS) << options;
    uint8_t row[18000];
    std::memset(row, 0xAB, sizeof row);
    // The last row starts at byte 89982000, so an offset cut to 16 bits, or storage that is too
    // small, would fail here.
    EXPECT_EQ(PutBitMapRow(&b, row, 4999, sizeof row), 18000);
    // Wiped so that the 0xAB checked below has to come from storage and not from the earlier fill.
    std::memset(row, 0, sizeof row);
    EXPECT_EQ(GetBitMapRow(&b, row, 4999, sizeof row), 18000);
    EXPECT_EQ(row[17999], 0xAB);
    FreeBitMap(&b);
  }
}

TEST(AllocateBitMap, FileBackedAndRefusals) {
  BitMap b{};
  // One InitBitMap serves all the formats below, because freeing the storage leaves the dimensions
  // usable for the next allocation.
  InitBitMap(&b, 10, 10, 8);
  for (int16_t format : {1, 2, 3, 4, 6}) {
    b.FileFormat = format;
    // MEM_KEEP_IN_FILE takes precedence over MEM_ANY: the image would fit in memory, yet it stays
    // file-backed.
    ASSERT_EQ(AllocateBitMap(&b, MEM_KEEP_IN_FILE | MEM_ANY), SUCCESS) << format;
    EXPECT_EQ(b.Flags & (BITMAP_FILE_BACKED | BITMAP_DIRECT_ROWS | BITMAP_ALLOCATED),
              BITMAP_FILE_BACKED | BITMAP_DIRECT_ROWS);
    EXPECT_EQ(b.CacheSize, BITMAP_CACHE_BYTES);
    FreeBitMap(&b);
    EXPECT_EQ(b.Flags & BITMAP_FILE_BACKED, 0);
  }
  for (int16_t format : {0, 5, 10, 11, 14}) {
    b.FileFormat = format;
    EXPECT_EQ(AllocateBitMap(&b, MEM_KEEP_IN_FILE), ERR_SOURCE) << format;
  }
  b.FileFormat = 4;
  // A file-backed image cannot do without its cache, so this failure is final. Disk storage, by
  // contrast, carries on uncached.
  FailFarAllocation(1);
  EXPECT_EQ(AllocateBitMap(&b, MEM_KEEP_IN_FILE), ERR_NO_MEMORY) << "no cache";
  // A flag left set here would make later calls treat the BitMap as if it had storage.
  EXPECT_EQ(b.Flags & BITMAP_FILE_BACKED, 0);

  BitMap wide{};
  // 30000 pixels of 3 bytes make a 90000-byte row, more than a 16-bit BytesPerLine can hold.
  InitBitMap(&wide, 30000, 2, 24);
  EXPECT_EQ(AllocateBitMap(&wide, MEM_ANY), ERR_RANGE) << "a row too long for BytesPerLine";
}

TEST(AllocateBitMap, DiskFileIsPrefilledAndRemoved) {
  BitMap b{};
  InitBitMap(&b, 100, 700, 8);  // 70000 bytes: more than two cache windows
  ASSERT_EQ(AllocateBitMap(&b, MEM_DISK_ONLY), SUCCESS);
  // Copied because the name is still needed after FreeBitMap, to check that the file is gone.
  std::string name = b.TempName;
  EXPECT_EQ(name.size(), 12u);
  EXPECT_EQ(orva_test::ReadFile(name).size(), 70000u);
  FreeBitMap(&b);
  EXPECT_TRUE(orva_test::ReadFile(name).empty());
  // The handle must be closed as well as the file deleted, or repeated allocations would use up
  // the DOS handles.
  EXPECT_EQ(DosOpenHandleCount(), 0u);
}

TEST(AllocateBitMap, DiskWithoutCacheAndFullDisk) {
  BitMap b{};
  InitBitMap(&b, 100, 700, 8);
  // Makes the first far allocation fail. Losing the cache is not an error here: the allocation
  // succeeds and CacheBuffer stays null.
  FailFarAllocation(1);  // the cache
  ASSERT_EQ(AllocateBitMap(&b, MEM_DISK_ONLY), SUCCESS);
  EXPECT_EQ(b.CacheBuffer, nullptr);
  EXPECT_EQ(orva_test::ReadFile(b.TempName).size(), 70000u) << "full length even uncached";
  uint8_t row[100];
  // Row 699 starts at byte 69900, so reading it whole depends on the file having its full length
  // from the start.
  EXPECT_EQ(GetBitMapRow(&b, row, 699, 100), 100);
  FreeBitMap(&b);

  // A disk that cannot hold the image makes the disk kind fail cleanly.
  LimitDosWrites(40000);
  BitMap full{};
  // The image needs 70000 bytes, but the disk accepts only 40000, so the file fails while it is
  // being filled.
  InitBitMap(&full, 100, 700, 8);
  EXPECT_EQ(AllocateBitMap(&full, MEM_DISK_ONLY), ERR_NO_MEMORY);
  EXPECT_EQ(orva_test::ListDirectory().size(), 0u) << "the temporary file is gone";
  LimitDosWrites(-1);
  // The write limit has been lifted, so the next failure comes from creating the file and not from
  // filling it.
  FailDosCreate(1);
  EXPECT_EQ(AllocateBitMap(&full, MEM_DISK_ONLY), ERR_NO_MEMORY);
}
