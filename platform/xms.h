// The extended memory driver of the virtual PC (XMS 3.0).
//
// Detection: interrupt 2Fh with AX = 4300h returns 80h in AL when a driver is installed; AX =
// 4310h returns its entry point in ES:BX, which is then called far with the function in AH:
//   00h version (AX, BCD)          08h free KB: AX largest block, DX total (16-bit, saturated)
//   09h allocate DX KB -> DX handle 0Ah free handle DX
//   0Bh move a block, DS:SI (here: Pointer) -> XmsMoveStruct
//   88h free KB as 32-bit EAX/EDX   89h allocate EDX KB -> DX handle
// Results: AX = 1 success, AX = 0 failure with the error in BL.
#pragma once

#include <cstdint>

// The standard move structure. A handle of 0 names conventional memory, and the offset is then a
// far pointer, which on this machine is a plain pointer: the offsets are 64 bits wide to hold it.
struct XmsMoveStruct {
  uint32_t Length;  // bytes; must be even
  uint16_t SourceHandle;
  uint64_t SourceOffset;
  uint16_t DestHandle;
  uint64_t DestOffset;
};

// XMS error codes (BL).
inline constexpr uint8_t XMS_NOT_IMPLEMENTED = 0x80;
inline constexpr uint8_t XMS_OUT_OF_MEMORY = 0xA0;
inline constexpr uint8_t XMS_OUT_OF_HANDLES = 0xA1;
inline constexpr uint8_t XMS_BAD_HANDLE = 0xA2;
inline constexpr uint8_t XMS_BAD_SOURCE_HANDLE = 0xA3;
inline constexpr uint8_t XMS_BAD_SOURCE_OFFSET = 0xA4;
inline constexpr uint8_t XMS_BAD_DEST_HANDLE = 0xA5;
inline constexpr uint8_t XMS_BAD_DEST_OFFSET = 0xA6;
inline constexpr uint8_t XMS_BAD_LENGTH = 0xA7;

// Machine reset: frees every block; `kilobytes` 0 means no driver is installed.
void ResetXms(uint32_t kilobytes);
uint32_t XmsHandlesInUse();
