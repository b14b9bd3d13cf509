// Extended memory driver: numbered blocks of host memory and the block move between them and
// conventional memory.
#include "platform/xms.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/registers.h"

namespace {

// Guest code reaches these functions through two registered hooks: Multiplex answers the interrupt
// 2Fh detection calls and hands out the far entry address, and XmsEntry dispatches on AH to the
// allocate, free, move and query code. They share the one state object that Driver returns, where
// a handle is simply an index into the block table. ResetXms has to run first, because it sets the
// capacity and registers both hooks.
constexpr uint16_t kEntrySegment = 0xC900;
constexpr uint16_t kEntryOffset = 0x0010;
constexpr int kMaxHandles = 128;

struct XmsBlock {
  uint8_t* bytes = nullptr;
  uint64_t length = 0;
  uint32_t kilobytes = 0;
  bool used = false;
};

// allocatedKb is the sum of kilobytes over the used blocks and stays at or below totalKb, so the
// unsigned subtraction of the two cannot wrap. Slot 0 stays unused because handle 0 means
// conventional memory.
struct XmsDriver {
  bool present = false;
  uint32_t totalKb = 0;
  uint32_t allocatedKb = 0;
  std::vector<XmsBlock> blocks = std::vector<XmsBlock>(kMaxHandles + 1);
};

XmsDriver& Driver() {
  static XmsDriver driver;
  return driver;
}

void Fail(Registers* r, uint8_t error) {
  r->a.x = 0;
  r->b.b.l = error;
}

void Allocate(XmsDriver& xms, Registers* r, uint32_t kilobytes) {
  if (kilobytes > xms.totalKb - xms.allocatedKb) return Fail(r, XMS_OUT_OF_MEMORY);
  for (uint16_t h = 1; h <= kMaxHandles; ++h) {
    XmsBlock& block = xms.blocks[h];
    if (block.used) continue;
    uint64_t length = static_cast<uint64_t>(kilobytes) * 1024;
    // A request for 0 KB still gets one byte, so the handle owns a real pointer while its length
    // stays 0.
    block.bytes = static_cast<uint8_t*>(std::calloc(length == 0 ? 1 : length, 1));
    if (block.bytes == nullptr) return Fail(r, XMS_OUT_OF_MEMORY);
    block.length = length;
    block.kilobytes = kilobytes;
    block.used = true;
    xms.allocatedKb += kilobytes;
    r->a.x = 1;
    r->d.x = h;
    return;
  }
  Fail(r, XMS_OUT_OF_HANDLES);
}

void Free(XmsDriver& xms, Registers* r) {
  uint16_t h = r->d.x;
  if (h < 1 || h > kMaxHandles || !xms.blocks[h].used) return Fail(r, XMS_BAD_HANDLE);
  XmsBlock& block = xms.blocks[h];
  std::free(block.bytes);
  xms.allocatedKb -= block.kilobytes;
  // Clearing the slot makes the handle reusable and a second free of it fail; the size must be
  // subtracted before this.
  block = XmsBlock{};
  r->a.x = 1;
}

// Resolves one side of a move: conventional memory (handle 0, offset = pointer) or a block, with
// the whole length inside it.
uint8_t* Resolve(XmsDriver& xms, uint16_t handle, uint64_t offset, uint32_t length) {
  if (handle == 0) return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(offset));
  if (handle > kMaxHandles || !xms.blocks[handle].used) return nullptr;
  const XmsBlock& block = xms.blocks[handle];
  // Subtracting instead of adding offset and length avoids wraparound. In a 1024-byte block,
  // offset 1000 leaves 24 bytes, so length 24 passes and 26 fails.
  if (offset > block.length || length > block.length - offset) return nullptr;
  return block.bytes + offset;
}

void Move(XmsDriver& xms, Registers* r) {
  const auto* move = static_cast<const XmsMoveStruct*>(r->Pointer);
  if (move == nullptr) return Fail(r, XMS_BAD_SOURCE_HANDLE);
  if (move->Length % 2 != 0) return Fail(r, XMS_BAD_LENGTH);
  uint16_t sh = move->SourceHandle;
  uint16_t dh = move->DestHandle;
  // Both handles are checked before Resolve, so that a null from it can be reported as an offset
  // error.
  if (sh != 0 && (sh > kMaxHandles || !xms.blocks[sh].used)) return Fail(r, XMS_BAD_SOURCE_HANDLE);
  if (dh != 0 && (dh > kMaxHandles || !xms.blocks[dh].used)) return Fail(r, XMS_BAD_DEST_HANDLE);
  uint8_t* source = Resolve(xms, sh, move->SourceOffset, move->Length);
  if (source == nullptr) return Fail(r, XMS_BAD_SOURCE_OFFSET);
  uint8_t* dest = Resolve(xms, dh, move->DestOffset, move->Length);
  if (dest == nullptr) return Fail(r, XMS_BAD_DEST_OFFSET);
  // The two ranges may overlap within one block, which memmove allows.
  if (move->Length > 0) std::memmove(dest, source, move->Length);
  r->a.x = 1;
}

// Blocks come from the host heap, so the free space is not fragmented and one figure serves as
// both largest block and total.
uint32_t LargestFreeKb(const XmsDriver& xms) {
  return xms.totalKb - xms.allocatedKb;
}

void XmsEntry(Registers* r) {
  XmsDriver& xms = Driver();
  switch (r->a.b.h) {
    case 0x00:
      r->a.x = 0x0300;
      r->b.x = 0x0001;
      r->d.x = 0;
      break;
    case 0x08: {
      uint32_t free = LargestFreeKb(xms);
      // Saturates: 65536 KB free would otherwise truncate to 0.
      r->a.x = static_cast<uint16_t>(free > 0xFFFF ? 0xFFFF : free);
      r->d.x = r->a.x;
      r->b.b.l = 0;
      break;
    }
    case 0x88:
      r->a.e = LargestFreeKb(xms);
      r->d.e = r->a.e;
      r->c.e = 0xFFFFFFFF;
      r->b.b.l = 0;
      break;
    case 0x09:
      Allocate(xms, r, r->d.x);
      break;
    case 0x89:
      Allocate(xms, r, r->d.e);
      break;
    case 0x0A:
      Free(xms, r);
      break;
    case 0x0B:
      Move(xms, r);
      break;
    default:
      Fail(r, XMS_NOT_IMPLEMENTED);
      break;
  }
}

void Multiplex(Registers* r) {
  XmsDriver& xms = Driver();
  // Without a driver the registers stay as they were, so no installed reply is given.
  if (!xms.present) return;
  if (r->a.x == 0x4300) {
    r->a.b.l = 0x80;
  } else if (r->a.x == 0x4310) {
    r->es = kEntrySegment;
    r->b.x = kEntryOffset;
  }
}

void FreeAll(XmsDriver& xms) {
  for (XmsBlock& block : xms.blocks) {
    std::free(block.bytes);
    block = XmsBlock{};
  }
  xms.allocatedKb = 0;
}

}  // namespace

void ResetXms(uint32_t kilobytes) {
  XmsDriver& xms = Driver();
  // Old blocks go before the new capacity is set, which restarts the accounting from zero.
  FreeAll(xms);
  xms.present = kilobytes > 0;
  xms.totalKb = kilobytes;
  SetInterruptHandler(0x2F, Multiplex);
  if (xms.present) SetFarEntry(kEntrySegment, kEntryOffset, XmsEntry);
}

uint32_t XmsHandlesInUse() {
  uint32_t count = 0;
  for (const XmsBlock& block : Driver().blocks)
    count += block.used ? 1 : 0;
  return count;
}
