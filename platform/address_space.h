// The real-mode address space of the virtual PC: the first megabyte (plus the 64 KB above it that
// segment FFFFh reaches), addressed as segment:offset.
//
// It holds the areas the toolkit reads or writes by address: the interrupt vector table at
// 0000:0000 (four bytes per vector, offset then segment), the BIOS data area at 0040:0000, the EMS
// driver's device header (whose name field at offset 000Ah reads "EMMXXXX0"), and the EMS page
// frame. The page frame is a window: each of its four 16 KB physical pages shows whichever logical
// page the EMS manager has mapped there, so an address inside it resolves to that page's bytes.
#pragma once

#include <cstdint>

inline constexpr uint32_t kRealMemoryBytes = 0x110000;

// Host pointer to the byte at segment:offset. Inside the EMS page frame the pointer is valid up to
// the end of the 16 KB physical page it falls in.
uint8_t* RealAddress(uint16_t segment, uint16_t offset);

uint8_t PeekByte(uint16_t segment, uint16_t offset);
uint16_t PeekWord(uint16_t segment, uint16_t offset);
void PokeByte(uint16_t segment, uint16_t offset, uint8_t value);
void PokeWord(uint16_t segment, uint16_t offset, uint16_t value);

// Interrupt vector `number` as segment and offset.
void GetInterruptVector(int number, uint16_t* segment, uint16_t* offset);
void SetInterruptVector(int number, uint16_t segment, uint16_t offset);

// The EMS manager tells the address space where its page frame lies and what each physical page
// shows (null: nothing mapped).
void SetPageFrame(uint16_t segment);
void MapPhysicalPage(int physicalPage, uint8_t* bytes);

// Memory-mapped devices. A window of `bytes` bytes from segment:0000 shows device memory: the VGA
// window at A000h shows the selected 64 KB bank of video memory, the TARGA board's 32 KB window
// the selected page of its frame buffer. The device maps `memory` (its bytes for the window) and
// maps again when its bank or page changes; null unmaps. An address inside a mapped window
// resolves to the device's bytes, the pointer valid up to the end of the window. The VGA decodes
// A000h only in its graphics modes (in text modes its memory answers at B800h/B000h and it unmaps
// the window), so a board whose window also lies at A000h answers while the screen shows text;
// while a graphics mode is set the adapter's window comes first, as the menu's VGA items expect.
enum class MemoryWindow { Vga = 0, Targa = 1, Count = 2 };
void MapMemoryWindow(MemoryWindow which, uint16_t segment, uint32_t bytes, uint8_t* memory);

// Zero the whole space and forget the page frame and the device windows (machine reset).
void ClearAddressSpace();
