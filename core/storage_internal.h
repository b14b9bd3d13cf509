// Storage back-ends of the BitMap core, shared between allocation and row access. Not part of the
// public interface.
#pragma once

#include <cstdint>

#include "core/bitmap.h"

// Expanded memory (LIM 3.2 or later through interrupt 67h).
bool EmsPresent();
// Allocates `pages` 16 KB pages; true and the handle on success.
bool EmsAllocate(uint32_t pages, uint16_t* handle);
void EmsRelease(uint16_t handle);
// Copies `count` bytes between `buffer` and the handle's memory at linear offset `offset`:
// returns count, or 0 when an EMS call failed.
int32_t EmsTransfer(uint16_t handle, uint32_t offset, uint8_t* buffer, uint16_t count, bool write);

// Extended memory through the XMS driver's entry point.
bool XmsPresent();
bool XmsAllocate(uint32_t kilobytes, uint16_t* handle);
void XmsRelease(uint16_t handle);
// Returns count, 0 when the move failed, ERR_NO_STORAGE without a driver.
int32_t XmsTransfer(uint16_t handle, uint32_t offset, uint8_t* buffer, uint16_t count, bool write);

// Disk and file-backed storage through the 32 KB row cache (or directly when there is none).
// `position` is the byte offset in the file; returns the bytes moved or a negative status.
int32_t CachedRead(BitMap* bitMap, uint32_t position, uint8_t* buffer, uint16_t count);
int32_t CachedWrite(BitMap* bitMap, uint32_t position, const uint8_t* buffer, uint16_t count);
// Resets the window state (nothing cached, nothing dirty, current row 0).
void ResetCacheState(BitMap* bitMap);
// Gives a disk BitMap's file its length of Size bytes without writing them (a DOS write of 0
// bytes at Size): bytes never written read as zeros. Resets the window state and leaves the file
// at 0. SUCCESS, ERR_SEEK or ERR_WRITE.
int16_t ExtendDiskFile(BitMap* bitMap);
