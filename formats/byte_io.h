// Little-endian fields of on-disk headers, and whole-buffer file transfers.
//
// A header is read into a fixed array first; ByteReader then takes its fields by offset and
// remembers when a field would lie past the bytes actually read, so a short header can never be
// mistaken for one full of zeros.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteReader {
  const uint8_t* Data;
  size_t Size;
  bool Overrun = false;

  uint8_t U8(size_t at) {
    if (at >= Size) return Fail();
    return Data[at];
  }
  uint16_t U16(size_t at) {
    if (at + 2 > Size) return Fail();
    return static_cast<uint16_t>(Data[at] | Data[at + 1] << 8);
  }
  uint32_t U32(size_t at) {
    if (at + 4 > Size) return Fail();
    return static_cast<uint32_t>(Data[at]) | static_cast<uint32_t>(Data[at + 1]) << 8 |
           static_cast<uint32_t>(Data[at + 2]) << 16 | static_cast<uint32_t>(Data[at + 3]) << 24;
  }

 private:
  uint8_t Fail() {
    Overrun = true;
    return 0;
  }
};

inline void PutU16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

inline void PutU32(uint8_t* at, uint32_t value) {
  PutU16(at, value);
  PutU16(at + 2, value >> 16);
}

// Reads or writes `count` bytes in DOS-sized pieces; the bytes moved.
uint32_t ReadFileAll(int16_t file, uint8_t* buffer, uint32_t count);
uint32_t WriteFileAll(int16_t file, const uint8_t* buffer, uint32_t count);
