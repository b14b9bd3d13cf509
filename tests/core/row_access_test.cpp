// Row access over every storage kind, checked against a plain in-memory model of the image:
// every depth, rows visited forward, backward, at random and twice in a row, rows and parts of
// rows, rows that straddle EMS pages and disk cache windows; then the error paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/status.h"
#include "platform/dos.h"
#include "platform/far_heap.h"
#include "platform/machine.h"
#include "tests/support/test_support.h"

using orva_test::Kind;
using orva_test::KindName;
using orva_test::MakeBitMap;

namespace {

enum class Order { Forward, Backward, Random, Twice };

std::vector<int16_t> Rows(Order order, int16_t height, std::mt19937& rng) {
  std::vector<int16_t> rows;
  for (int16_t y = 0; y < height; ++y)
    rows.push_back(y);
  switch (order) {
    case Order::Forward:
      break;
    case Order::Backward:
      std::reverse(rows.begin(), rows.end());
      break;
    case Order::Random:
      std::shuffle(rows.begin(), rows.end(), rng);
      break;
    case Order::Twice: {
      std::vector<int16_t> twice;
      for (int16_t y : rows) {
        twice.push_back(y);
        twice.push_back(y);
      }
      rows = twice;
      break;
    }
  }
  return rows;
}

int32_t ModelColumnBytes(int32_t column, int16_t bits) {
  return bits < 8 ? column * bits / 8 : column * (bits / 8);
}

struct Geometry {
  int16_t width, height, bits;
};

// Images a little over 100 KB (so rows straddle EMS pages and disk windows) for the big kinds,
// under 64 KB for the conventional block, and rows longer than an EMS page.
std::vector<Geometry> GeometriesFor(Kind kind) {
  std::vector<Geometry> out;
  for (int16_t bits : {1, 2, 4, 8, 16, 24, 32}) {
    int16_t width = 333;
    int32_t bpl = PaddedRowBytes(width, bits);
    int32_t budget = kind == Kind::Conventional ? 60000 : 110000;
    out.push_back({width, static_cast<int16_t>(budget / bpl), bits});
  }
  if (kind != Kind::Conventional) out.push_back({6000, 7, 24});  // 18000-byte rows
  return out;
}

class RowModel : public testing::TestWithParam<Kind> {};

TEST_P(RowModel, RowsAndPartsMatchTheModel) {
  Kind kind = GetParam();
  std::mt19937 rng(1234);
  for (Geometry g : GeometriesFor(kind)) {
    SCOPED_TRACE(testing::Message()
                 << KindName(kind) << " " << g.width << "x" << g.height << "x" << g.bits);
    BitMap b;
    MakeBitMap(&b, kind, g.width, g.height, g.bits);
    uint16_t bpl = b.BytesPerLine;
    std::vector<uint8_t> model(static_cast<size_t>(bpl) * g.height, 0);
    std::vector<uint8_t> row(bpl + 16);
    uint8_t seed = 1;
    for (Order order : {Order::Forward, Order::Backward, Order::Random, Order::Twice}) {
      for (int16_t y : Rows(order, g.height, rng)) {
        for (uint16_t i = 0; i < bpl; ++i)
          row[i] = static_cast<uint8_t>(seed + y * 7 + i);
        ASSERT_EQ(PutBitMapRow(&b, row.data(), y, bpl), bpl);
        std::memcpy(&model[static_cast<size_t>(y) * bpl], row.data(), bpl);
      }
      for (int16_t y : Rows(order, g.height, rng)) {
        std::fill(row.begin(), row.end(), 0xEE);
        ASSERT_EQ(GetBitMapRow(&b, row.data(), y, bpl), bpl);
        ASSERT_EQ(std::memcmp(row.data(), &model[static_cast<size_t>(y) * bpl], bpl), 0) << y;
        ASSERT_EQ(row[bpl], 0xEE) << "nothing past the count";
      }
      ++seed;
    }
    // Parts of rows at random columns.
    for (int i = 0; i < 300; ++i) {
      int16_t y = static_cast<int16_t>(rng() % g.height);
      int16_t column = static_cast<int16_t>(rng() % (g.width + 1));
      uint16_t count = static_cast<uint16_t>(rng() % (bpl + 8));
      int32_t at = ModelColumnBytes(column, g.bits);
      int32_t expect = std::min<int32_t>(count, bpl - at);
      bool write = (rng() & 1) != 0;
      if (write) {
        for (int32_t k = 0; k < expect; ++k)
          row[k] = static_cast<uint8_t>(rng());
        ASSERT_EQ(PutBitMapRowPart(&b, row.data(), y, column, count), expect);
        std::memcpy(&model[static_cast<size_t>(y) * bpl + at], row.data(), expect);
      } else {
        ASSERT_EQ(GetBitMapRowPart(&b, row.data(), y, column, count), expect);
        ASSERT_EQ(std::memcmp(row.data(), &model[static_cast<size_t>(y) * bpl + at], expect), 0);
      }
    }
    // The whole image once more, bottom to top.
    for (int16_t y = static_cast<int16_t>(g.height - 1); y >= 0; --y) {
      ASSERT_EQ(GetBitMapRow(&b, row.data(), y, bpl), bpl);
      ASSERT_EQ(std::memcmp(row.data(), &model[static_cast<size_t>(y) * bpl], bpl), 0) << y;
    }
    FreeBitMap(&b);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, RowModel,
                         testing::Values(Kind::Conventional, Kind::Ems, Kind::Xms, Kind::Disk,
                                         Kind::DiskUncached),
                         [](const testing::TestParamInfo<Kind>& info) {
                           return std::string(KindName(info.param));
                         });

TEST(RowAccess, RangeAndClipping) {
  for (Kind kind : {Kind::Conventional, Kind::Ems, Kind::Xms, Kind::Disk}) {
    SCOPED_TRACE(KindName(kind));
    BitMap b;
    MakeBitMap(&b, kind, 10, 4, 24);  // 30 row bytes, BytesPerLine 32
    uint8_t row[64];
    EXPECT_EQ(GetBitMapRow(&b, row, 0, 64), 32) << "clipped to BytesPerLine";
    EXPECT_EQ(GetBitMapRowPart(&b, row, 0, 10, 64), 2) << "column = width: the padding";
    EXPECT_EQ(GetBitMapRowPart(&b, row, 0, 11, 4), ERR_RANGE);
    EXPECT_EQ(GetBitMapRow(&b, row, 4, 4), ERR_RANGE);
    EXPECT_EQ(PutBitMapRow(&b, row, 4, 4), ERR_RANGE);
    EXPECT_EQ(GetBitMapRow(&b, row, -1, 4), ERR_RANGE);
    EXPECT_EQ(GetBitMapRowPart(&b, row, 0, -1, 4), ERR_RANGE);
    FreeBitMap(&b);
  }
  BitMap none{};
  InitBitMap(&none, 10, 4, 8);
  uint8_t row[16];
  EXPECT_EQ(GetBitMapRow(&none, row, 0, 16), ERR_NO_MEMORY);
  EXPECT_EQ(PutBitMapRow(&none, row, 0, 16), ERR_NO_MEMORY);
}

TEST(RowAccess, OddCountsInXmsMoveExactlyTheBytesAsked) {
  BitMap b;
  MakeBitMap(&b, Kind::Xms, 5, 3, 8);  // rows of 5 bytes in a stride of 8
  uint8_t ones[8];
  std::memset(ones, 0x11, sizeof ones);
  for (int16_t y = 0; y < 3; ++y)
    ASSERT_EQ(PutBitMapRow(&b, ones, y, 8), 8);
  uint8_t part[3] = {7, 8, 9};
  ASSERT_EQ(PutBitMapRowPart(&b, part, 0, 5, 3), 3) << "the last three bytes of row 0";
  uint8_t next[8];
  ASSERT_EQ(GetBitMapRow(&b, next, 1, 8), 8);
  EXPECT_EQ(next[0], 0x11) << "row 1 untouched by an odd put at the end of row 0";
  uint8_t guard[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  ASSERT_EQ(GetBitMapRowPart(&b, guard, 0, 5, 3), 3);
  EXPECT_EQ(guard[0], 7);
  EXPECT_EQ(guard[2], 9);
  EXPECT_EQ(guard[3], 0xEE) << "an odd get writes nothing past the count";
  // The very last byte of a block whose size is a whole number of kilobytes.
  BitMap exact;
  MakeBitMap(&exact, Kind::Xms, 1024, 1, 8);
  uint8_t last = 0x42;
  ASSERT_EQ(PutBitMapRowPart(&exact, &last, 0, 1023, 1), 1);
  uint8_t back = 0;
  ASSERT_EQ(GetBitMapRowPart(&exact, &back, 0, 1023, 1), 1);
  EXPECT_EQ(back, 0x42);
  FreeBitMap(&exact);
  FreeBitMap(&b);
}

TEST(RowAccess, FailingManagersAndFiles) {
  uint8_t row[400];
  // An XMS BitMap on a machine whose driver went away: -2. An EMS handle the manager no longer
  // knows: a failed transfer, 0 bytes.
  BitMap x;
  MakeBitMap(&x, Kind::Xms, 100, 4, 8);
  BitMap e;
  MakeBitMap(&e, Kind::Ems, 100, 4, 8);
  MachineConfig noXms;
  noXms.xmsKb = 0;
  ConfigureMachine(noXms);
  EXPECT_EQ(GetBitMapRow(&x, row, 0, 100), ERR_NO_STORAGE);
  EXPECT_EQ(GetBitMapRow(&e, row, 0, 100), 0);
  FreeBitMap(&x);
  FreeBitMap(&e);
  ConfigureMachine(orva_test::DefaultConfig());

  // Uncached disk: a file cut short reads -7; a full disk writes -5; a lost handle seeks -4.
  BitMap d;
  MakeBitMap(&d, Kind::DiskUncached, 100, 100, 8);
  ASSERT_EQ(::truncate(d.TempName, 5000), 0);
  EXPECT_EQ(GetBitMapRow(&d, row, 99, 100), ERR_READ);
  LimitDosWrites(50);
  EXPECT_EQ(PutBitMapRow(&d, row, 0, 100), ERR_WRITE);
  LimitDosWrites(-1);
  DosClose(static_cast<int16_t>(d.Storage.Handle));
  EXPECT_EQ(GetBitMapRow(&d, row, 0, 100), ERR_SEEK);
  FreeBitMap(&d);
}

TEST(RowAccess, CacheWriteBackFailureIsReported) {
  BitMap d;
  MakeBitMap(&d, Kind::Disk, 400, 400, 8);  // 160000 bytes: five windows
  uint8_t row[400];
  std::memset(row, 3, sizeof row);
  LimitDosWrites(0);  // the disk is full from now on
  int32_t worst = 0;
  for (int16_t y = 0; y < 400; ++y)
    worst = std::min(worst, PutBitMapRow(&d, row, y, 400));
  EXPECT_EQ(worst, ERR_WRITE) << "the row whose window could not be written back says so";
  LimitDosWrites(-1);
  FreeBitMap(&d);
}

// A file-backed source that serves the bytes of `data` (rows of `stride` bytes).
struct FakeSource {
  std::vector<uint8_t> data;
  int reads = 0;
};

uint16_t FakeRead(int16_t, uint32_t offset, uint8_t* buffer, uint16_t count, void* state) {
  auto* source = static_cast<FakeSource*>(state);
  ++source->reads;
  if (offset >= source->data.size()) return 0;
  uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(source->data.size() - offset));
  std::memcpy(buffer, source->data.data() + offset, n);
  return static_cast<uint16_t>(n);
}

TEST(RowAccess, FileBackedRowsComeFromTheSource) {
  BitMap b{};
  b.FileFormat = 4;
  InitBitMap(&b, 301, 500, 8);  // BytesPerLine 304; the file's rows are 301 bytes
  ASSERT_EQ(AllocateBitMap(&b, MEM_KEEP_IN_FILE), SUCCESS);
  FakeSource source;
  for (int i = 0; i < 301 * 500; ++i)
    source.data.push_back(static_cast<uint8_t>(i * 13 + i / 301));
  b.ReadRows = FakeRead;
  b.RowSourceState = &source;
  b.FileBytesPerLine = 301;
  b.Storage.Handle = 0;  // no file to close
  uint8_t row[304];
  for (int16_t y : {0, 1, 2, 499, 498, 250, 108, 109}) {
    ASSERT_EQ(GetBitMapRow(&b, row, y, 301), 301) << y;
    ASSERT_EQ(std::memcmp(row, &source.data[static_cast<size_t>(y) * 301], 301), 0) << y;
  }
  EXPECT_LT(source.reads, 8) << "rows come through the 32 KB window";
  EXPECT_EQ(PutBitMapRow(&b, row, 0, 301), ERR_NO_MEMORY) << "file-backed rows are read-only";
  source.data.clear();  // a source that delivers nothing (a run-length file)
  b.CacheFill = 0;
  b.CacheStart = 0;
  EXPECT_EQ(GetBitMapRow(&b, row, 0, 301), 0);
  b.RowSourceState = nullptr;  // FreeBitMap releases the state block: ours is not a far block
  FreeBitMap(&b);
}

}  // namespace
