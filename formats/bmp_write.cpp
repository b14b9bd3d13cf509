// BMP saver (4, 8 or 24 bits, Windows BITMAPINFOHEADER or OS/2 BITMAPCOREHEADER, uncompressed,
// bottom row first) and the streaming 24-bit writer of the decompressor.
#include <cstring>

#include "core/file_access.h"
#include "core/pixel_convert.h"
#include "core/status.h"
#include "formats/bmp.h"
#include "formats/byte_io.h"
#include "formats/loader.h"
#include "platform/far_heap.h"

namespace {

// Two writers share the header builder and the row padding. SaveBmp opens a source over a whole
// BitMap, writes the headers, adds a colour table for 4 and 8 bits, then has WriteRows fetch,
// convert, pad and write one row at a time. The streaming writer keeps its state in one global
// Stream between calls: BeginBmpStream writes the headers, WriteBmpStreamRows appends finished
// pixels, and EndBmpStream frees the row and closes the file. Neither writer seeks back, so the
// sizes in the headers are computed before any row is written.
constexpr uint32_t kWindowsHeaders = 14 + 40;
constexpr uint32_t kOs2Headers = 14 + 12;

// Rounds up to the multiple of 4 that a BMP row occupies: 5 pixels at 24 bits take 15 bytes and
// are stored as 16, while 16 stays 16.
uint32_t PaddedBytes(uint32_t bytes) {
  return (bytes + 3) & ~3u;
}

// BITMAPFILEHEADER and the information header of the kind; the bytes written to `out`.
uint32_t BuildHeaders(uint8_t* out, bool windows, uint32_t width, uint32_t height, uint16_t bits,
                      uint32_t colours, uint32_t imageBytes) {
  // The pixels follow the headers and the colour table: a 16-colour Windows file gets 54 + 64 =
  // 118, a 256-colour OS/2 file 26 + 768 = 794.
  const uint32_t offset = windows ? kWindowsHeaders + 4 * colours : kOs2Headers + 3 * colours;
  const uint32_t headers = windows ? kWindowsHeaders : kOs2Headers;
  // Fields not set below stay 0, among them the compression (uncompressed) and the colours used
  // (the full table). The clear has the Windows length for both kinds, so out must hold 54 bytes
  // even when only 26 are returned.
  std::memset(out, 0, kWindowsHeaders);
  PutU16(out, 0x4D42);
  PutU32(out + 2, offset + imageBytes);
  PutU32(out + 10, offset);
  uint8_t* info = out + 14;
  if (windows) {
    PutU32(info, 40);
    PutU32(info + 4, width);
    PutU32(info + 8, height);
    PutU16(info + 12, 1);
    PutU16(info + 14, bits);
    PutU32(info + 20, imageBytes);
  } else {
    PutU32(info, 12);
    PutU16(info + 4, width);
    PutU16(info + 6, height);
    PutU16(info + 8, 1);
    PutU16(info + 10, bits);
  }
  return headers;
}

// The colour table in red, green, blue (written blue, green, red).
void ChoosePalette(const BitMap* source, int16_t bitsPerPixel, uint8_t* rgb) {
  const uint32_t colours = 1u << bitsPerPixel;
  if (source->BitsPerPixel == 1) {
    // Index 0 black, every other index white.
    std::memset(rgb, 255, 3 * colours);
    std::memset(rgb, 0, 3);
  } else if (bitsPerPixel == 8 || source->BitsPerPixel <= 4) {
    // The BitMap's own colours: all 256, or the 16 that 2- and 4-bit indices reach.
    std::memcpy(rgb, source->Palette, 3 * colours);
  } else {
    // An 8-bit source written at 4 bits keeps the high nibble: the grey ramp.
    for (uint32_t i = 0; i < colours; ++i)
      std::memset(rgb + 3 * i, static_cast<int>(16 * i), 3);
  }
}

int16_t WritePalette(int16_t file, const uint8_t* rgb, uint32_t colours, bool windows) {
  // Sized for the larger case, 256 Windows entries of 4 bytes; OS/2 entries lack the reserved
  // fourth byte.
  uint8_t table[256 * 4];
  const uint32_t entryBytes = windows ? 4 : 3;
  for (uint32_t i = 0; i < colours; ++i) {
    uint8_t* e = table + i * entryBytes;
    e[0] = rgb[3 * i + 2];
    e[1] = rgb[3 * i + 1];
    e[2] = rgb[3 * i];
    if (windows) e[3] = 0;
  }
  uint32_t bytes = colours * entryBytes;
  return WriteFileAll(file, table, bytes) == bytes ? SUCCESS : ERR_WRITE;
}

void SwapRedBlue(uint8_t* row, uint32_t pixels) {
  for (uint32_t i = 0; i < pixels; ++i) {
    uint8_t t = row[3 * i];
    row[3 * i] = row[3 * i + 2];
    row[3 * i + 2] = t;
  }
}

struct Save {
  int16_t file = -1;
  SaveSource source{};
  uint8_t* row = nullptr;
  uint8_t* expanded = nullptr;
};

// Once OpenSaveSource has succeeded, SaveBmp leaves only through here, so WriteRows can return on
// an error and leave its buffers in save to be freed.
int16_t Finish(Save& save, int16_t status) {
  FarFree(save.row);
  FarFree(save.expanded);
  if (save.file >= 0) DosClose(save.file);
  CloseSaveSource(&save.source);
  return status;
}

// Turns fetched row `row` into the file's bytes; returns the buffer to write.
uint8_t* ConvertRow(Save& save, int16_t bitsPerPixel) {
  const BitMap* source = save.source.Rows;
  const uint32_t width = static_cast<uint32_t>(source->Width);
  const int16_t depth = source->BitsPerPixel;
  uint8_t* row = save.row;
  if (bitsPerPixel != 24) {
    ConvertRowDepth(row, static_cast<uint16_t>(width), depth, bitsPerPixel);
    return row;
  }
  switch (depth) {
    case 32:
      // Packs 4-byte pixels into 3 bytes in place. Source and target overlap (pixel 1 moves from
      // bytes 4..6 to 3..5), hence memmove; working upwards, no pixel still to be read is
      // overwritten.
      for (uint32_t i = 0; i < width; ++i)
        std::memmove(row + 3 * i, row + 4 * i, 3);
      if (source->BgrOrder != 1) SwapRedBlue(row, width);
      return row;
    case 24:
      if (source->BgrOrder != 1) SwapRedBlue(row, width);
      return row;
    case 16:
      ConvertPixelBytes(row, static_cast<uint16_t>(width), 2, 3);
      if (source->BgrOrder != 1) SwapRedBlue(row, width);
      return row;
    default:
      break;
  }
  // Palette sources are first brought to one index byte per pixel, then looked up. The colours go
  // to a second buffer because 3 bytes per pixel written in place would overwrite indices not yet
  // read.
  if (depth < 8) ConvertRowDepth(row, static_cast<uint16_t>(width), depth, 8);
  uint8_t* out = save.expanded;
  for (uint32_t i = 0; i < width; ++i) {
    const uint8_t* rgb = source->Palette + 3 * row[i];
    out[3 * i] = rgb[2];
    out[3 * i + 1] = rgb[1];
    out[3 * i + 2] = rgb[0];
  }
  return out;
}

int16_t WriteRows(Save& save, int16_t bitsPerPixel, uint32_t rowBytes) {
  BitMap* source = save.source.Rows;
  const uint32_t width = static_cast<uint32_t>(source->Width);
  // Room for a fetched row of up to 4 bytes per pixel plus the padded output row, since
  // conversions other than palette to 24 bits happen in this buffer.
  save.row = static_cast<uint8_t*>(FarCalloc((width + 1) * 4 + rowBytes));
  if (save.row == nullptr) return ERR_NO_MEMORY;
  if (bitsPerPixel == 24 && source->BitsPerPixel <= 8) {
    save.expanded = static_cast<uint8_t*>(FarCalloc(3 * width + 3 + 4));
    if (save.expanded == nullptr) return ERR_NO_MEMORY;
  }
  // The file wants the bottom row first. Orientations 2 and 3 have row 0 at the top and are read
  // backwards: with height 3 the rows fetched are 2, 1, 0.
  const bool topFirst = source->Orientation == 2 || source->Orientation == 3;
  const uint32_t dataBytes = static_cast<uint32_t>(RowBytes(source->Width, bitsPerPixel));
  for (int32_t n = 0; n < source->Height; ++n) {
    int16_t r = static_cast<int16_t>(topFirst ? source->Height - 1 - n : n);
    int32_t got = GetBitMapRow(source, save.row, r, source->BytesPerLine);
    if (got < 0) return static_cast<int16_t>(got);
    uint8_t* out = ConvertRow(save, bitsPerPixel);
    // The buffer is reused and converted in place, so without this clear the padding would carry
    // leftovers of wider source pixels.
    std::memset(out + dataBytes, 0, rowBytes - dataBytes);
    if (WriteFileAll(save.file, out, rowBytes) != rowBytes) return ERR_WRITE;
  }
  return SUCCESS;
}

// The streaming writer (one at a time).
struct Stream {
  int16_t file = -1;
  uint8_t* row = nullptr;
  uint32_t width = 0;
  uint32_t rowBytes = 0;
};

// A file of -1 and a null row mean that no stream is open.
Stream stream;

}  // namespace

