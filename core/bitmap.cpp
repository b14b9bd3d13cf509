// The BitMap descriptor: geometry, initialisation, validation, copying and position.
#include "core/bitmap.h"

#include <cstring>

int32_t RowBytes(int32_t width, int32_t bitsPerPixel) {
  // Signed division truncating toward zero, as the descriptor's invariant states it.
  switch (bitsPerPixel) {
    case 1:
      return (width + 7) / 8;
    case 2:
      return (width + 3) / 4;
    case 4:
      return (width + 1) / 2;
    case 8:
      return width;
    case 16:
      return width * 2;
    case 24:
      return width * 3;
    case 32:
      return width * 4;
    default:
      return 0;
  }
}

int32_t PaddedRowBytes(int32_t width, int32_t bitsPerPixel) {
  return (RowBytes(width, bitsPerPixel) + 3) / 4 * 4;
}

int16_t InitBitMap(BitMap* bitMap, int16_t width, int16_t height, int16_t bitsPerPixel) {
  int32_t rowBytes = RowBytes(width, bitsPerPixel);
  bool knownDepth = rowBytes != 0 || width == 0;
  if (bitsPerPixel != 1 && bitsPerPixel != 2 && bitsPerPixel != 4 && bitsPerPixel != 8 &&
      bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) {
    knownDepth = false;
  }
  int32_t padded = (rowBytes + 3) / 4 * 4;
  bitMap->Width = width;
  bitMap->Height = height;
  bitMap->BitsPerPixel = knownDepth ? bitsPerPixel : int16_t{32};
  // A negative size, or a row that a 16-bit BytesPerLine cannot hold, gives no valid geometry:
  // BytesPerLine and Size stay 0, so no storage can be allocated for it and no row reaches past it.
  if (width < 0 || height < 0 || padded > 0xFFFF || !knownDepth) padded = 0;
  bitMap->BytesPerLine = static_cast<uint16_t>(padded);
  bitMap->Size = static_cast<uint32_t>(padded) * static_cast<uint32_t>(height < 0 ? 0 : height);
  // Bits 0..11 and 13 cleared (no storage); bits 12, 14 and 15 are the caller's.
  bitMap->Flags &= 0xD000;
  // 2 to the power of the depth in 16 bits, shift count modulo 32: 2, 4, 16, 256, then 0 for 16
  // and 24 bits and 1 for 32 bits.
  bitMap->ColorCount = static_cast<uint16_t>(1u << (bitMap->BitsPerPixel & 31));
  bitMap->CurrentOffset = 0;
  bitMap->CurrentRow = 0;
  bitMap->XPosition = 0;
  bitMap->YPosition = 0;
  bitMap->Orientation = 2;
  return 0;
}

void ValidateBitMap(BitMap* bitMap) {
  bool consistent = false;
  switch (bitMap->FileFormat) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 10:
    case 11:
    case 14:
      consistent = true;
      break;
    default:
      break;
  }
  switch (bitMap->BitsPerPixel) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      consistent = false;
      break;
  }
  if (bitMap->Width < 0 || bitMap->Height < 0) consistent = false;
  int32_t padded = PaddedRowBytes(bitMap->Width, bitMap->BitsPerPixel);
  if (bitMap->BytesPerLine != padded) consistent = false;
  if (bitMap->Size != static_cast<uint32_t>(padded) * static_cast<uint32_t>(bitMap->Height)) {
    consistent = false;
  }
  if (!consistent) bitMap->Flags &= static_cast<uint16_t>(~BITMAP_STORAGE_BITS);
}

void CopyBitMapDescriptor(BitMap* destination, const BitMap* source) {
  if (destination != source) std::memcpy(destination, source, sizeof(BitMap));
}

void SetBitMapPosition(BitMap* bitMap, int16_t x, int16_t y) {
  bitMap->XPosition = x;
  bitMap->YPosition = y;
}
