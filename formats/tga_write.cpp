// TGA saver: uncompressed files of 8 bits (colour-mapped, type 1, a 256-entry map of 24-bit
// entries), 16, 24 or 32 bits (true colour, type 2), always with a bottom-left origin.
//
// Pixel layouts written: 16 bits a little-endian word 0RRRRRGG GGGBBBBB; 24 bits blue, green,
// red; 32 bits blue, green, red, 0.
#include <cstring>

#include "core/file_access.h"
#include "core/pixel_convert.h"
#include "core/status.h"
#include "formats/byte_io.h"
#include "formats/loader.h"
#include "formats/tga.h"
#include "platform/far_heap.h"

namespace {

// Zeroing the whole header first fixes every byte not set below: no image ID, first map entry 0,
// origin 0,0 and descriptor 0, which means bottom-left. WriteRows has to deliver its rows in that
// order.
void WriteHeader(uint8_t* h, const BitMap* source, int16_t bitsPerPixel) {
  std::memset(h, 0, kTgaHeaderBytes);
  bool mapped = bitsPerPixel == 8;
  h[1] = mapped ? 1 : 0;
  h[2] = mapped ? 1 : 2;
  // With an entry size of 24 bits, 256 entries make the 768 map bytes that SaveTga writes right
  // after the header; the two must stay in step.
  PutU16(h + 5, mapped ? 256 : 0);
  h[7] = mapped ? 24 : 0;
  PutU16(h + 12, static_cast<uint16_t>(source->Width));
  PutU16(h + 14, static_cast<uint16_t>(source->Height));
  h[16] = static_cast<uint8_t>(bitsPerPixel);
}

// Red, green, blue of pixel i of a row of `sourceBytes` bytes per pixel (indices through the
// palette; 3- and 4-byte pixels in the order BgrOrder gives).
void PixelRgb(const BitMap* source, const uint8_t* row, uint32_t i, uint16_t sourceBytes,
              uint8_t* rgb) {
  // Rows of 1 or 4 bits also take this path, because WriteRows has already expanded them to one
  // index per byte.
  if (sourceBytes == 1) {
    std::memcpy(rgb, source->Palette + 3 * row[i], 3);
    return;
  }
  const uint8_t* p = row + i * sourceBytes;
  if (source->BgrOrder == 1) {
    rgb[0] = p[2];
    rgb[1] = p[1];
    rgb[2] = p[0];
  } else {
    std::memcpy(rgb, p, 3);
  }
}

// Converts one expanded source row (1, 3 or 4 bytes per pixel) into `target`.
void ConvertRow(const BitMap* source, const uint8_t* row, uint16_t sourceBytes,
                int16_t bitsPerPixel, uint8_t* target) {
  const uint32_t width = static_cast<uint32_t>(source->Width);
  uint8_t rgb[3];
  for (uint32_t i = 0; i < width; ++i) {
    PixelRgb(source, row, i, sourceBytes, rgb);
    uint8_t r = rgb[0], g = rgb[1], b = rgb[2];
    switch (bitsPerPixel) {
      case 16:
        // Each component keeps its top 5 bits, and green straddles the two bytes. For red 255,
        // green 128, blue 64 the low byte is 0x08 and the high byte 0x7E, giving the word 0x7E08:
        // red 31, green 16, blue 8.
        target[2 * i] = static_cast<uint8_t>((b >> 3) | ((g << 2) & 0xE0));
        target[2 * i + 1] = static_cast<uint8_t>(((r >> 3) << 2) | (g >> 6));
        break;
      case 24:
        target[3 * i] = b;
        target[3 * i + 1] = g;
        target[3 * i + 2] = r;
        break;
      default:
        target[4 * i] = b;
        target[4 * i + 1] = g;
        target[4 * i + 2] = r;
        target[4 * i + 3] = 0;
        break;
    }
  }
}

// The defaults let Finish run at whatever stage the save stops.
struct Save {
  int16_t file = -1;
  SaveSource source{};
  uint8_t* sourceRow = nullptr;
  uint8_t* targetRow = nullptr;
};

// Releases what the save holds and passes the status through, so callers can return its result
// directly. CloseSaveSource either frees the reduced image or brings the caller's row position up
// to date.
int16_t Finish(Save& save, int16_t status) {
  FarFree(save.sourceRow);
  FarFree(save.targetRow);
  if (save.file >= 0) DosClose(save.file);
  CloseSaveSource(&save.source);
  return status;
}

// The row buffers belong to `save`, so an early return here leaks nothing as long as the caller
// goes on to Finish.
int16_t WriteRows(Save& save, int16_t bitsPerPixel) {
  BitMap* source = save.source.Rows;
  const uint32_t width = static_cast<uint32_t>(source->Width);
  const int16_t depth = source->BitsPerPixel;
  const uint16_t sourceBytes = static_cast<uint16_t>((depth + 7) / 8);
  const uint16_t targetBytes = static_cast<uint16_t>(bitsPerPixel / 8);
  const uint32_t sourceRowBytes = width * sourceBytes;
  const uint32_t targetRowBytes = width * targetBytes;
  // Rows of 24 and 32 bits are converted even at equal size, since their component order depends
  // on BgrOrder and the fourth byte must become 0.
  const bool unchanged = sourceBytes == targetBytes && depth <= 16;
  save.sourceRow = static_cast<uint8_t*>(FarCalloc(sourceRowBytes + 4));
  if (save.sourceRow == nullptr) return ERR_NO_MEMORY;
  if (!unchanged) {
    save.targetRow = static_cast<uint8_t*>(FarCalloc(targetRowBytes + 4));
    if (save.targetRow == nullptr) return ERR_NO_MEMORY;
  }
  const bool bottomFirst = source->Orientation == 0 || source->Orientation == 1;
  // For packed depths sourceRowBytes is the expanded size: 100 pixels of 4 bits need 100 bytes
  // here but about 50 in the bitmap, so the fetch is capped at the stored line length.
  const uint16_t fetch = static_cast<uint16_t>(
      sourceRowBytes < source->BytesPerLine ? sourceRowBytes : source->BytesPerLine);
  for (int32_t n = 0; n < source->Height; ++n) {
    // The file's first row is the bottom one. In a top-first bitmap of height 10 that is row 9, so
    // the rows are read backwards.
    int16_t row = static_cast<int16_t>(bottomFirst ? n : source->Height - 1 - n);
    int32_t got = GetBitMapRow(source, save.sourceRow, row, fetch);
    if (got < 0) return static_cast<int16_t>(got);
    if (depth < 8) ConvertRowDepth(save.sourceRow, static_cast<uint16_t>(width), depth, 8);
    const uint8_t* out = save.sourceRow;
    if (!unchanged) {
      if (sourceBytes == 2) {
        // 16-bit words widened to blue, green, red (and 0) by the pixel byte-size conversion.
        std::memcpy(save.targetRow, save.sourceRow, sourceRowBytes);
        // The conversion works in place, so it runs in targetRow, which has room for the wider
        // pixels.
        ConvertPixelBytes(save.targetRow, static_cast<uint16_t>(width), 2,
                          static_cast<int16_t>(targetBytes));
      } else {
        ConvertRow(source, save.sourceRow, sourceBytes, bitsPerPixel, save.targetRow);
      }
      out = save.targetRow;
    }
    if (WriteFileAll(save.file, out, targetRowBytes) != targetRowBytes) return ERR_WRITE;
  }
  return SUCCESS;
}

}  // namespace