int16_t SaveBmp(const char* fileName, BitMap* bitMap, int16_t bitsPerPixel, int16_t kind) {
  if (bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 24) return ERR_ARGUMENT;
  if (fileName == nullptr) return ERR_NULL_NAME;
  if (!BitMapHasStorage(bitMap)) return ERR_NO_MEMORY;
  const bool windows = kind == BMP_KIND_WINDOWS;
  Save save;
  // The source is opened before the output file is created, so a failure here leaves nothing to
  // close and no new file behind.
  int16_t status = OpenSaveSource(bitMap, bitsPerPixel != 24, &save.source);
  if (status != SUCCESS) return status;
  save.file = OpenFile(fileName, OPEN_CREATE_BINARY, OPEN_MODE_READ_WRITE);
  if (save.file < 0) return Finish(save, ERR_CREATE);

  const BitMap* source = save.source.Rows;
  const uint32_t width = static_cast<uint32_t>(source->Width);
  const uint32_t height = static_cast<uint32_t>(source->Height);
  const uint32_t colours = bitsPerPixel == 24 ? 0 : 1u << bitsPerPixel;
  const uint32_t rowBytes =
      PaddedBytes(static_cast<uint32_t>(RowBytes(source->Width, bitsPerPixel)));
  const uint32_t imageBytes = height * rowBytes;
  uint8_t headers[kWindowsHeaders];
  uint32_t headerBytes = BuildHeaders(headers, windows, width, height,
                                      static_cast<uint16_t>(bitsPerPixel), colours, imageBytes);
  if (WriteFileAll(save.file, headers, headerBytes) != headerBytes) return Finish(save, ERR_WRITE);
  if (colours != 0) {
    uint8_t rgb[768];
    ChoosePalette(source, bitsPerPixel, rgb);
    status = WritePalette(save.file, rgb, colours, windows);
    if (status != SUCCESS) return Finish(save, status);
  }
  return Finish(save, WriteRows(save, bitsPerPixel, rowBytes));
}

