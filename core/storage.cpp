// BitMap storage: allocation in the order conventional block, EMS, XMS, disk file (each kind
// tried when the options allow it), file-backed storage, and release.
#include <cstring>

#include "core/bitmap.h"
#include "core/status.h"
#include "core/storage_internal.h"
#include "platform/dos.h"
#include "platform/far_heap.h"
#include "platform/registers.h"

namespace {

// A kind is tried when one of the options that allow it is present and none that forbid it.
struct KindRule {
  uint16_t allows;
  uint16_t forbids;
};
constexpr KindRule kConventional{0x0001, 0x0002 | 0x0004 | 0x0020 | 0x0080};
constexpr KindRule kEms{0x0001 | 0x0002 | 0x0004 | 0x0040 | 0x0100, 0x0010 | 0x0020 | 0x0080};
constexpr KindRule kXms{0x0001 | 0x0002 | 0x0004 | 0x0010 | 0x0020 | 0x0100, 0x0040 | 0x0080};
constexpr KindRule kDisk{0x0001 | 0x0002 | 0x0004 | 0x0010 | 0x0040 | 0x0080, 0x0100};

bool Allowed(KindRule rule, uint16_t options) {
  return (options & rule.allows) != 0 && (options & rule.forbids) == 0;
}

constexpr char kTempPrefix[] = "OV";

bool GeometryValid(const BitMap* bitMap) {
  if (bitMap->Width < 0 || bitMap->Height < 0) return false;
  if (RowBytes(bitMap->Width, bitMap->BitsPerPixel) == 0 && bitMap->Width != 0) return false;
  int32_t padded = PaddedRowBytes(bitMap->Width, bitMap->BitsPerPixel);
  return padded <= 0xFFFF && bitMap->BytesPerLine == padded &&
         bitMap->Size == static_cast<uint32_t>(padded) * static_cast<uint32_t>(bitMap->Height);
}

int16_t AllocateFileBacked(BitMap* bitMap) {
  switch (bitMap->FileFormat) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
      break;
    default:
      return ERR_SOURCE;
  }
  bitMap->Flags |= BITMAP_FILE_BACKED | BITMAP_DIRECT_ROWS;
  ResetCacheState(bitMap);
  bitMap->Storage.Handle = 0;
  bitMap->CacheBuffer = static_cast<uint8_t*>(FarAlloc(BITMAP_CACHE_BYTES));
  if (bitMap->CacheBuffer == nullptr) {
    bitMap->Flags &= static_cast<uint16_t>(~BITMAP_FILE_BACKED);
    return ERR_NO_MEMORY;
  }
  bitMap->CacheSize = BITMAP_CACHE_BYTES;
  return SUCCESS;
}

bool AllocateConventional(BitMap* bitMap) {
  if (bitMap->Size >= 65536) return false;
  auto* block = static_cast<uint8_t*>(FarAlloc(bitMap->Size));
  if (block == nullptr) return false;
  bitMap->Storage.Block = block;
  bitMap->Flags |= BITMAP_DIRECT_ROWS | BITMAP_CONVENTIONAL | BITMAP_ALLOCATED;
  return true;
}

bool AllocateEms(BitMap* bitMap) {
  // 1024 bytes of slack, in 16 KB pages.
  uint32_t pages =
      static_cast<uint32_t>((static_cast<uint64_t>(bitMap->Size) + 1024 + 16383) / 16384);
  uint16_t handle = 0;
  if (!EmsAllocate(pages, &handle)) return false;
  bitMap->Storage.Handle = handle;
  bitMap->Flags |= BITMAP_EMS;
  return true;
}

bool AllocateXms(BitMap* bitMap) {
  uint32_t kilobytes = static_cast<uint32_t>((static_cast<uint64_t>(bitMap->Size) + 1023) / 1024);
  uint16_t handle = 0;
  if (!XmsAllocate(kilobytes, &handle)) return false;
  bitMap->Storage.Handle = handle;
  bitMap->Flags |= BITMAP_XMS | BITMAP_ALLOCATED;
  return true;
}

void DiscardDiskFile(BitMap* bitMap, int16_t handle) {
  FarFree(bitMap->CacheBuffer);
  bitMap->CacheBuffer = nullptr;
  DosClose(handle);
  DosDelete(bitMap->TempName);
  bitMap->TempName[0] = '\0';
  bitMap->Flags &= static_cast<uint16_t>(~BITMAP_DISK);
}

