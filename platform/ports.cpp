// Port dispatch: one table entry per port, filled by the devices at machine reset.
#include "platform/ports.h"

#include <cstddef>

#include "platform/zero_pages.h"

namespace {

struct PortEntry {
  PortReadFn read = nullptr;
  PortWriteFn write = nullptr;
  PortReadWordFn readWord = nullptr;
  PortWriteWordFn writeWord = nullptr;
};

// One entry per port, all of them null at first: the host's zero pages, so that only the pages
// of ports some device claims are ever touched (ResetPorts gives them back).
constexpr size_t kPorts = 0x10000;

PortEntry* Ports() {
  static PortEntry* ports = static_cast<PortEntry*>(ZeroPages(kPorts * sizeof(PortEntry)));
  return ports;
}

}  // namespace

uint8_t inp(uint16_t port) {
  const PortEntry& entry = Ports()[port];
  return entry.read != nullptr ? entry.read(port) : 0xFF;
}

void outp(uint16_t port, uint8_t value) {
  const PortEntry& entry = Ports()[port];
  if (entry.write != nullptr) entry.write(port, value);
}

uint16_t inpw(uint16_t port) {
  const PortEntry& entry = Ports()[port];
  if (entry.readWord != nullptr) return entry.readWord(port);
  uint8_t low = inp(port);
  uint8_t high = inp(static_cast<uint16_t>(port + 1));
  return static_cast<uint16_t>(low | (high << 8));
}

void outpw(uint16_t port, uint16_t value) {
  const PortEntry& entry = Ports()[port];
  if (entry.writeWord != nullptr) {
    entry.writeWord(port, value);
    return;
  }
  outp(port, static_cast<uint8_t>(value));
  outp(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

void ClaimPorts(uint16_t first, uint16_t last, PortReadFn read, PortWriteFn write) {
  for (uint32_t port = first; port <= last; ++port) {
    Ports()[port].read = read;
    Ports()[port].write = write;
  }
}

void ClaimWordPorts(uint16_t first, uint16_t last, PortReadWordFn read, PortWriteWordFn write) {
  for (uint32_t port = first; port <= last; ++port) {
    Ports()[port].readWord = read;
    Ports()[port].writeWord = write;
  }
}

void ResetPorts() {
  ClearZeroPages(Ports(), kPorts * sizeof(PortEntry));
}
