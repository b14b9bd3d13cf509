// The board paths under failed allocations, the loaders' board destination together with the
// BitMap, and the machine's board settings from the host.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "codec/compress.h"
#include "core/status.h"
#include "display/targa/targa_codec.h"
#include "display/targa/targa_view.h"
#include "formats/loader.h"
#include "formats/tga.h"
#include "platform/far_heap.h"
#include "platform/targa_board.h"
#include "tests/display/targa/targa_fixtures.h"

using namespace targa_test;

namespace {

TEST(TargaLoad, BoardAndBitMapFromOneRead) {
  OpenBoard(24);
  BitMap pattern{};
  MakePattern(&pattern, 40, 30);
  ASSERT_EQ(SaveTga("p.tga", &pattern, 24), SUCCESS);
  FreeBitMap(&pattern);
  BitMap b{};
  ASSERT_EQ(LoadTga("p.tga", &b, LOAD_TO_TARGA | LOAD_TO_BITMAP, MEM_ANY, 3, 4), SUCCESS);
  EXPECT_TRUE(BitMapHasStorage(&b));
  EXPECT_EQ(PatternError(Picture(), 24, 40, 30, 40, 30, 3, 4), 0);
  FreeBitMap(&b);
}

// Every allocation of each board path fails in turn: a clean negative status or success, and
// nothing left behind (the test main checks far blocks, handles and temporary files).
TEST(TargaMemory, EveryFailedAllocationIsReportedAndCleanedUp) {
  OpenBoard(16);
  {
    BitMap pattern{};
    MakePattern(&pattern, 64, 40);
    ASSERT_EQ(SaveTga("p.tga", &pattern, 24), SUCCESS);
    ASSERT_EQ(CompressBitMap(&pattern, "p.jpg", 1, 75, 0), SUCCESS);
    FreeBitMap(&pattern);
  }
  const struct {
    const char* what;
    int16_t (*run)();
  } paths[] = {
      {"view file", [] { return ViewTgaOnTarga("p.tga", 0, 0, 0, 0); }},
      {"view scaled", [] { return ViewTgaOnTarga("p.tga", 100, 70, 0, 0); }},
      {"compress screen", [] { return CompressTargaScreen("s.jpg", 1, 75); }},
      {"view compressed", [] { return ViewCompressedOnTarga("p.jpg", 5, 5); }},
  };
  for (const auto& path : paths) {
    bool succeeded = false;
    for (uint32_t n = 1; n <= 40 && !succeeded; ++n) {
      FailFarAllocation(n);
      const int16_t status = path.run();
      FailFarAllocation(0);
      succeeded = status == SUCCESS;
      if (!succeeded) {
        EXPECT_LT(status, 0) << path.what << " allocation " << n;
      }
    }
    EXPECT_TRUE(succeeded) << path.what;
  }
}

TEST(TargaSettings, BoardKindPortAndSegmentFromTheHost) {
  const struct {
    const char* board;
    const char* port;
    const char* segment;
    int16_t kind;
    uint16_t base, window;
  } cases[] = {
      {"32", "2f0", "8000", 32, 0x2F0, 0x8000},
      {"none", nullptr, nullptr, 0, 0x220, 0xA000},
      {"12", "zz", "1FFFF", 16, 0x220, 0xA000},  // not a board kind, not numbers: the defaults
      {"8", "200", "C000", 8, 0x200, 0xC000},
  };
  for (const auto& c : cases) {
    setenv("ORVA_TARGA_BOARD", c.board, 1);
    if (c.port) setenv("ORVA_TARGA_PORT", c.port, 1);
    if (c.segment) setenv("ORVA_TARGA_SEGMENT", c.segment, 1);
    const MachineConfig config = MachineConfigFromHost();
    EXPECT_EQ(config.targaBoard, c.kind) << c.board;
    EXPECT_EQ(config.targaPort, c.base) << c.board;
    EXPECT_EQ(config.targaSegment, c.window) << c.board;
    unsetenv("ORVA_TARGA_BOARD");
    unsetenv("ORVA_TARGA_PORT");
    unsetenv("ORVA_TARGA_SEGMENT");
  }
}

}  // namespace
