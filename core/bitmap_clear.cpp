// ClearBitMap: fills the pixel storage with zeros. For disk storage it also sets the file's
// length to exactly Size bytes, which is what lets every later cache window read find data.
#include <cstring>

#include "core/bitmap.h"
#include "core/status.h"
#include "core/storage_internal.h"
#include "platform/dos.h"
#include "platform/far_heap.h"
#include "platform/registers.h"

namespace {

int16_t ClearByRows(BitMap* bitMap) {
  auto* row = static_cast<uint8_t*>(FarCalloc(bitMap->BytesPerLine));
  if (row == nullptr) return ERR_NO_MEMORY;
  int16_t status = SUCCESS;
  for (int16_t y = 0; y < bitMap->Height; ++y) {
    int32_t put = PutBitMapRow(bitMap, row, y, bitMap->BytesPerLine);
    if (put < 0) {
      status = static_cast<int16_t>(put);
      break;
    }
  }
  FarFree(row);
  return status;
}

int16_t WriteZeros(BitMap* bitMap, uint16_t count) {
  Registers r;
  r.a.b.h = 0x40;
  r.b.x = bitMap->Storage.Handle;
  r.c.x = count;
  r.Pointer = bitMap->CacheBuffer;
  int86(0x21, &r, &r);
  return (!r.carry && r.a.x == count) ? SUCCESS : ERR_WRITE;
}

int16_t ClearDisk(BitMap* bitMap) {
  if (bitMap->Storage.Handle == 0) return ERR_NO_HANDLE;
  if (bitMap->CacheBuffer == nullptr) return ERR_NO_CACHE;
  int16_t handle = static_cast<int16_t>(bitMap->Storage.Handle);
  std::memset(bitMap->CacheBuffer, 0, bitMap->CacheSize);
  if (DosSeek(handle, 0, DOS_SEEK_SET) != 0) return ERR_SEEK;
  uint32_t remaining = bitMap->Size;
  while (remaining > bitMap->CacheSize) {
    int16_t status = WriteZeros(bitMap, bitMap->CacheSize);
    if (status != SUCCESS) return status;
    remaining -= bitMap->CacheSize;
  }
  if (remaining > 0) {
    int16_t status = WriteZeros(bitMap, static_cast<uint16_t>(remaining));
    if (status != SUCCESS) return status;
  }
  // The image may have been shorter than the file was: cut the file to Size bytes (a DOS write
  // of 0 bytes sets the length at the current position).
  Registers cut;
  cut.a.b.h = 0x40;
  cut.b.x = bitMap->Storage.Handle;
  cut.c.x = 0;
  int86(0x21, &cut, &cut);
  ResetCacheState(bitMap);
  if (DosSeek(handle, 0, DOS_SEEK_SET) != 0) return ERR_SEEK;
  return SUCCESS;
}

}  // namespace

int16_t ClearBitMap(BitMap* bitMap) {
  uint16_t flags = bitMap->Flags;
  if ((flags & BITMAP_CONVENTIONAL) != 0) {
    std::memset(bitMap->Storage.Block, 0, bitMap->Size);
    return SUCCESS;
  }
  if ((flags & (BITMAP_EMS | BITMAP_XMS)) != 0) return ClearByRows(bitMap);
  if ((flags & BITMAP_DISK) != 0) return ClearDisk(bitMap);
  return ERR_NO_STORAGE;
}
