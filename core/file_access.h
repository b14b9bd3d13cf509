// File access of the toolkit: open a file by name, read and write through DOS handle calls, and
// the optional Escape check that lets a long codec run be abandoned.
//
// DOS moves at most 65535 bytes per call; a transfer above 32 KB is made as two calls, 32768
// bytes and then the rest from the buffer's offset plus 8000h. Seeking, closing and deleting use
// the run-time library calls of platform/dos.h.
#pragma once

#include <cstdint>

#include "platform/dos.h"

// Open flags and modes the toolkit uses.
inline constexpr uint16_t OPEN_READ_BINARY = DOS_O_RDONLY | DOS_O_BINARY;  // 8000h
inline constexpr uint16_t OPEN_MODE_READ = DOS_S_IREAD;                    // 100h
inline constexpr uint16_t OPEN_CREATE_BINARY =
    DOS_O_RDWR | DOS_O_CREAT | DOS_O_TRUNC | DOS_O_BINARY;                    // 8302h
inline constexpr uint16_t OPEN_MODE_READ_WRITE = DOS_S_IREAD | DOS_S_IWRITE;  // 180h

// Longest name accepted, not counting the terminator.
inline constexpr uint16_t kMaxFileName = 149;

// A DOS handle, or a negative value when the file cannot be opened (also for a null name or one
// longer than kMaxFileName characters, and for a create or truncation of a file that an open
// handle leads to).
int16_t OpenFile(const char* fileName, uint16_t openFlags, uint16_t permissionMode);
// Bytes read (short at the end of the file); 0 when DOS reports an error.
uint16_t ReadFileBytes(int16_t handle, uint8_t* buffer, uint16_t count);
// Bytes written (short when the disk is full); 0 when DOS reports an error.
uint16_t WriteFileBytes(int16_t handle, const uint8_t* buffer, uint16_t count);

void SetEscapeAbort(int16_t flag);
// 1 when an Escape key was waiting (keys before it are discarded), else 0.
int16_t CheckEscape();
