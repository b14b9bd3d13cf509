// TIFF writing: the header and IFD of an uncompressed little-endian file
// (WriteTiffDirectory), SaveTif, and the streaming writer that the decompressor
// feeds row by row.
//
// File layout: "II", 42, IFD at 8; the IFD entries in ascending tag order and a
// next-IFD offset of 0; then the colour map (three runs of 256 16-bit values),
// the two resolutions (150/1), the three BitsPerSample values of RGB, and with
// several strips the StripOffsets and StripByteCounts tables; then the pixel
// data, strip after strip, each under 8192 bytes.
#include <cstring>

#include "core/file_access.h"
#include "core/pixel_convert.h"
#include "core/status.h"
#include "formats/loader.h"
#include "formats/tiff.h"
#include "platform/far_heap.h"

namespace {

constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;
constexpr uint16_t kRational = 5;
constexpr uint32_t kColourMapBytes = 3 * 256 * 2;
constexpr uint32_t kStripLimit = 8192;

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

bool WriteAll(int16_t file, const uint8_t* bytes, uint32_t count) {
  while (count > 0) {
    uint16_t piece = static_cast<uint16_t>(count > 32768 ? 32768 : count);
    if (WriteFileBytes(file, bytes, piece) != piece) return false;
    bytes += piece;
    count -= piece;
  }
  return true;
}

// True when the palette is the identity grey ramp, so that BlackIsZero says it
// all.
bool IdentityGrey(const uint8_t* palette) {
  for (int i = 0; i < 256; ++i) {
    if (palette[3 * i] != i || palette[3 * i + 1] != i || palette[3 * i + 2] != i) return false;
  }
  return true;
}

// TIFF 6.0 PhotometricInterpretation for what is written.
uint16_t Photometric(int16_t bitsPerPixel, const uint8_t* palette, bool* colourMap) {
  *colourMap = false;
  if (bitsPerPixel == 24) return 2;  // RGB
  if (bitsPerPixel == 1) {
    // WhiteIsZero only when the image's own colour 0 is the lighter one.
    int zero = palette[0] + palette[1] + palette[2];
    int one = palette[3] + palette[4] + palette[5];
    return zero > one ? 0 : 1;
  }
  if (IdentityGrey(palette)) return 1;  // BlackIsZero
  *colourMap = true;
  return 3;  // palette colour
}

struct DirectoryWriter {
  uint8_t* bytes;
  uint32_t entries = 0;
  void Add(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    uint8_t* p = bytes + 2 + entries * 12;
    Put16(p, tag);
    Put16(p + 2, type);
    Put32(p + 4, count);
    if (type == kShort && count == 1) {
      Put16(p + 8, value);
      Put16(p + 10, 0);
    } else {
      Put32(p + 8, value);
    }
    ++entries;
  }
};

// Writes a table of 32-bit values in pieces.
bool WriteTable(int16_t file, const uint32_t* values, uint32_t count, uint32_t base, bool offsets) {
  uint8_t piece[512];
  uint32_t running = base;
  uint32_t filled = 0;
  for (uint32_t i = 0; i < count; ++i) {
    Put32(piece + filled, offsets ? running : values[i]);
    running += values[i];
    filled += 4;
    if (filled == sizeof(piece) || i + 1 == count) {
      if (!WriteAll(file, piece, filled)) return false;
      filled = 0;
    }
  }
  return true;
}

uint16_t RowsPerStrip(uint32_t rowBytes) {
  uint32_t rows = rowBytes == 0 ? 1 : (kStripLimit - 1) / rowBytes;
  if (rows < 1) rows = 1;
  return static_cast<uint16_t>(rows > 0xFFFF ? 0xFFFF : rows);
}

// The strip byte counts of an image: every strip full but the last, which holds
// the rest.
uint32_t* StripByteCounts(uint32_t rowBytes, int16_t height, uint16_t rowsPerStrip,
                          uint16_t* stripCount) {
  uint32_t strips = (static_cast<uint32_t>(height) + rowsPerStrip - 1) / rowsPerStrip;
  auto* counts = static_cast<uint32_t*>(FarAlloc((strips + 1) * 4));
  if (counts == nullptr) return nullptr;
  uint32_t rowsLeft = static_cast<uint32_t>(height);
  for (uint32_t i = 0; i < strips; ++i) {
    uint32_t rows = rowsLeft < rowsPerStrip ? rowsLeft : rowsPerStrip;
    counts[i] = rows * rowBytes;
    rowsLeft -= rows;
  }
  counts[strips] = 0;
  *stripCount = static_cast<uint16_t>(strips);
  return counts;
}

// Writes the directory of an uncompressed image whose strips follow, with the
// standard strips.
int16_t WriteStandardDirectory(int16_t file, int16_t width, int16_t height, int16_t bitsPerPixel,
                               const uint8_t* palette) {
  uint32_t rowBytes =
      TiffRowBytes(static_cast<uint32_t>(width), static_cast<uint16_t>(bitsPerPixel));
  uint16_t rowsPerStrip = RowsPerStrip(rowBytes);
  uint16_t stripCount = 0;
  uint32_t* counts = StripByteCounts(rowBytes, height, rowsPerStrip, &stripCount);
  if (counts == nullptr) return ERR_NO_MEMORY;
  int16_t status = WriteTiffDirectory(file, width, height, bitsPerPixel, palette, stripCount,
                                      counts, rowsPerStrip, TIFF_COMPRESSION_NONE);
  FarFree(counts);
  return status;
}

bool TopFirst(const BitMap* bitMap) {
  return bitMap->Orientation == 2 || bitMap->Orientation == 3;
}

// Turns one BitMap row (in `row`, room for 4 × width bytes) into 3 × width
// bytes of red, green, blue.
void RowToRgb(const BitMap* source, uint8_t* row) {
  int32_t width = source->Width;
  switch (source->BitsPerPixel) {
    case 32:
      for (int32_t x = 0; x < width; ++x)
        std::memmove(row + 3 * x, row + 4 * x, 3);
      break;
    case 16:
      ConvertPixelBytes(row, static_cast<uint16_t>(width), 2, 3);
      break;
    case 24:
      break;
    default: {
      // Indexed pixels through the palette, from the last pixel down so nothing
      // is overwritten.
      int bits = source->BitsPerPixel;
      int perByte = 8 / bits;
      uint8_t mask = static_cast<uint8_t>((1 << bits) - 1);
      for (int32_t x = width - 1; x >= 0; --x) {
        int shift = 8 - bits * (static_cast<int>(x % perByte) + 1);
        uint8_t index =
            bits == 8 ? row[x] : static_cast<uint8_t>((row[x / perByte] >> shift) & mask);
        std::memcpy(row + 3 * x, source->Palette + 3 * index, 3);
      }
      return;
    }
  }
  if (source->BgrOrder == 1) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t blue = row[3 * x];
      row[3 * x] = row[3 * x + 2];
      row[3 * x + 2] = blue;
    }
  }
}

