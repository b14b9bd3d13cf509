// PCX saver: one plane of 1, 4 or 8 bits, version 5, run-length encoded, with the 256-colour
// palette after the byte 0Ch at the end of 8-bit files.
//
// Bytes per line are always even (the PCX header demands it); the fill byte of an odd line is 0.
#include <cstring>

#include "core/file_access.h"
#include "core/status.h"
#include "formats/byte_io.h"
#include "formats/loader.h"
#include "formats/pcx.h"
#include "platform/far_heap.h"

namespace {

// The count has six bits, so a longer run is split: 100 equal bytes v become FF v E5 v, that is 63
// and then 37.
constexpr uint8_t kRunLimit = 63;
constexpr uint8_t kCountFlag = 0xC0;

// Adding one and clearing the lowest bit rounds up to even: at 8 bits a width of 5 gives 6, and a
// width of 6 stays 6.
uint16_t LineBytes(int16_t width, int16_t bitsPerPixel) {
  uint32_t w = static_cast<uint32_t>(width);
  uint32_t bytes = bitsPerPixel == 1   ? (w + 7) / 8 + 1
                   : bitsPerPixel == 4 ? (w + 1) / 2 + 1
                                       : w + 1;
  return static_cast<uint16_t>(bytes & ~1u);
}

// The left and top corners stay 0 from the clearing, so the inclusive right and bottom corners are
// the size less one; ParseLayout adds the one back.
void BuildHeader(uint8_t* h, const BitMap* source, int16_t bitsPerPixel, uint16_t lineBytes) {
  std::memset(h, 0, kPcxHeaderBytes);
  h[0] = 10;
  h[1] = 5;
  h[2] = 1;
  h[3] = static_cast<uint8_t>(bitsPerPixel);
  PutU16(h + 8, static_cast<uint16_t>(source->Width - 1));
  PutU16(h + 10, static_cast<uint16_t>(source->Height - 1));
  uint8_t* map = h + 16;
  // Entry 0 stays black and entry 1 becomes white; the source's own palette is not used here.
  if (source->BitsPerPixel == 1 || bitsPerPixel == 1) {
    std::memset(map + 3, 255, 3);
  } else if (bitsPerPixel == 4 && source->BitsPerPixel == 8) {
    // ConvertRowDepth keeps the high nibble of an 8-bit pixel, so the map is a grey ramp: C7h
    // becomes 12, shown as 204.
    for (int i = 0; i < 16; ++i)
      std::memset(map + 3 * i, 17 * i, 3);
  } else if (bitsPerPixel == 4) {
    std::memcpy(map, source->Palette, 48);
  }
  h[65] = 1;
  PutU16(h + 66, lineBytes);
  PutU16(h + 68, 1);
}

struct Save {
  int16_t file = -1;
  SaveSource source{};
  uint8_t* row = nullptr;
  uint8_t* encoded = nullptr;
};

// Every exit after OpenSaveSource has succeeded goes through here, because the header, rows and
// palette are all taken from the opened source.
int16_t Finish(Save& save, int16_t status) {
  FarFree(save.row);
  FarFree(save.encoded);
  if (save.file >= 0) DosClose(save.file);
  CloseSaveSource(&save.source);
  return status;
}

// Buffers stay in `save` even on failure, and Finish frees them.
int16_t WriteRows(Save& save, int16_t bitsPerPixel, uint16_t lineBytes) {
  BitMap* source = save.source.Rows;
  const uint32_t width = static_cast<uint32_t>(source->Width);
  // The row is converted in place, so the buffer holds it at the deeper of the two depths.
  uint32_t rowBuffer = source->BytesPerLine;
  if (rowBuffer < width) rowBuffer = width;
  // An odd width at 8 bits needs one byte more than the pixels, for the fill byte.
  if (rowBuffer < lineBytes) rowBuffer = lineBytes;
  save.row = static_cast<uint8_t*>(FarCalloc(rowBuffer + 8));
  // Worst case: bytes of C0h or more with no equal neighbours take two bytes each.
  save.encoded = static_cast<uint8_t*>(FarAlloc(2u * lineBytes + 4));
  if (save.row == nullptr || save.encoded == nullptr) return ERR_NO_MEMORY;
  // The file runs top to bottom, so for other orientations the last stored row is written first.
  const bool topFirst = source->Orientation == 2 || source->Orientation == 3;
  const uint32_t dataBytes = static_cast<uint32_t>(RowBytes(source->Width, bitsPerPixel));
  for (int32_t n = 0; n < source->Height; ++n) {
    int16_t r = static_cast<int16_t>(topFirst ? n : source->Height - 1 - n);
    int32_t got = GetBitMapRow(source, save.row, r, source->BytesPerLine);
    if (got < 0) return static_cast<int16_t>(got);
    if (bitsPerPixel != source->BitsPerPixel) {
      ConvertRowDepth(save.row, static_cast<uint16_t>(width), source->BitsPerPixel, bitsPerPixel);
    }
    // Narrowing leaves old pixels behind the packed data: 20 pixels from 8 bits to 1 fill 3 bytes
    // of a 4-byte line, and byte 3 still holds pixel 3.
    if (dataBytes < lineBytes) std::memset(save.row + dataBytes, 0, lineBytes - dataBytes);
    uint32_t length = EncodePcxLine(save.row, lineBytes, save.encoded);
    if (WriteFileAll(save.file, save.encoded, length) != length) return ERR_WRITE;
  }
  return SUCCESS;
}

}  // namespace

