// The VGA adapter of the virtual PC and its SuperVGA personalities.
//
// One adapter is installed at machine reset, chosen by the ORVA_VGA setting: a family name and
// the video memory in KB, e.g. "trident:1024", "et4000:512", "vga", "ega". The adapter answers
// the standard VGA registers (sequencer 3C4h/3C5h, graphics controller 3CEh/3CFh, CRTC at
// 3B4h/3B5h or 3D4h/3D5h by bit 0 of the miscellaneous output register 3C2h/3CCh, attribute
// controller 3C0h/3C1h with the flip-flop reset by reading 3DAh, DAC 3C6h-3C9h with 6-bit
// entries), INT 10h functions 00h (through the mode-set broadcast), 10h, 12h and 1Ah, and the
// extension calls, ROM signature texts and extension registers of its family. Video memory of
// the configured size sits behind the 64 KB window at A000h, which shows the 64 KB bank that the
// family's bank register selects (plain memory writes, so drawing runs at memory speed).
#pragma once

#include <cstdint>

enum class VgaFamily : uint8_t {
  Ega,
  Vga,  // plain VGA: mode 13h is its only 256-colour mode
  Et3000,
  Et4000,  // with a Sierra-type high-colour DAC
  Ati,     // high colour (modes 72h, 73h)
  Paradise,
  Trident,  // high colour (modes 74h, 76h)
  Video7,   // Video7 with its BIOS extension (INT 10h AH = 6Fh)
  AheadA,
  AheadB,
  Chips,
  Compaq,
  Everex,  // high colour through its mode 70h
  Genoa,   // with a Sierra-type high-colour DAC
  Ncr,
  Oak,
  Xga,              // on a Micro Channel machine; 256-colour modes through its VESA BIOS calls
  Vesa,             // a VESA BIOS (modes 100h-107h, window function 4F05h)
  Video7Registers,  // a Video7 register set without the BIOS extension
  Count
};

struct VgaConfig {
  VgaFamily family = VgaFamily::Trident;
  uint32_t memoryKb = 1024;
};

// "family[:kb]" (names as in VgaFamilyName, case-insensitive); false for anything else.
bool ParseVgaSetting(const char* text, VgaConfig* config);
const char* VgaFamilyName(VgaFamily family);

// Machine reset: installs the adapter of `config` (ports, BIOS functions, ROM image, memory).
void ResetVgaAdapter(const VgaConfig& config);

// What the adapter shows now, for the screen picture and for tests that look at the device
// rather than at the toolkit's bookkeeping.
struct VgaModeState {
  uint16_t Mode;   // the BIOS mode (VESA modes 100h-107h as such)
  bool Graphics;   // false in text modes
  int32_t Width;   // pixels
  int32_t Height;  // lines
  int16_t Bits;    // 4 (planar), 8 or 16 (15-bit colour)
};
VgaModeState VgaCurrentMode();
// The video memory (configured size) and the bank the window shows now.
const uint8_t* VgaVideoMemory();
uint32_t VgaVideoMemoryBytes();
int32_t VgaSelectedBank();
// The DAC entry (6-bit red, green, blue).
void VgaDacEntry(int index, uint8_t rgb[3]);