int16_t WritePixels(int16_t file, BitMap* source, int16_t bitsPerPixel) {
  uint32_t rowBytes =
      TiffRowBytes(static_cast<uint32_t>(source->Width), static_cast<uint16_t>(bitsPerPixel));
  uint32_t bufferBytes = static_cast<uint32_t>(source->Width) * 4 + 16;
  if (bufferBytes < source->BytesPerLine) bufferBytes = source->BytesPerLine;
  auto* row = static_cast<uint8_t*>(FarAlloc(bufferBytes));
  if (row == nullptr) return ERR_NO_MEMORY;
  int16_t status = SUCCESS;
  for (int32_t i = 0; i < source->Height && status == SUCCESS; ++i) {
    int16_t y = static_cast<int16_t>(TopFirst(source) ? i : source->Height - 1 - i);
    int32_t got = GetBitMapRow(source, row, y, source->BytesPerLine);
    if (got < 0) {
      status = static_cast<int16_t>(got);
      break;
    }
    if (bitsPerPixel == 24) {
      RowToRgb(source, row);
    } else if (source->BitsPerPixel != bitsPerPixel) {
      ConvertRowDepth(row, static_cast<uint16_t>(source->Width), source->BitsPerPixel,
                      bitsPerPixel);
    }
    if (!WriteAll(file, row, rowBytes)) status = ERR_WRITE;
  }
  FarFree(row);
  return status;
}

