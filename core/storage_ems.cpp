// Expanded memory storage: detection of the manager and row transfers through the page frame.
//
// A row at linear offset L of the handle's memory lies in logical page L / 16384 at L mod 16384.
// Each transfer maps the page it needs into physical page 0 of the frame and copies up to the
// page's end, then maps the next page; a row longer than the rest of its page is carried across
// as many pages as it touches.
#include <algorithm>
#include <cstring>

#include "core/storage_internal.h"
#include "platform/address_space.h"
#include "platform/machine.h"
#include "platform/registers.h"

namespace {

constexpr uint32_t kPageBytes = 16384;

uint32_t detectedGeneration = 0;  // machine generation of the last positive detection

uint8_t CallEms(Registers* r) {
  int86(0x67, r, r);
  return r->a.b.h;
}

}  // namespace

bool EmsPresent() {
  if (detectedGeneration != 0 && detectedGeneration == MachineGeneration()) return true;
  // The manager's device header carries its name at offset 000Ah of the interrupt 67h segment.
  Registers r;
  r.a.x = 0x3567;
  int86(0x21, &r, &r);
  if (std::memcmp(RealAddress(r.es, 0x000A), "EMMXXXX0", 8) != 0) return false;
  Registers status;
  status.a.b.h = 0x40;
  if (CallEms(&status) != 0) return false;
  Registers version;
  version.a.b.h = 0x46;
  if (CallEms(&version) != 0 || version.a.b.l < 0x32) return false;
  detectedGeneration = MachineGeneration();
  return true;
}

bool EmsAllocate(uint32_t pages, uint16_t* handle) {
  if (pages > 0xFFFF || !EmsPresent()) return false;  // BX counts pages in 16 bits
  Registers r;
  r.a.b.h = 0x43;
  r.b.x = static_cast<uint16_t>(pages);
  if (CallEms(&r) != 0) return false;
  *handle = r.d.x;
  return true;
}

void EmsRelease(uint16_t handle) {
  Registers r;
  r.a.b.h = 0x45;
  r.d.x = handle;
  CallEms(&r);
}

int32_t EmsTransfer(uint16_t handle, uint32_t offset, uint8_t* buffer, uint16_t count, bool write) {
  Registers frame;
  frame.a.b.h = 0x41;
  if (CallEms(&frame) != 0) return 0;
  uint32_t done = 0;
  while (done < count) {
    uint32_t linear = offset + done;
    Registers map;
    map.a.b.h = 0x44;
    map.a.b.l = 0;
    map.b.x = static_cast<uint16_t>(linear / kPageBytes);
    map.d.x = handle;
    if (linear / kPageBytes > 0xFFFF || CallEms(&map) != 0) return 0;
    uint32_t within = linear % kPageBytes;
    uint32_t part = std::min<uint32_t>(count - done, kPageBytes - within);
    uint8_t* page = RealAddress(frame.b.x, static_cast<uint16_t>(within));
    if (write) {
      std::memcpy(page, buffer + done, part);
    } else {
      std::memcpy(buffer + done, page, part);
    }
    done += part;
  }
  return count;
}