// A lone byte of C0h or more would read as a count, so it gets a count of 1: 05 05 C8 07 becomes
// C2 05 C1 C8 07. No run crosses into the next call's line.
uint32_t EncodePcxLine(const uint8_t* line, uint32_t count, uint8_t* out) {
  uint32_t length = 0;
  uint32_t i = 0;
  while (i < count) {
    uint8_t value = line[i];
    uint32_t run = 1;
    while (i + run < count && run < kRunLimit && line[i + run] == value)
      ++run;
    if (run == 1 && value < kCountFlag) {
      out[length++] = value;
    } else {
      out[length++] = static_cast<uint8_t>(kCountFlag | run);
      out[length++] = value;
    }
    i += run;
  }
  return length;
}

int16_t SavePcx(const char* fileName, BitMap* bitMap, int16_t bitsPerPixel) {
  if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8) return ERR_ARGUMENT;
  if (fileName == nullptr) return ERR_NULL_NAME;
  if (!BitMapHasStorage(bitMap)) return ERR_NO_MEMORY;
  Save save;
  // The source is opened before the file is created, so a failure here leaves an existing file
  // untouched.
  int16_t status = OpenSaveSource(bitMap, true, &save.source);
  if (status != SUCCESS) return status;
  save.file = OpenFile(fileName, OPEN_CREATE_BINARY, OPEN_MODE_READ_WRITE);
  if (save.file < 0) return Finish(save, ERR_CREATE);

  const BitMap* source = save.source.Rows;
  const uint16_t lineBytes = LineBytes(source->Width, bitsPerPixel);
  uint8_t header[kPcxHeaderBytes];
  BuildHeader(header, source, bitsPerPixel, lineBytes);
  if (WriteFileBytes(save.file, header, kPcxHeaderBytes) != kPcxHeaderBytes) {
    return Finish(save, ERR_WRITE);
  }
  status = WriteRows(save, bitsPerPixel, lineBytes);
  if (status != SUCCESS) return Finish(save, status);
  // The palette must come last, since ReadTrailingPalette looks for the marker 769 bytes before
  // the end.
  if (bitsPerPixel == 8) {
    uint8_t marker = 12;
    if (WriteFileBytes(save.file, &marker, 1) != 1) return Finish(save, ERR_WRITE);
    if (WriteFileBytes(save.file, source->Palette, 768) != 768) return Finish(save, ERR_WRITE);
  }
  return Finish(save, SUCCESS);
}