bool AllocateDisk(BitMap* bitMap) {
  if (bitMap->Size > 0x7FFFFFFF) return false;
  // A file the drive could not hold would lose rows later (or fill the disk): the kind fails.
  if (bitMap->Size > DosFreeDiskBytes()) return false;
  // The name is made and the file created in one step that refuses existing files.
  int16_t handle = DosCreateTempFile(kTempPrefix, bitMap->TempName);
  if (handle < 0) return false;
  bitMap->Storage.Handle = static_cast<uint16_t>(handle);
  bitMap->Flags |= BITMAP_DISK;
  bitMap->CacheBuffer = static_cast<uint8_t*>(FarAlloc(BITMAP_CACHE_BYTES));
  bitMap->CacheSize = BITMAP_CACHE_BYTES;
  ResetCacheState(bitMap);
  // The file gets its length without being written: bytes never written read as zeros, which
  // is what a pre-fill with zeros would have left, so every later window read finds data.
  if (ExtendDiskFile(bitMap) != SUCCESS) {
    DiscardDiskFile(bitMap, handle);
    return false;
  }
  bitMap->Flags |= BITMAP_ALLOCATED;
  return true;
}

}  // namespace

int16_t AllocateBitMap(BitMap* bitMap, uint16_t storageOptions) {
  if ((storageOptions & MEM_KEEP_IN_FILE) != 0) return AllocateFileBacked(bitMap);
  if (!GeometryValid(bitMap)) return ERR_RANGE;
  bitMap->CurrentOffset = 0;
  bitMap->CurrentRow = 0;
  if (Allowed(kConventional, storageOptions) && AllocateConventional(bitMap)) return SUCCESS;
  if (Allowed(kEms, storageOptions) && AllocateEms(bitMap)) return SUCCESS;
  if (Allowed(kXms, storageOptions) && AllocateXms(bitMap)) return SUCCESS;
  if (Allowed(kDisk, storageOptions) && AllocateDisk(bitMap)) return SUCCESS;
  return ERR_NO_MEMORY;
}

void FreeBitMap(BitMap* bitMap) {
  uint16_t flags = bitMap->Flags;
  if ((flags & BITMAP_FILE_BACKED) != 0) {
    FarFree(bitMap->CacheBuffer);
    bitMap->CacheBuffer = nullptr;
    if (bitMap->Storage.Handle != 0 && bitMap->CloseRows != nullptr) {
      bitMap->CloseRows(static_cast<int16_t>(bitMap->Storage.Handle), bitMap->RowSourceState);
    }
    FarFree(bitMap->RowSourceState);
    bitMap->RowSourceState = nullptr;
    bitMap->Flags &= static_cast<uint16_t>(~BITMAP_FILE_BACKED);
    return;
  }
  bitMap->Flags &= static_cast<uint16_t>(~BITMAP_ALLOCATED);
  if ((flags & BITMAP_CONVENTIONAL) != 0) {
    FarFree(bitMap->Storage.Block);
    bitMap->Storage.Block = nullptr;
    bitMap->Flags &= static_cast<uint16_t>(~BITMAP_CONVENTIONAL);
  } else if ((flags & BITMAP_EMS) != 0) {
    EmsRelease(bitMap->Storage.Handle);
    bitMap->Flags &= static_cast<uint16_t>(~BITMAP_EMS);
  } else if ((flags & BITMAP_XMS) != 0) {
    XmsRelease(bitMap->Storage.Handle);
    bitMap->Flags &= static_cast<uint16_t>(~BITMAP_XMS);
  } else if ((flags & BITMAP_DISK) != 0) {
    FarFree(bitMap->CacheBuffer);
    bitMap->CacheBuffer = nullptr;
    if (bitMap->Storage.Handle != 0) {
      DosClose(static_cast<int16_t>(bitMap->Storage.Handle));
      DosDelete(bitMap->TempName);
    }
    bitMap->Flags &= static_cast<uint16_t>(~BITMAP_DISK);
  }
}

bool BitMapHasStorage(const BitMap* bitMap) {
  return (bitMap->Flags &
          (BITMAP_CONVENTIONAL | BITMAP_EMS | BITMAP_XMS | BITMAP_DISK | BITMAP_FILE_BACKED)) != 0;
}
