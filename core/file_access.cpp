// File access: the name copy, the split transfers and the Escape check.
#include "core/file_access.h"

#include <cstring>

#include "platform/registers.h"

namespace {

int16_t escapeAbort = 0;

// One DOS read (3Fh) or write (40h): the bytes moved, 0 on a DOS error.
uint16_t DosTransfer(uint8_t function, int16_t handle, uint8_t* buffer, uint16_t count) {
  Registers r;
  r.a.b.h = function;
  r.b.x = static_cast<uint16_t>(handle);
  r.c.x = count;
  r.Pointer = buffer;
  int86(0x21, &r, &r);
  return r.carry ? 0 : r.a.x;
}

uint16_t SplitTransfer(uint8_t function, int16_t handle, uint8_t* buffer, uint16_t count) {
  if (count == 0) return 0;  // a DOS write of 0 bytes would truncate the file
  if (count <= 32768) return DosTransfer(function, handle, buffer, count);
  uint16_t first = DosTransfer(function, handle, buffer, 32768);
  if (first != 32768) return first;  // short: the second half has nowhere sound to go
  uint16_t second =
      DosTransfer(function, handle, buffer + 0x8000, static_cast<uint16_t>(count - 32768));
  return static_cast<uint16_t>(first + second);
}

}  // namespace

int16_t OpenFile(const char* fileName, uint16_t openFlags, uint16_t permissionMode) {
  if (fileName == nullptr) return -1;
  // The name is copied to a buffer of 150 bytes; a longer name is refused rather than cut, since
  // the cut name would open a different file.
  char name[kMaxFileName + 1];
  size_t length = strnlen(fileName, kMaxFileName + 1);
  if (length > kMaxFileName || length == 0) return -1;
  std::memcpy(name, fileName, length);
  name[length] = '\0';
  // Truncating a file that is open for reading (the source of a file-backed BitMap, the input of
  // a conversion or a codec run) would destroy the rows still to be read: refused.
  if ((openFlags & DOS_O_TRUNC) != 0 && DosNameIsOpen(name)) return -1;
  return DosOpen(name, openFlags, permissionMode);
}

uint16_t ReadFileBytes(int16_t handle, uint8_t* buffer, uint16_t count) {
  return SplitTransfer(0x3F, handle, buffer, count);
}

uint16_t WriteFileBytes(int16_t handle, const uint8_t* buffer, uint16_t count) {
  return SplitTransfer(0x40, handle, const_cast<uint8_t*>(buffer), count);
}

void SetEscapeAbort(int16_t flag) {
  escapeAbort = flag;
}

int16_t CheckEscape() {
  if (escapeAbort == 0) return 0;
  for (;;) {
    Registers test;
    test.a.b.h = 0x01;
    int86(0x16, &test, &test);
    if (test.zero) return 0;
    Registers read;
    read.a.b.h = 0x00;
    int86(0x16, &read, &read);
    if (read.a.b.l == 27) return 1;
  }
}
