// Pixel byte-size conversion: a row of pixels of 1, 2, 3 or 4 bytes each converted in place to
// another of those sizes.
//
// 1 byte: a grey level. 2 bytes: a little-endian word with the component of byte 2 in bits 10-14,
// byte 1 in bits 5-9, byte 0 in bits 0-4, bit 15 spare. 3 bytes: components in storage order.
// 4 bytes: as 3, then an extra byte. The buffer must hold the row at the larger of the two sizes.
#pragma once

#include <cstdint>

// Returns count × wantedBytes (0 for a size outside 1..4, the buffer then unchanged).
uint32_t ConvertPixelBytes(uint8_t* row, uint16_t count, int16_t bytesNow, int16_t bytesWanted);
