// The standard part of the simulated VGA's BIOS: the ROM header at C000h, INT 10h functions 10h
// (palette registers and DAC, and the Sierra-type high-colour DAC calls F0h/F1h where the board
// has that DAC), 12h BL = 10h (EGA information) and 1Ah (display combination), and INT 15h
// function C4h answered as on a machine without Micro Channel (the XGA personality replaces it).
// Function 00h reaches the adapter through the mode-set broadcast; the text functions belong to
// the text screen.
#include <cstring>

#include "platform/address_space.h"
#include "platform/vga_internal.h"
#include "platform/video_bios.h"

namespace {

constexpr uint16_t kRomSegment = 0xC000;

void PaletteFunction(Registers* r) {
  VgaState& v = Vga();
  uint8_t* block = static_cast<uint8_t*>(r->Pointer);
  switch (r->a.b.l) {
    case 0x00:
      v.Attr[r->b.b.l & 0x0F] = r->b.b.h;
      break;
    case 0x01:
      v.Attr[0x11] = r->b.b.h;
      break;
    case 0x02:
      if (block == nullptr) break;
      for (int i = 0; i < 16; ++i)
        v.Attr[static_cast<size_t>(i)] = block[i];
      v.Attr[0x11] = block[16];
      break;
    case 0x07:
      r->b.b.h = v.Attr[r->b.b.l & 0x0F];
      break;
    case 0x09:
      if (block == nullptr) break;
      for (int i = 0; i < 16; ++i)
        block[i] = v.Attr[static_cast<size_t>(i)];
      block[16] = v.Attr[0x11];
      break;
    case 0x10: {
      size_t at = static_cast<size_t>(r->b.x & 0xFF) * 3;
      v.Dac[at] = r->d.b.h & 0x3F;
      v.Dac[at + 1] = r->c.b.h & 0x3F;
      v.Dac[at + 2] = r->c.b.l & 0x3F;
      break;
    }
    case 0x12:
    case 0x17:
      if (block == nullptr) break;
      for (uint32_t i = 0; i < r->c.x && (r->b.x & 0xFF) + i < 256; ++i) {
        size_t at = ((r->b.x & 0xFF) + i) * 3;
        for (size_t c = 0; c < 3; ++c) {
          if (r->a.b.l == 0x12) {
            v.Dac[at + c] = block[i * 3 + c] & 0x3F;
          } else {
            block[i * 3 + c] = v.Dac[at + c];
          }
        }
      }
      break;
    case 0x15: {
      size_t at = static_cast<size_t>(r->b.x & 0xFF) * 3;
      r->d.b.h = v.Dac[at];
      r->c.b.h = v.Dac[at + 1];
      r->c.b.l = v.Dac[at + 2];
      break;
    }
    case 0xF1:  // Sierra DAC: is it there? BL = 1
      if (v.HighColourDac) r->b.b.l = 1;
      break;
    case 0xF0: {  // Sierra DAC: set a high-colour mode (BL 2Eh 640 x 480, 30h 800 x 600)
      if (!v.HighColourDac) break;
      static constexpr VgaModeEntry k640{0x2E, 640, 480, 16};
      static constexpr VgaModeEntry k800{0x30, 800, 600, 16};
      const VgaModeEntry* m = r->b.b.l == 0x2E ? &k640 : r->b.b.l == 0x30 ? &k800 : nullptr;
      uint32_t bytes = m == nullptr ? 0 : static_cast<uint32_t>(m->Width) * m->Height * 2;
      if (m == nullptr || bytes > v.Memory.size()) {
        r->a.b.h = 0x01;
        break;
      }
      EnterVgaMode(*m, false);
      PokeByte(kBiosDataSegment, kBdaVideoMode, m->Mode);
      r->a.b.h = 0x00;
      break;
    }
    default:
      break;
  }
}

void EgaInformation(Registers* r) {
  if (r->b.b.l != 0x10) return;
  const VgaState& v = Vga();
  r->b.b.h = (v.Misc & 0x01) != 0 ? 0 : 1;  // colour or monochrome
  uint32_t kb = v.Config.memoryKb;
  r->b.b.l = static_cast<uint8_t>(kb >= 256 ? 3 : kb >= 192 ? 2 : kb >= 128 ? 1 : 0);
  r->c.b.h = 0;
  r->c.b.l = 0x09;  // switches: enhanced colour display, 80 x 25
}

void DisplayCombination(Registers* r) {
  if (r->a.b.l != 0x00) return;
  r->a.b.l = 0x1A;
  r->b.b.l = (Vga().Misc & 0x01) != 0 ? 0x08 : 0x07;  // VGA with colour or monochrome analog
  r->b.b.h = 0x00;
}

void SystemServices(Registers* r) {
  if (r->a.b.h != 0xC4) return;
  r->carry = true;  // no Micro Channel: the POS functions are not supported
  r->a.b.h = 0x86;
}

}  // namespace

void InstallVgaBios() {
  // Option ROM header: 55h AAh, 32 KB; the signature texts are the family's.
  PokeByte(kRomSegment, 0, 0x55);
  PokeByte(kRomSegment, 1, 0xAA);
  PokeByte(kRomSegment, 2, 0x40);
  const bool ega = Vga().Config.family == VgaFamily::Ega;
  const char* text = ega ? "EGA BIOS" : "VGA COMPATIBLE BIOS";
  for (size_t i = 0; text[i] != '\0'; ++i)
    PokeByte(kRomSegment, static_cast<uint16_t>(0x1E + i), static_cast<uint8_t>(text[i]));
  SetVideoFunction(0x12, EgaInformation);
  if (!ega) {
    SetVideoFunction(0x10, PaletteFunction);
    SetVideoFunction(0x1A, DisplayCombination);
  }
  SetInterruptHandler(0x15, SystemServices);
}