struct TifStream {
  uint32_t rowBytes = 0;
};
TifStream tifStream;

}  // namespace

int16_t WriteTiffDirectory(int16_t file, int16_t width, int16_t height, int16_t bitsPerPixel,
                           const uint8_t* palette, uint16_t stripCount,
                           const uint32_t* stripByteCounts, uint16_t rowsPerStrip,
                           uint16_t compression) {
  if (DosSeek(file, 0, DOS_SEEK_SET) != 0) return ERR_SEEK;
  bool colourMap = false;
  uint16_t photometric = Photometric(bitsPerPixel, palette, &colourMap);
  bool severalStrips = stripCount > 1;
  uint32_t entryCount = 13 + (colourMap ? 1 : 0);
  uint32_t ifdBytes = 2 + entryCount * 12 + 4;
  uint32_t dataStart = 8 + ifdBytes;
  uint32_t colourMapAt = dataStart;
  uint32_t rationalsAt = colourMapAt + (colourMap ? kColourMapBytes : 0);
  uint32_t bitsAt = rationalsAt + 16;
  uint32_t offsetsAt = bitsAt + 6;
  uint32_t countsAt = offsetsAt + (severalStrips ? 4u * stripCount : 0);
  uint32_t pixelsAt = countsAt + (severalStrips ? 4u * stripCount : 0);

  uint8_t head[8 + 2 + 14 * 12 + 4];
  std::memcpy(head, "II", 2);
  Put16(head + 2, 42);
  Put32(head + 4, 8);
  DirectoryWriter ifd{head + 8};
  Put16(ifd.bytes, entryCount);
  ifd.Add(254, kLong, 1, 0);  // NewSubfileType
  ifd.Add(256, kShort, 1, static_cast<uint16_t>(width));
  ifd.Add(257, kShort, 1, static_cast<uint16_t>(height));
  if (bitsPerPixel == 24) {
    ifd.Add(258, kShort, 3, bitsAt);
  } else {
    ifd.Add(258, kShort, 1, static_cast<uint16_t>(bitsPerPixel));
  }
  ifd.Add(259, kShort, 1, compression);
  ifd.Add(262, kShort, 1, photometric);
  ifd.Add(273, kLong, stripCount, severalStrips ? offsetsAt : pixelsAt);
  ifd.Add(277, kShort, 1, bitsPerPixel == 24 ? 3 : 1);
  ifd.Add(278, kShort, 1, rowsPerStrip);
  // StripByteCounts is required by TIFF 6.0: with one strip its value is the
  // count itself.
  ifd.Add(279, kLong, stripCount,
          severalStrips ? countsAt : (stripCount == 1 ? stripByteCounts[0] : 0));
  ifd.Add(282, kRational, 1, rationalsAt);
  ifd.Add(283, kRational, 1, rationalsAt + 8);
  ifd.Add(284, kShort, 1, 1);  // PlanarConfiguration: chunky
  if (colourMap) ifd.Add(320, kShort, 768, colourMapAt);
  Put32(ifd.bytes + 2 + entryCount * 12, 0);  // no further IFD
  if (!WriteAll(file, head, 8 + ifdBytes)) return ERR_WRITE;

  if (colourMap) {
    uint8_t map[kColourMapBytes];
    for (int channel = 0; channel < 3; ++channel) {
      // TIFF colour map values span 0..65535: the 8-bit component c becomes c × 257.
      for (int i = 0; i < 256; ++i) {
        Put16(map + 2 * (256 * channel + i), palette[3 * i + channel] * 257u);
      }
    }
    if (!WriteAll(file, map, kColourMapBytes)) return ERR_WRITE;
  }
  uint8_t tail[22];
  Put32(tail, 150);
  Put32(tail + 4, 1);
  Put32(tail + 8, 150);
  Put32(tail + 12, 1);
  Put16(tail + 16, 8);
  Put16(tail + 18, 8);
  Put16(tail + 20, 8);
  if (!WriteAll(file, tail, sizeof(tail))) return ERR_WRITE;
  if (severalStrips) {
    if (!WriteTable(file, stripByteCounts, stripCount, pixelsAt, true)) return ERR_WRITE;
    if (!WriteTable(file, stripByteCounts, stripCount, 0, false)) return ERR_WRITE;
  }
  if (DosSeek(file, static_cast<int32_t>(pixelsAt), DOS_SEEK_SET) !=
      static_cast<int32_t>(pixelsAt)) {
    return ERR_SEEK;
  }
  return SUCCESS;
}

