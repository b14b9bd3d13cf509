// The real-mode address space: one flat array for ordinary memory, with the EMS page frame
// resolved through the current mapping.
#include "platform/address_space.h"

#include <array>
#include <cstddef>

#include "platform/zero_pages.h"

namespace {

// Turns segment:offset pairs into host pointers. RealAddress tries the device windows first, then
// the EMS page frame, then the flat array, and the peeks, pokes and interrupt vector calls go
// through it. Which memory answers therefore depends on the latest MapMemoryWindow, SetPageFrame
// and MapPhysicalPage calls, whose state stays until ClearAddressSpace drops it.
constexpr uint32_t kPageBytes = 16384;

// The host's zero pages: untouched ones cost nothing, so a program that uses a few kilobytes of
// the megabyte does not pay for clearing all of it (ClearAddressSpace gives the pages back).
struct RealMemory {
  uint8_t* bytes = nullptr;
  uint8_t* data() const { return bytes; }
  size_t size() const { return kRealMemoryBytes; }
};

RealMemory& Memory() {
  static RealMemory memory{static_cast<uint8_t*>(ZeroPages(kRealMemoryBytes))};
  return memory;
}

uint32_t frameLinear = 0;  // 0: no page frame
std::array<uint8_t*, 4> framePages{};

struct DeviceWindow {
  uint32_t linear = 0;
  uint32_t bytes = 0;
  uint8_t* memory = nullptr;
};
std::array<DeviceWindow, static_cast<size_t>(MemoryWindow::Count)> windows{};

// There is no wrap at one megabyte: FFFF:FFFF gives FFFF0h + FFFFh = 10FFEFh, still below
// kRealMemoryBytes, so the flat array needs no range check.
uint32_t Linear(uint16_t segment, uint16_t offset) {
  return (static_cast<uint32_t>(segment) << 4) + offset;
}

}  // namespace

uint8_t* RealAddress(uint16_t segment, uint16_t offset) {
  uint32_t linear = Linear(segment, offset);
  // The first match wins, in MemoryWindow order, so Vga hides Targa where both are mapped at the
  // same address.
  for (const DeviceWindow& window : windows) {
    if (window.memory != nullptr && linear >= window.linear &&
        linear - window.linear < window.bytes) {
      return window.memory + (linear - window.linear);
    }
  }
  if (frameLinear != 0 && linear >= frameLinear && linear < frameLinear + 4 * kPageBytes) {
    uint32_t within = linear - frameLinear;
    uint8_t* page = framePages[within / kPageBytes];
    // A physical page with nothing mapped falls through to the flat array beneath the frame.
    if (page != nullptr) return page + within % kPageBytes;
  }
  return Memory().data() + linear;
}

uint8_t PeekByte(uint16_t segment, uint16_t offset) {
  return *RealAddress(segment, offset);
}

uint16_t PeekWord(uint16_t segment, uint16_t offset) {
  // The bytes are resolved one at a time because they may lie in two physical pages that are not
  // neighbours in host memory. The offset wraps inside the segment: a word at FFFFh takes its high
  // byte from offset 0.
  return static_cast<uint16_t>(PeekByte(segment, offset) |
                               (PeekByte(segment, static_cast<uint16_t>(offset + 1)) << 8));
}

void PokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
  *RealAddress(segment, offset) = value;
}

void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  PokeByte(segment, offset, static_cast<uint8_t>(value));
  PokeByte(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
}

void GetInterruptVector(int number, uint16_t* segment, uint16_t* offset) {
  // Vector 21h has its offset word at 0000:0084 and its segment word at 0000:0086.
  uint16_t slot = static_cast<uint16_t>((number & 0xFF) * 4);
  *offset = PeekWord(0, slot);
  *segment = PeekWord(0, static_cast<uint16_t>(slot + 2));
}

void SetInterruptVector(int number, uint16_t segment, uint16_t offset) {
  uint16_t slot = static_cast<uint16_t>((number & 0xFF) * 4);
  PokeWord(0, slot, offset);
  PokeWord(0, static_cast<uint16_t>(slot + 2), segment);
}

void SetPageFrame(uint16_t segment) {
  frameLinear = static_cast<uint32_t>(segment) << 4;
  // The old mappings belonged to the old frame, so pages must be mapped again after this call.
  framePages.fill(nullptr);
}

void MapPhysicalPage(int physicalPage, uint8_t* bytes) {
  if (physicalPage >= 0 && physicalPage < 4) framePages[static_cast<size_t>(physicalPage)] = bytes;
}

void MapMemoryWindow(MemoryWindow which, uint16_t segment, uint32_t bytes, uint8_t* memory) {
  size_t index = static_cast<size_t>(which);
  if (index >= windows.size()) return;
  windows[index] = DeviceWindow{static_cast<uint32_t>(segment) << 4, bytes, memory};
}

void ClearAddressSpace() {
  windows.fill(DeviceWindow{});
  ClearZeroPages(Memory().data(), Memory().size());
  frameLinear = 0;
  framePages.fill(nullptr);
}
