// The BitMap: the toolkit's image, a caller-owned descriptor plus pixel storage that lives
// wherever room was found: one conventional block, expanded memory (EMS), extended memory (XMS), a
// temporary disk file behind a 32 KB write-back cache, or the image's own source file read on
// demand through row-source callbacks.
//
// Every pixel access goes through the row operations below, which hide the storage kind: they
// copy the bytes of one row (or of a row from a given column on) between storage and a buffer.
#pragma once

#include <cstdint>

// Flags: the storage kind and attributes.
inline constexpr uint16_t BITMAP_ALLOCATED = 0x0001;     // conventional, XMS or disk storage
inline constexpr uint16_t BITMAP_CONVENTIONAL = 0x0002;  // one conventional block under 64 KB
inline constexpr uint16_t BITMAP_EMS = 0x0004;
inline constexpr uint16_t BITMAP_XMS = 0x0008;
inline constexpr uint16_t BITMAP_DISK = 0x0010;
inline constexpr uint16_t BITMAP_FILE_BACKED = 0x0020;  // rows read from the source file
inline constexpr uint16_t BITMAP_GREY = 0x0200;         // the palette is a grey ramp
inline constexpr uint16_t BITMAP_OPTIMIZED = 0x0400;    // made by OptimizeBitMap
inline constexpr uint16_t BITMAP_DIRECT_ROWS = 0x2000;  // rows directly addressable
inline constexpr uint16_t BITMAP_STORAGE_BITS = 0x003F;

// Storage options of AllocateBitMap.
inline constexpr uint16_t MEM_ANY = 0x0001;               // conventional, EMS, XMS, disk
inline constexpr uint16_t MEM_NOT_CONVENTIONAL = 0x0002;  // EMS, XMS, disk
inline constexpr uint16_t MEM_NOT_CONVENTIONAL_2 = 0x0004;
inline constexpr uint16_t MEM_KEEP_IN_FILE = 0x0008;  // file-backed; overrides all others
inline constexpr uint16_t MEM_XMS_OR_DISK = 0x0010;
inline constexpr uint16_t MEM_XMS_ONLY = 0x0020;
inline constexpr uint16_t MEM_EMS_OR_DISK = 0x0040;
inline constexpr uint16_t MEM_DISK_ONLY = 0x0080;
inline constexpr uint16_t MEM_NO_DISK = 0x0100;  // adds EMS and XMS, forbids disk

// Size of the row cache of disk and file-backed storage.
inline constexpr uint16_t BITMAP_CACHE_BYTES = 32768;

// Row-source callbacks of a file-backed BitMap (installed by the loader that opened the file).
using OpenRowsFn = int16_t (*)(int16_t file, void* state);
// Delivers up to `count` bytes of the pixel data from byte `offset` on; returns the bytes placed.
using ReadRowsFn = uint16_t (*)(int16_t file, uint32_t offset, uint8_t* buffer, uint16_t count,
                                void* state);
using CloseRowsFn = void (*)(int16_t file, void* state);

struct BitMap {
  // Conventional storage: the pixel block; every other kind: the EMS, XMS or DOS file handle.
  union {
    uint8_t* Block;
    uint16_t Handle;
  } Storage;
  char TempName[13];  // disk storage: the temporary file's name
  uint8_t CacheDirty;
  uint8_t* CacheBuffer;
  uint32_t Reserved;
  uint16_t CacheSize;
  uint16_t CacheFill;
  uint16_t CacheUsed;
  uint32_t CacheStart;
  int16_t FileFormat;
  int16_t Width;
  int16_t Height;
  int16_t BitsPerPixel;
  uint16_t BytesPerLine;
  uint32_t Size;
  uint32_t CurrentOffset;
  int16_t CurrentRow;
  int16_t XPosition;
  int16_t YPosition;
  uint16_t Flags;
  uint16_t ColorCount;
  uint8_t Palette[256 * 3];  // red, green, blue
  uint8_t Orientation;       // TGA origin: 0 bottom-left, 1 bottom-right, 2 top-left, 3 top-right
  uint8_t BgrOrder;          // 1: 24/32-bit pixels stored blue, green, red
  char FileName[14];
  uint32_t FileSize;
  OpenRowsFn OpenRows;
  ReadRowsFn ReadRows;
  CloseRowsFn CloseRows;
  void* RowSourceState;
  uint16_t FileBytesPerLine;
};

// Descriptor set-up (all leave storage alone; none allocates).
int16_t InitBitMap(BitMap* bitMap, int16_t width, int16_t height, int16_t bitsPerPixel);
void ValidateBitMap(BitMap* bitMap);
void CopyBitMapDescriptor(BitMap* destination, const BitMap* source);
void SetBitMapPosition(BitMap* bitMap, int16_t x, int16_t y);

// Bytes of one row of `width` pixels at `bitsPerPixel` (0 for an unknown depth), and the same
// rounded up to a multiple of 4: the BytesPerLine of such an image.
int32_t RowBytes(int32_t width, int32_t bitsPerPixel);
int32_t PaddedRowBytes(int32_t width, int32_t bitsPerPixel);

// Storage.
int16_t AllocateBitMap(BitMap* bitMap, uint16_t storageOptions);
void FreeBitMap(BitMap* bitMap);
// True when the descriptor holds storage of any kind.
bool BitMapHasStorage(const BitMap* bitMap);

// Row access: the bytes copied (at most BytesPerLine minus the column's byte offset), or a
// negative status: ERR_RANGE, ERR_NO_MEMORY (no storage), ERR_SEEK, ERR_READ, ERR_WRITE; 0 when an
// EMS or XMS transfer failed; ERR_NO_STORAGE for XMS storage without a driver.
int32_t GetBitMapRow(BitMap* bitMap, uint8_t* buffer, int16_t row, uint16_t count);
int32_t GetBitMapRowPart(BitMap* bitMap, uint8_t* buffer, int16_t row, int16_t column,
                         uint16_t count);
int32_t PutBitMapRow(BitMap* bitMap, const uint8_t* buffer, int16_t row, uint16_t count);
int32_t PutBitMapRowPart(BitMap* bitMap, const uint8_t* buffer, int16_t row, int16_t column,
                         uint16_t count);
// The byte at row, column when the storage is a conventional block, else null.
uint8_t* GetBitMapRowAddress(BitMap* bitMap, int16_t row, int16_t column);

// Fills the pixel storage with zeros (also the last step of allocating disk storage).
int16_t ClearBitMap(BitMap* bitMap);