int16_t SaveTif(const char* fileName, BitMap* bitMap, int16_t bitsPerPixel) {
  if (bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 24) return ERR_ARGUMENT;
  if (fileName == nullptr) return ERR_NULL_NAME;
  int16_t file = OpenFile(fileName, OPEN_CREATE_BINARY, OPEN_MODE_READ_WRITE);
  if (file < 0) return ERR_CREATE;
  SaveSource save;
  int16_t status = OpenSaveSource(bitMap, bitsPerPixel != 24, &save);
  if (status == SUCCESS) {
    BitMap* source = &save.Working;
    // A 1-bit file made from deeper pixels holds the depth conversion's 0 (dark) and 1 (light).
    static const uint8_t kBlackWhite[768] = {0, 0, 0, 255, 255, 255};
    const uint8_t* palette = source->Palette;
    if (bitsPerPixel == 1 && source->BitsPerPixel != 1) palette = kBlackWhite;
    status = WriteStandardDirectory(file, source->Width, source->Height, bitsPerPixel, palette);
    if (status == SUCCESS) status = WritePixels(file, source, bitsPerPixel);
    CloseSaveSource(&save);
  }
  DosClose(file);
  return status;
}

int16_t BeginTifStream(const char* fileName, int16_t width, int16_t height, int16_t bitsPerPixel,
                       const uint8_t* palette) {
  if (bitsPerPixel != 8 && bitsPerPixel != 24) return ERR_ARGUMENT;
  if (width <= 0 || height <= 0) return ERR_ARGUMENT;
  if (fileName == nullptr) return ERR_NULL_NAME;
  int16_t file = OpenFile(fileName, OPEN_CREATE_BINARY, OPEN_MODE_READ_WRITE);
  if (file < 0) return ERR_CREATE;
  static const uint8_t kNoPalette[768] = {};
  int16_t status = WriteStandardDirectory(file, width, height, bitsPerPixel,
                                          palette != nullptr ? palette : kNoPalette);
  if (status != SUCCESS) {
    DosClose(file);
    return status;
  }
  tifStream.rowBytes =
      TiffRowBytes(static_cast<uint32_t>(width), static_cast<uint16_t>(bitsPerPixel));
  return file;
}

int16_t WriteTifStreamRows(int16_t file, uint8_t* rows, int16_t count, int16_t bitsPerPixel) {
  if (count <= 0) return SUCCESS;
  uint32_t bytes = tifStream.rowBytes * static_cast<uint32_t>(count);
  if (bitsPerPixel == 24) {
    for (uint32_t i = 0; i + 2 < bytes; i += 3) {
      uint8_t blue = rows[i];
      rows[i] = rows[i + 2];
      rows[i + 2] = blue;
    }
  }
  return WriteAll(file, rows, bytes) ? SUCCESS : ERR_WRITE;
}
