// Register and ROM helpers shared by the VGA driver's files. Not a public header.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/address_space.h"
#include "platform/ports.h"
#include "platform/registers.h"

namespace vga_detail {

inline constexpr uint16_t kSequencer = 0x3C4;
inline constexpr uint16_t kGraphics = 0x3CE;
inline constexpr uint16_t kMiscRead = 0x3CC;
inline constexpr uint16_t kMiscWrite = 0x3C2;
inline constexpr uint16_t kRomSegment = 0xC000;

inline uint8_t ReadIndexed(uint16_t port, uint8_t index) {
  outp(port, index);
  return inp(static_cast<uint16_t>(port + 1));
}

inline void WriteIndexed(uint16_t port, uint8_t index, uint8_t value) {
  outp(port, index);
  outp(static_cast<uint16_t>(port + 1), value);
}

// The CRT controller's index port by the colour/mono bit of the miscellaneous output register.
inline uint16_t CrtcPort() {
  return (inp(kMiscRead) & 0x01) != 0 ? 0x3D4 : 0x3B4;
}

// True when the bytes of `text` stand at segment:offset.
inline bool RomHas(uint16_t segment, uint16_t offset, const char* text) {
  for (size_t i = 0; text[i] != '\0'; ++i) {
    if (PeekByte(segment, static_cast<uint16_t>(offset + i)) != static_cast<uint8_t>(text[i])) {
      return false;
    }
  }
  return true;
}

// True when `text` begins within the first `span` bytes of the video BIOS.
inline bool RomContains(const char* text, uint16_t span) {
  for (uint16_t offset = 0; offset < span; ++offset) {
    if (PeekByte(kRomSegment, offset) == static_cast<uint8_t>(text[0]) &&
        RomHas(kRomSegment, offset, text)) {
      return true;
    }
  }
  return false;
}

inline Registers Video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Registers r;
  r.a.x = ax;
  r.b.x = bx;
  r.c.x = cx;
  r.d.x = dx;
  int86(0x10, &r, &r);
  return r;
}

}  // namespace vga_detail

namespace vga_detail {

// The Everex BIOS bank service (found through INT 10h 7000h BX = 4); false when there is none.
bool EverexBank(int16_t bank);
// Clears banks first..last through the Everex bank service (32768 zero words each).
void ClearEverexBanks(int16_t first, int16_t last);
// XGA and VESA boards are driven through the VESA BIOS: the VESA numbers of the mode table are
// the low bytes of modes 100h-107h; the XGA numbers stand for the VESA mode of their resolution
// code (02h and 04h 640 x 480, 07h 800 x 600).
uint16_t VesaModeFor(int16_t chipset, int16_t mode);
// Forgets the installed bank routine (the display's reset).
void ResetVgaWindow();

}  // namespace vga_detail
