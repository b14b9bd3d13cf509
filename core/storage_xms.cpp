// Extended memory storage: the XMS driver found through interrupt 2Fh and called at its entry
// point; one block move per row transfer.
//
// The driver moves even lengths only. A transfer of an odd count moves the even part in one move
// and the last byte through a two-byte bounce buffer, so exactly the bytes asked for are read or
// written: never a byte of the next row, never a byte past the caller's buffer.
#include <cstring>

#include "core/status.h"
#include "core/storage_internal.h"
#include "platform/machine.h"
#include "platform/registers.h"
#include "platform/xms.h"

namespace {

struct XmsEntry {
  uint32_t generation = 0;
  bool present = false;
  uint16_t segment = 0;
  uint16_t offset = 0;
  uint16_t version = 0;
};

XmsEntry entry;

bool CallXms(Registers* r) {
  if (!CallFar(entry.segment, entry.offset, r)) return false;
  return r->a.x == 1;
}

bool Move(uint32_t length, uint16_t sourceHandle, uint64_t sourceOffset, uint16_t destHandle,
          uint64_t destOffset) {
  XmsMoveStruct move{length, sourceHandle, sourceOffset, destHandle, destOffset};
  Registers r;
  r.a.b.h = 0x0B;
  r.Pointer = &move;
  return CallXms(&r);
}

uint64_t Far(const void* pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}

}  // namespace

bool XmsPresent() {
  uint32_t generation = MachineGeneration();
  if (entry.generation == generation) return entry.present;
  entry = XmsEntry{};
  entry.generation = generation;
  Registers r;
  r.a.x = 0x4300;
  int86(0x2F, &r, &r);
  if (r.a.b.l != 0x80) return false;
  Registers e;
  e.a.x = 0x4310;
  int86(0x2F, &e, &e);
  entry.segment = e.es;
  entry.offset = e.b.x;
  Registers version;
  version.a.b.h = 0x00;
  if (!CallFar(entry.segment, entry.offset, &version)) return false;
  entry.version = version.a.x;
  entry.present = true;
  return true;
}

bool XmsAllocate(uint32_t kilobytes, uint16_t* handle) {
  if (!XmsPresent()) return false;
  Registers r;
  if (kilobytes <= 0xFFFF) {
    r.a.b.h = 0x09;
    r.d.x = static_cast<uint16_t>(kilobytes);
  } else if (entry.version >= 0x0300) {
    r.a.b.h = 0x89;  // XMS 3.0: a size in 32 bits
    r.d.e = kilobytes;
  } else {
    return false;
  }
  if (!CallXms(&r)) return false;
  *handle = r.d.x;
  return true;
}

void XmsRelease(uint16_t handle) {
  if (!XmsPresent()) return;
  Registers r;
  r.a.b.h = 0x0A;
  r.d.x = handle;
  CallXms(&r);
}

int32_t XmsTransfer(uint16_t handle, uint32_t offset, uint8_t* buffer, uint16_t count, bool write) {
  if (!XmsPresent()) return ERR_NO_STORAGE;
  uint32_t even = count & ~1u;
  if (even > 0) {
    bool moved = write ? Move(even, 0, Far(buffer), handle, offset)
                       : Move(even, handle, offset, 0, Far(buffer));
    if (!moved) return 0;
  }
  if (even == count) return count;
  // The last byte: move the aligned pair that holds it (the pair before it when it is the
  // block's last byte), change one byte, and for a write put the pair back.
  uint32_t last = offset + even;
  uint8_t pair[2];
  uint32_t pairStart = last;
  if (!Move(2, handle, pairStart, 0, Far(pair))) {
    if (last == 0) return 0;
    pairStart = last - 1;
    if (!Move(2, handle, pairStart, 0, Far(pair))) return 0;
  }
  uint8_t& byte = pair[last - pairStart];
  if (!write) {
    buffer[even] = byte;
    return count;
  }
  byte = buffer[even];
  if (!Move(2, 0, Far(pair), handle, pairStart)) return 0;
  return count;
}
