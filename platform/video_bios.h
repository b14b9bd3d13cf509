// Interrupt 10h of the virtual PC: one dispatcher for the video BIOS, shared by the devices that
// make up the display (the text screen and the VGA adapter with its chipset personality).
//
// Each device registers the functions (AH) it answers. Function 00h (set mode) is special: every
// registered mode handler hears every mode set, in the order they were added, so that the
// adapter leaves its graphics mode when a text mode is set and the text screen knows when a
// graphics mode covers it. A mode is accepted when one handler accepts it; the dispatcher then
// records it in the BIOS data area (0040:0049 the mode, bit 7 of 0040:0087 the keep-memory bit
// AL bit 7). An unaccepted mode leaves everything as it was, as a BIOS does with a mode it lacks.
// Function 0Fh answers from the data area: AL the mode (bit 7 the keep-memory bit), AH the
// columns (0040:004A), BH the active page (0040:0062).
//
// BIOS data area bytes the display uses, set to a colour VGA in 80 x 25 text at reset:
//   0040:0010 equipment word (bits 4-5: 10b colour 80 columns, 11b monochrome)
//   0040:0049 mode   0040:004A columns (word)   0040:0062 active page
//   0040:0063 CRTC base port (word: 3D4h colour, 3B4h monochrome)   0040:0087 EGA information
#pragma once

#include <cstdint>

#include "platform/registers.h"

inline constexpr uint16_t kBiosDataSegment = 0x0040;
inline constexpr uint16_t kBdaEquipment = 0x0010;
inline constexpr uint16_t kBdaVideoMode = 0x0049;
inline constexpr uint16_t kBdaColumns = 0x004A;
inline constexpr uint16_t kBdaActivePage = 0x0062;
inline constexpr uint16_t kBdaCrtcBase = 0x0063;
inline constexpr uint16_t kBdaEgaInfo = 0x0087;

// A handler of one INT 10h function (AH); it reads and sets the registers as the BIOS would.
using VideoFunction = void (*)(Registers* regs);
void SetVideoFunction(uint8_t function, VideoFunction handler);

// A mode handler: told of every mode set (AL bit 7 removed into keepMemory); returns true when
// its device now shows that mode.
using ModeSetHandler = bool (*)(uint8_t mode, bool keepMemory);
void AddModeSetHandler(ModeSetHandler handler);
// The registers of the mode set being broadcast (null outside one): a mode whose BIOS takes
// further arguments, such as the Everex mode 70h with the wanted mode in BL, reads them here.
const Registers* ModeSetRegisters();

// Machine reset: no functions, no mode handlers, the data area as for colour text mode 3.
void ResetVideoBios();
