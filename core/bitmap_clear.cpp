// ClearBitMap: fills the pixel storage with zeros. For disk storage it sets the file's length to
// exactly Size bytes without writing them (cut, then extended: the bytes read as zeros), which is
// what lets every later cache window read find data.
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

// Sets the file's length at the current position: a DOS write of 0 bytes.
bool CutFileHere(int16_t handle) {
  Registers cut;
  cut.a.b.h = 0x40;
  cut.b.x = static_cast<uint16_t>(handle);
  cut.c.x = 0;
  int86(0x21, &cut, &cut);
  return !cut.carry;
}

int16_t ClearDisk(BitMap* bitMap) {
  if (bitMap->Storage.Handle == 0) return ERR_NO_HANDLE;
  if (bitMap->CacheBuffer == nullptr) return ERR_NO_CACHE;
  int16_t handle = static_cast<int16_t>(bitMap->Storage.Handle);
  // Cut to nothing, then extended to Size again: every byte reads as zero, none is written.
  if (DosSeek(handle, 0, DOS_SEEK_SET) != 0) return ERR_SEEK;
  if (!CutFileHere(handle)) return ERR_WRITE;
  return ExtendDiskFile(bitMap);
}

}  // namespace

int16_t ExtendDiskFile(BitMap* bitMap) {
  int16_t handle = static_cast<int16_t>(bitMap->Storage.Handle);
  if (bitMap->Size > 0x7FFFFFFF) return ERR_SEEK;
  const auto size = static_cast<int32_t>(bitMap->Size);
  if (DosSeek(handle, size, DOS_SEEK_SET) != size) return ERR_SEEK;
  if (!CutFileHere(handle)) return ERR_WRITE;
  ResetCacheState(bitMap);
  if (DosSeek(handle, 0, DOS_SEEK_SET) != 0) return ERR_SEEK;
  return SUCCESS;
}

namespace {}  // namespace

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
