// The expanded memory manager of the virtual PC (LIM EMS, interrupt 67h).
//
// Present, it installs a device header whose name field (offset 000Ah of the interrupt 67h
// vector's segment) reads "EMMXXXX0", and answers the functions the toolkit uses, status in AH:
//   40h get status          41h page frame segment in BX   42h pages: BX free, DX total
//   43h allocate BX pages -> DX handle                     44h map logical page BX of handle DX
//   45h release handle DX   46h version in AL (BCD, 40h = 4.0)  into physical page AL
// The page frame is 64 KB at segment D000h: four physical pages of 16 KB.
#pragma once

#include <cstdint>

inline constexpr uint16_t kEmsFrameSegment = 0xD000;
inline constexpr uint32_t kEmsPageBytes = 16384;

// EMS status codes (AH).
inline constexpr uint8_t EMS_OK = 0x00;
inline constexpr uint8_t EMS_BAD_HANDLE = 0x83;
inline constexpr uint8_t EMS_BAD_FUNCTION = 0x84;
inline constexpr uint8_t EMS_NO_HANDLES = 0x85;
inline constexpr uint8_t EMS_NOT_ENOUGH_PAGES = 0x87;
inline constexpr uint8_t EMS_NOT_ENOUGH_FREE_PAGES = 0x88;
inline constexpr uint8_t EMS_BAD_LOGICAL_PAGE = 0x8A;
inline constexpr uint8_t EMS_BAD_PHYSICAL_PAGE = 0x8B;

// Machine reset: releases every handle; `pages` 0 means no manager is installed.
void ResetEms(uint32_t pages, uint8_t version);
// Handles currently allocated (for tests).
uint32_t EmsHandlesInUse();