int16_t BeginBmpStream(const char* fileName, int16_t width, int16_t height, int16_t kind) {
  if (fileName == nullptr) return ERR_NULL_NAME;
  if (width <= 0 || height <= 0) return ERR_ARGUMENT;
  // There is one global stream, so one still open is ended first; when idle its file is -1 and the
  // call returns at once.
  EndBmpStream(stream.file);
  const bool windows = kind == BMP_KIND_WINDOWS;
  int16_t file = OpenFile(fileName, OPEN_CREATE_BINARY, OPEN_MODE_READ_WRITE);
  if (file < 0) return ERR_CREATE;
  const uint32_t rowBytes = PaddedBytes(3u * static_cast<uint32_t>(width));
  auto* row = static_cast<uint8_t*>(FarCalloc(rowBytes));
  if (row == nullptr) {
    DosClose(file);
    return ERR_NO_MEMORY;
  }
  uint8_t headers[kWindowsHeaders];
  uint32_t headerBytes =
      BuildHeaders(headers, windows, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                   24, 0, rowBytes * static_cast<uint32_t>(height));
  if (WriteFileAll(file, headers, headerBytes) != headerBytes) {
    FarFree(row);
    DosClose(file);
    return ERR_WRITE;
  }
  // The state is set only after the headers are written, so the failures above can free their own
  // resources and leave no stream open.
  stream.file = file;
  stream.row = row;
  stream.width = static_cast<uint32_t>(width);
  stream.rowBytes = rowBytes;
  return file;
}

// Takes rows packed without padding, 3 * width bytes each, and writes them in the order given with
// no colour swap. The caller therefore supplies blue, green, red and starts with the bottom row.
int16_t WriteBmpStreamRows(int16_t file, const uint8_t* rows, int16_t count) {
  if (file != stream.file || stream.row == nullptr) return ERR_ARGUMENT;
  const uint32_t pixelBytes = 3 * stream.width;
  for (int32_t n = 0; n < count; ++n) {
    // Only the pixel bytes are replaced; the padding at the end of the buffer is never touched
    // between rows.
    std::memcpy(stream.row, rows + static_cast<uint32_t>(n) * pixelBytes, pixelBytes);
    if (WriteFileAll(file, stream.row, stream.rowBytes) != stream.rowBytes) return ERR_WRITE;
  }
  return SUCCESS;
}

void EndBmpStream(int16_t file) {
  if (file < 0) return;
  if (file == stream.file) {
    FarFree(stream.row);
    // Resetting the handle keeps a later file that receives the same number from being taken for
    // this stream.
    stream = Stream{};
  }
  DosClose(file);
}
