// Disk and file-backed storage: the 32 KB row cache.
//
// The cache holds one window of the file: CacheFill bytes from CacheStart on. A transfer copies
// the part of the request that the window holds; when the request runs past the window's end, the
// window moves on to the bytes that follow (written back first when dirty) and the copy goes on
// there, so sequential rows cost one large read or write per 32 KB. A request that misses the
// window places the new one so that the row lies in it: at the row when moving forward, and
// ending at the row's end when the row lies before the old window, so rows visited bottom-up
// stay in one window too.
//
// A disk BitMap without a cache reads and writes the file directly; a file-backed BitMap fills
// the window through its ReadRows callback and is never written.
#include <algorithm>
#include <cstring>

#include "core/status.h"
#include "core/storage_internal.h"
#include "platform/dos.h"
#include "platform/registers.h"

namespace {

bool FileBacked(const BitMap* bitMap) {
  return (bitMap->Flags & BITMAP_FILE_BACKED) != 0;
}

uint32_t Stride(const BitMap* bitMap) {
  return FileBacked(bitMap) ? bitMap->FileBytesPerLine : bitMap->BytesPerLine;
}

int16_t Handle(const BitMap* bitMap) {
  return static_cast<int16_t>(bitMap->Storage.Handle);
}

bool SeekTo(const BitMap* bitMap, uint32_t position) {
  if (position > 0x7FFFFFFF) return false;
  return DosSeek(Handle(bitMap), static_cast<int32_t>(position), DOS_SEEK_SET) ==
         static_cast<int32_t>(position);
}

// Writes a dirty window back to the file.
int16_t WriteBack(BitMap* bitMap) {
  if (bitMap->CacheDirty == 0 || FileBacked(bitMap)) return SUCCESS;
  if (!SeekTo(bitMap, bitMap->CacheStart)) return ERR_SEEK;
  Registers r;
  r.a.b.h = 0x40;
  r.b.x = bitMap->Storage.Handle;
  r.c.x = bitMap->CacheFill;
  r.Pointer = bitMap->CacheBuffer;
  int86(0x21, &r, &r);
  if (r.carry || r.a.x != bitMap->CacheFill) return ERR_WRITE;
  bitMap->CacheDirty = 0;
  return SUCCESS;
}

// Reads up to `count` bytes of the file at `position` into `buffer`: bytes read, or -1.
int32_t ReadAt(BitMap* bitMap, uint32_t position, uint8_t* buffer, uint16_t count) {
  if (FileBacked(bitMap)) {
    if (bitMap->ReadRows == nullptr) return 0;
    uint16_t got =
        bitMap->ReadRows(Handle(bitMap), position, buffer, count, bitMap->RowSourceState);
    return std::min(got, count);
  }
  if (!SeekTo(bitMap, position)) return -1;
  Registers r;
  r.a.b.h = 0x3F;
  r.b.x = bitMap->Storage.Handle;
  r.c.x = count;
  r.Pointer = buffer;
  int86(0x21, &r, &r);
  return r.carry ? 0 : r.a.x;
}

// Where a new window starts for a transfer at `position` of the row at CurrentOffset.
uint32_t PlaceWindow(const BitMap* bitMap, uint32_t position, bool continuing) {
  if (continuing) return position;  // the window moves on past its end
  uint32_t rowStart = bitMap->CurrentOffset;
  uint32_t start = rowStart;
  if (bitMap->CacheFill > 0 && rowStart < bitMap->CacheStart) {
    uint32_t rowEnd = rowStart + Stride(bitMap);
    start = rowEnd > bitMap->CacheSize ? rowEnd - bitMap->CacheSize : 0;
  }
  // A row longer than the window: start at the bytes wanted.
  if (position < start || position >= start + bitMap->CacheSize) start = position;
  return start;
}

// Loads the window at `start`. For a write of `wanted` bytes at `position`, the window is made to
// cover them (as far as it reaches) even where the file ends before them: the write-back then
// extends the file.
int16_t LoadWindow(BitMap* bitMap, uint32_t start, uint32_t position, uint32_t wanted,
                   bool forWrite) {
  int16_t status = WriteBack(bitMap);
  if (status != SUCCESS) return status;
  int32_t got = ReadAt(bitMap, start, bitMap->CacheBuffer, bitMap->CacheSize);
  if (got < 0) return ERR_SEEK;
  uint32_t fill = static_cast<uint32_t>(got);
  uint32_t need = std::min<uint32_t>(bitMap->CacheSize, position - start + wanted);
  if (forWrite && need > fill) {
    std::memset(bitMap->CacheBuffer + fill, 0, need - fill);
    fill = need;
  }
  bitMap->CacheStart = start;
  bitMap->CacheFill = static_cast<uint16_t>(fill);
  bitMap->CacheUsed = 0;
  return SUCCESS;
}

int32_t DirectTransfer(BitMap* bitMap, uint32_t position, uint8_t* buffer, uint16_t count,
                       bool write) {
  if (!SeekTo(bitMap, position)) return ERR_SEEK;
  Registers r;
  r.a.b.h = write ? 0x40 : 0x3F;
  r.b.x = bitMap->Storage.Handle;
  r.c.x = count;
  r.Pointer = buffer;
  if (count == 0) return 0;  // a DOS write of 0 bytes would truncate the file
  int86(0x21, &r, &r);
  uint16_t moved = r.carry ? 0 : r.a.x;
  if (moved != count) return write ? ERR_WRITE : ERR_READ;
  return count;
}

int32_t Transfer(BitMap* bitMap, uint32_t position, uint8_t* buffer, uint16_t count, bool write) {
  if (bitMap->CacheBuffer == nullptr) return DirectTransfer(bitMap, position, buffer, count, write);
  uint32_t done = 0;
  while (done < count) {
    uint32_t at = position + done;
    uint32_t end = bitMap->CacheStart + bitMap->CacheFill;
    bool inside = at >= bitMap->CacheStart && at < end;
    if (!inside) {
      uint32_t start = PlaceWindow(bitMap, at, done > 0);
      int16_t status = LoadWindow(bitMap, start, at, count - done, write);
      if (status != SUCCESS) return status;
      end = bitMap->CacheStart + bitMap->CacheFill;
      if (at < bitMap->CacheStart || at >= end) {
        if (write) return ERR_WRITE;
        break;  // the source ends here: a short read
      }
    }
    uint32_t part = std::min<uint32_t>(count - done, end - at);
    uint8_t* window = bitMap->CacheBuffer + (at - bitMap->CacheStart);
    if (write) {
      std::memcpy(window, buffer + done, part);
      bitMap->CacheDirty = 1;
    } else {
      std::memcpy(buffer + done, window, part);
    }
    bitMap->CacheUsed = static_cast<uint16_t>(bitMap->CacheUsed + part);
    done += part;
  }
  return static_cast<int32_t>(done);
}

}  // namespace

int32_t CachedRead(BitMap* bitMap, uint32_t position, uint8_t* buffer, uint16_t count) {
  return Transfer(bitMap, position, buffer, count, false);
}

int32_t CachedWrite(BitMap* bitMap, uint32_t position, const uint8_t* buffer, uint16_t count) {
  if (FileBacked(bitMap)) return ERR_NO_MEMORY;
  return Transfer(bitMap, position, const_cast<uint8_t*>(buffer), count, true);
}

void ResetCacheState(BitMap* bitMap) {
  bitMap->CurrentOffset = 0;
  bitMap->CurrentRow = 0;
  bitMap->Reserved = 0;
  bitMap->CacheStart = 0;
  bitMap->CacheFill = 0;
  bitMap->CacheUsed = 0;
  bitMap->CacheDirty = 0;
}
