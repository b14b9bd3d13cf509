// The virtual PC's memory: far heap budget and failure hook, the EMS manager's functions and
// detection header, the XMS driver's detection, allocation and block moves.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/address_space.h"
#include "platform/ems.h"
#include "platform/far_heap.h"
#include "platform/machine.h"
#include "platform/registers.h"
#include "platform/xms.h"

namespace {

// Reaches the memory managers as a DOS program does: EMS through interrupt 67h, wrapped by Ems,
// and XMS through the far entry point that XmsEntry finds and CallFar calls. EMS reports its
// status in AH; XMS gives 1 or 0 in AX, with the error code in BL. Tests that need a small or
// absent memory configure the machine before they touch it.
Registers Ems(uint8_t function, uint16_t bx = 0, uint16_t dx = 0, uint8_t al = 0) {
  Registers r;
  r.a.b.h = function;
  r.a.b.l = al;
  r.b.x = bx;
  r.d.x = dx;
  int86(0x67, &r, &r);
  return r;
}

// AX=4300h asks whether a driver is present, and AL=80h means yes. Only then does AX=4310h fetch
// the entry point from ES:BX. On false the two outputs are left as they were.
bool XmsEntry(uint16_t* segment, uint16_t* offset) {
  Registers r;
  r.a.x = 0x4300;
  int86(0x2F, &r, &r);
  if (r.a.b.l != 0x80) return false;
  r.a.x = 0x4310;
  int86(0x2F, &r, &r);
  *segment = r.es;
  *offset = r.b.x;
  return true;
}

}  // namespace

TEST(FarHeap, BudgetAndFailureHook) {
  MachineConfig config;
  config.conventionalKb = 64;
  ConfigureMachine(config);
  EXPECT_EQ(FarHeapAvailable(), 64u * 1024);
  // Leaves 65536 - 40000 = 25536 bytes, too few for a second block of the same size.
  void* a = FarAlloc(40000);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(FarAlloc(40000), nullptr) << "the budget holds 64 KB";
  // A request for zero bytes still yields a pointer that is not null and has to be freed.
  void* b = FarAlloc(0);
  EXPECT_NE(b, nullptr);
  FailFarAllocation(2);
  void* c = FarAlloc(10);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(FarAlloc(10), nullptr) << "the second allocation from the hook fails";
  void* d = FarAlloc(10);
  EXPECT_NE(d, nullptr) << "and only that one";
  for (void* p : {a, b, c, d})
    FarFree(p);
  EXPECT_EQ(FarHeapAvailable(), 64u * 1024);
}

TEST(Ems, DeviceHeaderAndFunctions) {
  uint16_t segment = 0;
  uint16_t offset = 0;
  GetInterruptVector(0x67, &segment, &offset);
  // Detection uses only the vector's segment: the device name sits at offset 0Ah of the driver's
  // header, whatever offset the vector holds.
  EXPECT_EQ(std::memcmp(RealAddress(segment, 0x000A), "EMMXXXX0", 8), 0);
  EXPECT_EQ(Ems(0x40).a.b.h, EMS_OK);
  Registers version = Ems(0x46);
  EXPECT_EQ(version.a.b.h, EMS_OK);
  EXPECT_GE(version.a.b.l, 0x32);
  Registers frame = Ems(0x41);
  EXPECT_EQ(frame.b.x, kEmsFrameSegment);

  // Three pages are numbered 0 to 2, which is why logical page 3 is refused further down; physical
  // page 4 is refused because the frame has four, 0 to 3.
  Registers alloc = Ems(0x43, 3);
  ASSERT_EQ(alloc.a.b.h, EMS_OK);
  uint16_t handle = alloc.d.x;
  // Write a mark through the frame into logical page 2, map page 0, then page 2 again.
  ASSERT_EQ(Ems(0x44, 2, handle, 0).a.b.h, EMS_OK);
  *RealAddress(frame.b.x, 100) = 0x5A;
  ASSERT_EQ(Ems(0x44, 0, handle, 0).a.b.h, EMS_OK);
  // Page 0 has its own storage, so the mark written to page 2 must not show through.
  EXPECT_EQ(*RealAddress(frame.b.x, 100), 0);
  ASSERT_EQ(Ems(0x44, 2, handle, 0).a.b.h, EMS_OK);
  EXPECT_EQ(*RealAddress(frame.b.x, 100), 0x5A);
  EXPECT_EQ(Ems(0x44, 3, handle, 0).a.b.h, EMS_BAD_LOGICAL_PAGE);
  EXPECT_EQ(Ems(0x44, 0, handle, 4).a.b.h, EMS_BAD_PHYSICAL_PAGE);
  EXPECT_EQ(Ems(0x45, 0, handle).a.b.h, EMS_OK);
  // The first release ended the handle, so a second one is an error.
  EXPECT_EQ(Ems(0x45, 0, handle).a.b.h, EMS_BAD_HANDLE);
  EXPECT_EQ(Ems(0x43, 0xFFFF).a.b.h, EMS_NOT_ENOUGH_PAGES);
}