// Arguments are checked before anything is acquired; once the source is open, every exit goes
// through Finish.
int16_t SaveTga(const char* fileName, BitMap* bitMap, int16_t bitsPerPixel) {
  if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) {
    return ERR_ARGUMENT;
  }
  if (fileName == nullptr) return ERR_NULL_NAME;
  if (!BitMapHasStorage(bitMap)) return ERR_NO_MEMORY;
  Save save;
  // The reduction comes first, so that a failed one leaves an existing file untouched.
  int16_t status = OpenSaveSource(bitMap, bitsPerPixel == 8, &save.source);
  // A failed open leaves neither a temporary nor a caller recorded in the source, so there is
  // nothing for Finish to close.
  if (status != SUCCESS) return status;
  save.file = OpenFile(fileName, OPEN_CREATE_BINARY, OPEN_MODE_READ_WRITE);
  if (save.file < 0) return Finish(save, ERR_CREATE);

  // Size and palette must come from this bitmap, not from `bitMap`: after a reduction the pixel
  // indices refer to the temporary's own palette.
  const BitMap* source = save.source.Rows;
  uint8_t header[kTgaHeaderBytes];
  WriteHeader(header, source, bitsPerPixel);
  if (WriteFileBytes(save.file, header, kTgaHeaderBytes) != kTgaHeaderBytes) {
    return Finish(save, ERR_WRITE);
  }
  if (bitsPerPixel == 8) {
    uint8_t map[768];
    for (int i = 0; i < 256; ++i) {
      // The palette holds red, green, blue and the file wants blue first: entry 5 takes its blue
      // from palette byte 17 and stores it at map byte 15.
      map[3 * i] = source->Palette[3 * i + 2];
      map[3 * i + 1] = source->Palette[3 * i + 1];
      map[3 * i + 2] = source->Palette[3 * i];
    }
    if (WriteFileBytes(save.file, map, sizeof map) != sizeof map) return Finish(save, ERR_WRITE);
  }
  return Finish(save, WriteRows(save, bitsPerPixel));
}
