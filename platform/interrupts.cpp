// Interrupt and far-call dispatch of the virtual PC. Each device registers the handlers for the
// services it simulates when the machine is reset.
#include "platform/registers.h"

#include <array>
#include <cstddef>

#include "platform/machine.h"

namespace {

// Keeps two handler tables, one indexed by interrupt number and one searched by segment and
// offset, and runs the match on the caller's register block. Both dispatchers first make sure the
// machine has started, because its reset empties the tables before devices fill them.
std::array<InterruptHandler, 256> interruptHandlers{};

struct FarEntry {
  uint16_t segment;
  uint16_t offset;
  InterruptHandler handler;
};
std::array<FarEntry, 8> farEntries{};

}  // namespace

void int86(int number, const Registers* in, Registers* out) {
  EnsureMachineStarted();
  // The handler works in place on out, so the inputs go there first. An interrupt without a
  // handler therefore hands back the input registers unchanged.
  if (out != in) *out = *in;
  if (number < 0 || number > 255) return;
  InterruptHandler handler = interruptHandlers[static_cast<size_t>(number)];
  if (handler != nullptr) handler(out);
}

bool CallFar(uint16_t segment, uint16_t offset, Registers* regs) {
  EnsureMachineStarted();
  for (const FarEntry& entry : farEntries) {
    // A cleared slot holds address 0000:0000, so without the null test a call to that address
    // would match it and jump through a null pointer.
    if (entry.handler != nullptr && entry.segment == segment && entry.offset == offset) {
      entry.handler(regs);
      return true;
    }
  }
  return false;
}

void SetInterruptHandler(int number, InterruptHandler handler) {
  if (number >= 0 && number <= 255) interruptHandlers[static_cast<size_t>(number)] = handler;
}

InterruptHandler GetInterruptHandler(int number) {
  return number >= 0 && number <= 255 ? interruptHandlers[static_cast<size_t>(number)] : nullptr;
}

void SetFarEntry(uint16_t segment, uint16_t offset, InterruptHandler handler) {
  for (FarEntry& entry : farEntries) {
    if (entry.handler == nullptr || (entry.segment == segment && entry.offset == offset)) {
      entry = {segment, offset, handler};
      return;
    }
  }
}

void ClearServiceHandlers() {
  interruptHandlers.fill(nullptr);
  farEntries.fill(FarEntry{0, 0, nullptr});
}