TEST(Ems, AbsentManagerHasNoHeader) {
  MachineConfig config;
  config.emsKb = 0;
  ConfigureMachine(config);
  uint16_t segment = 0;
  uint16_t offset = 0;
  GetInterruptVector(0x67, &segment, &offset);
  EXPECT_NE(std::memcmp(RealAddress(segment, 0x000A), "EMMXXXX0", 8), 0);
}

TEST(Xms, DetectionAllocationAndMoves) {
  uint16_t segment = 0;
  uint16_t offset = 0;
  ASSERT_TRUE(XmsEntry(&segment, &offset));
  Registers alloc;
  alloc.a.b.h = 0x09;
  alloc.d.x = 2;  // 2 KB
  ASSERT_TRUE(CallFar(segment, offset, &alloc));
  ASSERT_EQ(alloc.a.x, 1);
  uint16_t handle = alloc.d.x;

  std::vector<uint8_t> out(6, 0);
  const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
  // Handle 0 stands for conventional memory, and its offset field then carries a pointer. The
  // target offset is the last that fits: 2042 + 6 = 2048, the end of the 2 KB block.
  XmsMoveStruct put{6, 0, reinterpret_cast<uintptr_t>(data), handle, 2042};
  Registers move;
  move.a.b.h = 0x0B;
  move.Pointer = &put;
  ASSERT_TRUE(CallFar(segment, offset, &move));
  EXPECT_EQ(move.a.x, 1);
  XmsMoveStruct get{6, handle, 2042, 0, reinterpret_cast<uintptr_t>(out.data())};
  // AH has to be loaded again for each call, because the driver returns its result in AX.
  move.a.b.h = 0x0B;
  move.Pointer = &get;
  CallFar(segment, offset, &move);
  EXPECT_EQ(move.a.x, 1);
  EXPECT_EQ(out, std::vector<uint8_t>(data, data + 6));

  uintptr_t buffer = reinterpret_cast<uintptr_t>(out.data());
  // Each row breaks one rule of a move and names the error expected. The offsets fail by a little:
  // 2044 + 6 = 2050 and 2046 + 6 = 2052, both over 2048.
  struct Refusal {
    XmsMoveStruct move;
    uint8_t error;
  } refusals[] = {
      {{5, handle, 0, 0, buffer}, XMS_BAD_LENGTH},            // odd length
      {{6, 0, buffer, handle, 2044}, XMS_BAD_DEST_OFFSET},    // runs past the 2 KB block
      {{6, handle, 2046, 0, buffer}, XMS_BAD_SOURCE_OFFSET},  // likewise
      {{2, 77, 0, 0, buffer}, XMS_BAD_SOURCE_HANDLE},         // no such block
      {{2, handle, 0, 99, 0}, XMS_BAD_DEST_HANDLE},
  };
  for (Refusal& refusal : refusals) {
    move.a.b.h = 0x0B;
    move.Pointer = &refusal.move;
    CallFar(segment, offset, &move);
    EXPECT_EQ(move.a.x, 0);
    EXPECT_EQ(move.b.b.l, refusal.error);
  }

  Registers free;
  free.a.b.h = 0x0A;
  free.d.x = handle;
  CallFar(segment, offset, &free);
  EXPECT_EQ(free.a.x, 1);
}

TEST(Xms, AbsentDriverIsNotFound) {
  MachineConfig config;
  config.xmsKb = 0;
  ConfigureMachine(config);
  uint16_t segment = 0;
  uint16_t offset = 0;
  // The presence check does not return 80h, so XmsEntry gives up before it asks for an address.
  EXPECT_FALSE(XmsEntry(&segment, &offset));
}
