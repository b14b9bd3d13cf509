// Interrupt 10h dispatch by function number, mode sets broadcast to the display devices.
#include "platform/video_bios.h"

#include <array>
#include <cstddef>

#include "platform/address_space.h"

namespace {

std::array<VideoFunction, 256> functions{};
std::array<ModeSetHandler, 4> modeHandlers{};
const Registers* modeSetRegisters = nullptr;

void SetMode(Registers* r) {
  // AL = 83h gives mode 03h with keepMemory true.
  uint8_t mode = static_cast<uint8_t>(r->a.b.l & 0x7F);
  bool keepMemory = (r->a.b.l & 0x80) != 0;
  bool accepted = false;
  modeSetRegisters = r;
  for (ModeSetHandler handler : modeHandlers) {
    // The handler is called before its result is looked at, so an earlier acceptance never keeps a
    // later handler from hearing the mode.
    if (handler != nullptr && handler(mode, keepMemory)) accepted = true;
  }
  modeSetRegisters = nullptr;
  if (!accepted) return;
  PokeByte(kBiosDataSegment, kBdaVideoMode, mode);
  uint8_t info = PeekByte(kBiosDataSegment, kBdaEgaInfo);
  info = static_cast<uint8_t>(keepMemory ? (info | 0x80) : (info & 0x7F));
  PokeByte(kBiosDataSegment, kBdaEgaInfo, info);
}

// Rebuilds AL from two bytes: mode 03h with bit 7 set in the EGA information gives 83h. AH gets
// the low byte of the column word.
void GetMode(Registers* r) {
  uint8_t keep = PeekByte(kBiosDataSegment, kBdaEgaInfo) & 0x80;
  r->a.b.l = static_cast<uint8_t>(PeekByte(kBiosDataSegment, kBdaVideoMode) | keep);
  r->a.b.h = static_cast<uint8_t>(PeekWord(kBiosDataSegment, kBdaColumns));
  r->b.b.h = PeekByte(kBiosDataSegment, kBdaActivePage);
}

void VideoService(Registers* r) {
  uint8_t function = r->a.b.h;
  // Functions 00h and 0Fh are tested before the table, so a handler registered for either is never
  // called. A function without a handler leaves the registers unchanged.
  if (function == 0x00) {
    SetMode(r);
  } else if (function == 0x0F) {
    GetMode(r);
  } else if (functions[function] != nullptr) {
    functions[function](r);
  }
}

}  // namespace

void SetVideoFunction(uint8_t function, VideoFunction handler) {
  functions[function] = handler;
}

void AddModeSetHandler(ModeSetHandler handler) {
  for (ModeSetHandler& slot : modeHandlers) {
    // Slots fill from the front and are emptied only together, so adding a handler again finds its
    // own slot and it is not called twice. With all four taken, a further handler is not added.
    if (slot == nullptr || slot == handler) {
      slot = handler;
      return;
    }
  }
}

const Registers* ModeSetRegisters() {
  return modeSetRegisters;
}

void ResetVideoBios() {
  // Both tables are emptied, so devices must register after this call.
  functions.fill(nullptr);
  modeHandlers.fill(nullptr);
  uint16_t equipment = PeekWord(kBiosDataSegment, kBdaEquipment);
  // Only bits 4-5 change; the other equipment bits are kept.
  equipment = static_cast<uint16_t>((equipment & ~0x0030) | 0x0020);  // colour, 80 columns
  PokeWord(kBiosDataSegment, kBdaEquipment, equipment);
  PokeByte(kBiosDataSegment, kBdaVideoMode, 0x03);
  PokeWord(kBiosDataSegment, kBdaColumns, 80);
  PokeByte(kBiosDataSegment, kBdaActivePage, 0);
  PokeWord(kBiosDataSegment, kBdaCrtcBase, 0x3D4);
  PokeByte(kBiosDataSegment, kBdaEgaInfo, 0x60);  // VGA active, 256 KB, colour monitor
  SetInterruptHandler(0x10, VideoService);
}
