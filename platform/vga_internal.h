// Shared state of the simulated VGA adapter: the register files, the video memory and the mode,
// used by the pieces of the adapter (registers, memory window, BIOS, the family personalities,
// the screen picture). Not a public header.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/registers.h"
#include "platform/vga_adapter.h"

enum class VgaFile : uint8_t { Sequencer, Graphics, Crtc };

// One BIOS mode a family offers.
struct VgaModeEntry {
  uint16_t Mode;
  int16_t Width;
  int16_t Height;
  int16_t Bits;  // 0 text, 4 planar, 8, 16
};

// What makes one family differ from plain VGA. Every hook may be null.
struct VgaPersonality {
  VgaFamily Family;
  const char* Name;
  const VgaModeEntry* Modes;  // the family's own BIOS modes, ended by Mode 0
  // Called once at reset after the standard VGA is in place: ROM texts, extra ports, BIOS calls.
  void (*Install)();
  // Extended register indices: Read returns true when it answered, Write when it took the value
  // (standard indices are stored by the adapter when these return false).
  bool (*Read)(VgaFile file, uint8_t index, uint8_t* value);
  bool (*Write)(VgaFile file, uint8_t index, uint8_t value);
  // The miscellaneous output register was written (Video7 and Ahead A keep a bank bit there).
  void (*MiscWritten)();
  // A mode outside the standard list and Modes: the Everex mode 70h (register BL). Returns the
  // entry to show or null.
  const VgaModeEntry* (*ExtraMode)(uint8_t mode);
};

struct VgaState {
  VgaConfig Config;
  const VgaPersonality* Personality = nullptr;
  std::vector<uint8_t> Memory;
  std::array<uint8_t, 65536> OpenBus{};  // the window over a bank beyond the memory
  uint8_t SeqIndex = 0, GcIndex = 0, CrtcIndex = 0, AttrIndex = 0;
  bool AttrData = false;  // attribute flip-flop: the next write to 3C0h is data
  std::array<uint8_t, 256> Seq{}, Gc{}, Crtc{};
  std::array<uint8_t, 32> Attr{};
  uint8_t Misc = 0x67;  // colour CRTC at 3D4h, RAM enabled
  uint8_t DacMask = 0xFF;
  uint16_t DacWrite = 0, DacRead = 0;  // entry * 3 + component
  std::array<uint8_t, 768> Dac{};
  uint8_t DacState = 0;  // 0 after a write index, 3 after a read index (3C7h reads it)
  int32_t Bank = 0;
  VgaModeEntry Mode{3, 80, 25, 0};
  bool HighColourDac = false;  // a Sierra-type DAC: 10F0h/10F1h answered
};

VgaState& Vga();

// Points the A000h window at 64 KB bank `bank` of video memory (the open bus beyond it).
void ShowVgaBank(int32_t bank);
// Shows `mode` (clearing video memory unless keepMemory) and maps the window at bank 0.
void EnterVgaMode(const VgaModeEntry& mode, bool keepMemory);
// The entry for a BIOS mode of the installed family, or null.
const VgaModeEntry* FindVgaMode(uint16_t mode);

// Register file access without the port protocol, for the BIOS and the personalities.
uint8_t ReadVgaRegister(VgaFile file, uint8_t index);
void WriteVgaRegister(VgaFile file, uint8_t index, uint8_t value);

// Pieces installed at reset.
void InstallVgaPorts();
void InstallVgaBios();
const VgaPersonality* VgaPersonalityFor(VgaFamily family);
bool PictureOfVga(struct ScreenPicture* picture);
