// Row access over every storage kind.
//
// Every row operation addresses its row the same way: a range check, the stride (the file's row
// length for file-backed storage), the current-row shortcut that makes sequential access cost one
// addition, the column's byte offset for the depth, and a clip of the count to the row. Then the
// bytes move by storage kind.
#include <cstring>

#include "core/bitmap.h"
#include "core/status.h"
#include "core/storage_internal.h"

namespace {

// Byte offset of pixel `column` in a row (signed division, truncating).
int32_t ColumnBytes(int32_t column, int16_t bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1:
      return column / 8;
    case 2:
      return column / 4;
    case 4:
      return column / 2;
    case 8:
      return column;
    case 16:
      return column * 2;
    case 24:
      return column * 3;
    case 32:
      return column * 4;
    default:
      return 0;
  }
}

// Moves CurrentRow/CurrentOffset to `row`.
void AddressRow(BitMap* bitMap, int16_t row) {
  uint32_t stride =
      (bitMap->Flags & BITMAP_FILE_BACKED) != 0 ? bitMap->FileBytesPerLine : bitMap->BytesPerLine;
  if (row == bitMap->CurrentRow) {
    // the offset stays
  } else if (row == bitMap->CurrentRow + 1) {
    bitMap->CurrentOffset += stride;
  } else if (row == bitMap->CurrentRow - 1) {
    bitMap->CurrentOffset -= stride;
  } else {
    bitMap->CurrentOffset = static_cast<uint32_t>(row) * stride;
  }
  bitMap->CurrentRow = row;
}

int32_t Transfer(BitMap* bitMap, uint8_t* buffer, int16_t row, int16_t column, uint16_t count,
                 bool write) {
  // Negative rows and columns lie outside the image as surely as rows beyond its height.
  if (row < 0 || row >= bitMap->Height || column < 0 || column > bitMap->Width) return ERR_RANGE;
  uint16_t flags = bitMap->Flags;
  bool fileBacked = (flags & BITMAP_FILE_BACKED) != 0;
  if ((flags & (BITMAP_CONVENTIONAL | BITMAP_EMS | BITMAP_XMS | BITMAP_DISK)) == 0 && !fileBacked) {
    return ERR_NO_MEMORY;
  }
  if (fileBacked && bitMap->CacheBuffer == nullptr) return ERR_NO_MEMORY;
  if (fileBacked && write) return ERR_NO_MEMORY;
  AddressRow(bitMap, row);
  int32_t columnBytes = ColumnBytes(column, bitMap->BitsPerPixel);
  if (columnBytes > bitMap->BytesPerLine) return ERR_RANGE;
  if (columnBytes + count > bitMap->BytesPerLine) {
    count = static_cast<uint16_t>(bitMap->BytesPerLine - columnBytes);
  }
  uint32_t offset = bitMap->CurrentOffset + static_cast<uint32_t>(columnBytes);
  if ((flags & BITMAP_CONVENTIONAL) != 0) {
    uint8_t* at = bitMap->Storage.Block + offset;
    if (count == 0) return 0;
    if (write) {
      std::memcpy(at, buffer, count);
    } else {
      std::memcpy(buffer, at, count);
    }
    return count;
  }
  if ((flags & BITMAP_EMS) != 0)
    return EmsTransfer(bitMap->Storage.Handle, offset, buffer, count, write);
  if ((flags & BITMAP_XMS) != 0)
    return XmsTransfer(bitMap->Storage.Handle, offset, buffer, count, write);
  if (write) return CachedWrite(bitMap, offset, buffer, count);
  return CachedRead(bitMap, offset, buffer, count);
}

}  // namespace

int32_t GetBitMapRow(BitMap* bitMap, uint8_t* buffer, int16_t row, uint16_t count) {
  return Transfer(bitMap, buffer, row, 0, count, false);
}

int32_t GetBitMapRowPart(BitMap* bitMap, uint8_t* buffer, int16_t row, int16_t column,
                         uint16_t count) {
  return Transfer(bitMap, buffer, row, column, count, false);
}

int32_t PutBitMapRow(BitMap* bitMap, const uint8_t* buffer, int16_t row, uint16_t count) {
  return Transfer(bitMap, const_cast<uint8_t*>(buffer), row, 0, count, true);
}

int32_t PutBitMapRowPart(BitMap* bitMap, const uint8_t* buffer, int16_t row, int16_t column,
                         uint16_t count) {
  return Transfer(bitMap, const_cast<uint8_t*>(buffer), row, column, count, true);
}

uint8_t* GetBitMapRowAddress(BitMap* bitMap, int16_t row, int16_t column) {
  if ((bitMap->Flags & BITMAP_CONVENTIONAL) == 0) return nullptr;
  return bitMap->Storage.Block + static_cast<uint32_t>(row) * bitMap->BytesPerLine +
         ColumnBytes(column, bitMap->BitsPerPixel);
}
