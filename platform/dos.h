// DOS of the virtual PC: file handles over host files (binary, no translation), interrupt 21h,
// and the run-time library's file calls built on it, plus the clock and the environment.
//
// Interrupt 21h functions (carry set and the DOS error in AX on failure):
//   25h/35h set/get interrupt vector AL (ES:BX)   3Ch create DS:DX, truncating -> AX handle
//   3Dh open DS:DX, AL access (0 read, 1 write, 2 both)   3Eh close BX
//   3Fh read CX bytes of BX into DS:DX             40h write CX bytes (CX = 0 truncates here)
//   41h delete DS:DX    42h seek BX, AL origin, CX:DX offset -> DX:AX    5Bh create new DS:DX
//   02h, 06h, 08h and 40h on handles 1 and 2: the console (platform/console.h)
// DS:DX far pointers travel in Registers::Pointer.
#pragma once

#include <cstdint>

// Open flags and permission modes of the run-time library's open().
inline constexpr uint16_t DOS_O_RDONLY = 0x0000;
inline constexpr uint16_t DOS_O_WRONLY = 0x0001;
inline constexpr uint16_t DOS_O_RDWR = 0x0002;
inline constexpr uint16_t DOS_O_CREAT = 0x0100;
inline constexpr uint16_t DOS_O_TRUNC = 0x0200;
inline constexpr uint16_t DOS_O_EXCL = 0x0400;
inline constexpr uint16_t DOS_O_BINARY = 0x8000;
inline constexpr uint16_t DOS_S_IWRITE = 0x0080;
inline constexpr uint16_t DOS_S_IREAD = 0x0100;

inline constexpr int DOS_SEEK_SET = 0;
inline constexpr int DOS_SEEK_CUR = 1;
inline constexpr int DOS_SEEK_END = 2;

// DOS error codes (AX after carry).
inline constexpr uint16_t DOS_ERROR_NOT_FOUND = 0x02;
inline constexpr uint16_t DOS_ERROR_PATH = 0x03;
inline constexpr uint16_t DOS_ERROR_TOO_MANY_FILES = 0x04;
inline constexpr uint16_t DOS_ERROR_ACCESS = 0x05;
inline constexpr uint16_t DOS_ERROR_BAD_HANDLE = 0x06;
inline constexpr uint16_t DOS_ERROR_SEEK = 0x19;
inline constexpr uint16_t DOS_ERROR_WRITE = 0x1D;
inline constexpr uint16_t DOS_ERROR_READ = 0x1E;
inline constexpr uint16_t DOS_ERROR_EXISTS = 0x50;

// The run-time library's calls. Handles are small positive numbers; failures are -1.
int16_t DosOpen(const char* name, uint16_t flags, uint16_t mode);
int16_t DosClose(int16_t handle);
int32_t DosSeek(int16_t handle, int32_t offset, int origin);
int32_t DosFileLength(int16_t handle);
int16_t DosDelete(const char* name);
// Free bytes on the current drive (INT 21h function 36h: sectors per cluster x free clusters x
// bytes per sector); 0 when the drive cannot tell.
uint32_t DosFreeDiskBytes();
// Creates a new file named prefix + six digits + ".TMP" in the current directory, never one that
// already exists, open for reading and writing; its name goes to `name` (13 bytes). -1 on failure.
int16_t DosCreateTempFile(const char* prefix, char name[13]);

// Temporary files made by DosCreateTempFile and not yet deleted are remembered (by full path),
// so that a program stopped by SIGINT, SIGTERM or SIGHUP can remove them on its way out. Programs
// call this once at start; it is safe to call again.
void InstallTempFileCleanup();
// Deletes every remembered temporary file now (what the signal handler does).
void RemoveTempFiles();
// Called by that signal handler after the temporary files are gone, before the program ends (the
// host terminal is restored there); only async-signal-safe work. Null: nothing more.
using TerminationHook = void (*)();
void SetTerminationHook(TerminationHook hook);

// True when both names lead to the same existing file (whatever the spelling, links included):
// an operation that reads one and writes the other must not truncate its own input.
bool DosSameFile(const char* first, const char* second);

// True when an open handle leads to the existing file `name` (a file-backed BitMap's source, or
// the input of a running operation).
bool DosNameIsOpen(const char* name);

// Milliseconds since the machine started, in steps of the DOS time of day (the BIOS timer tick,
// about 55 ms).
uint32_t ClockMs();
// The DOS environment: a variable's value, or null. Tests may set and clear variables.
const char* GetDosEnvironment(const char* name);
void SetDosEnvironment(const char* name, const char* value);  // value null removes it

// Handles open now (tests check that every path closes its files).
uint32_t DosOpenHandleCount();

// Test hooks. The n-th file creation from now fails (1 = the next; 0 off). Writes succeed for
// `bytes` more bytes in total and then fall short (negative: no limit).
void FailDosCreate(uint32_t n);
void LimitDosWrites(int64_t bytes);

// Machine reset: closes every handle, clears the test hooks and the environment overrides.
void ResetDos();
