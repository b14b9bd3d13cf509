// TGA loader: the 18-byte header, the image ID, the colour map, plain and run-length encoded
// pixel data (image types 1, 2, 3 and 9, 10, 11), the file-backed row source and the compression
// source opener.
//
// Rows are stored as the file holds them; the image descriptor's origin bits 5..4 become the
// BitMap Orientation (0 bottom-left, 1 bottom-right, 2 top-left, 3 top-right).
#include <cstring>

#include "core/file_access.h"
#include "core/status.h"
#include "formats/byte_io.h"
#include "formats/loader.h"
#include "formats/tga.h"
#include "platform/dos.h"
#include "platform/far_heap.h"

namespace {

// Image types of the header's byte 2.
constexpr uint8_t kTypeColourMapped = 1;
constexpr uint8_t kTypeTrueColour = 2;
constexpr uint8_t kTypeGrey = 3;
constexpr uint8_t kTypeRunLength = 8;  // added to the three kinds above

struct TgaHeader {
  uint8_t IdLength;
  uint8_t ColourMapType;
  uint8_t ImageType;
  uint16_t FirstEntry;
  uint16_t MapLength;
  uint8_t EntrySize;
  int16_t XOrigin;
  int16_t YOrigin;
  uint16_t Width;
  uint16_t Height;
  uint8_t PixelDepth;
  uint8_t Descriptor;
};

TgaHeader ParseHeader(const uint8_t* bytes) {
  ByteReader r{bytes, kTgaHeaderBytes};
  TgaHeader h;
  h.IdLength = r.U8(0);
  h.ColourMapType = r.U8(1);
  h.ImageType = r.U8(2);
  h.FirstEntry = r.U16(3);
  h.MapLength = r.U16(5);
  h.EntrySize = r.U8(7);
  h.XOrigin = static_cast<int16_t>(r.U16(8));
  h.YOrigin = static_cast<int16_t>(r.U16(10));
  h.Width = r.U16(12);
  h.Height = r.U16(14);
  h.PixelDepth = r.U8(16);
  h.Descriptor = r.U8(17);
  return h;
}

// State block of a file-backed BitMap.
struct TgaRowSource {
  uint16_t RunLength;
  uint32_t FirstPixel;
};

// The packet decoder of types 9, 10 and 11 (one library-wide instance).
struct PacketDecoder {
  int16_t file = -1;
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  uint32_t fill = 0;
  uint32_t position = 0;
  uint16_t pixelBytes = 0;
  uint16_t count = 0;  // pixels left in the current packet
  bool run = false;
  uint8_t value[4] = {};
  bool ended = false;  // the file has no more bytes
};

PacketDecoder decoder;

// The input buffer: as large as the read-ahead buffer, so that a file is read in the same few
// large blocks whether its pixels are run-length encoded or not; halved while it cannot be had.
constexpr uint32_t kDecoderBytes = kReadAheadBytes;
constexpr uint32_t kDecoderMinimum = 128;

bool StartDecoder(int16_t file, uint16_t pixelBytes) {
  uint32_t size = kDecoderBytes;
  decoder.buffer = nullptr;
  while (size >= kDecoderMinimum) {
    decoder.buffer = static_cast<uint8_t*>(FarAlloc(size));
    if (decoder.buffer != nullptr) break;
    size /= 2;
  }
  if (decoder.buffer == nullptr) return false;
  decoder.file = file;
  decoder.size = size;
  decoder.fill = 0;
  decoder.position = 0;
  decoder.pixelBytes = pixelBytes;
  decoder.count = 0;
  decoder.run = false;
  decoder.ended = false;
  return true;
}

void StopDecoder() {
  FarFree(decoder.buffer);
  decoder.buffer = nullptr;
  decoder.size = 0;
}

// True when unread input is buffered, refilling the buffer with one read when it is empty.
bool HaveInput() {
  if (decoder.position < decoder.fill) return true;
  if (decoder.ended) return false;
  decoder.fill = ReadFileAll(decoder.file, decoder.buffer, decoder.size);
  decoder.position = 0;
  if (decoder.fill == 0) decoder.ended = true;
  return decoder.fill != 0;
}

// True when the pixel data has ended: nothing is buffered, the file has no more bytes and no run
// packet is still repeating its value.
bool DecoderExhausted() {
  return decoder.ended && decoder.position >= decoder.fill && (decoder.count == 0 || !decoder.run);
}

// The next byte of the pixel data, or -1 when the file has ended.
int NextByte() {
  if (!HaveInput()) return -1;
  return decoder.buffer[decoder.position++];
}

// Writes the run value `count` times (fixed-size stores for each pixel size).
void FillRun(uint8_t* out, uint32_t count, uint16_t pixelBytes, const uint8_t* value) {
  switch (pixelBytes) {
    case 1:
      std::memset(out, value[0], count);
      break;
    case 2:
      for (uint32_t i = 0; i < count; ++i, out += 2)
        std::memcpy(out, value, 2);
      break;
    case 3:
      for (uint32_t i = 0; i < count; ++i, out += 3)
        std::memcpy(out, value, 3);
      break;
    default:
      for (uint32_t i = 0; i < count; ++i, out += 4)
        std::memcpy(out, value, 4);
      break;
  }
}

// Decodes `pixels` pixels into `row`; packets carry over from row to row. When the data ends
// early the rest of the row is cleared. Returns the pixels decoded from the file.
uint32_t DecodePixels(uint8_t* row, uint32_t pixels) {
  const uint16_t pb = decoder.pixelBytes;
  uint32_t done = 0;
  while (done < pixels) {
    if (decoder.count == 0) {
      int header = NextByte();
      if (header < 0) break;
      decoder.run = (header & 0x80) != 0;
      decoder.count = static_cast<uint16_t>((header & 0x7F) + 1);
      if (decoder.run) {
        for (uint16_t b = 0; b < pb; ++b) {
          int v = NextByte();
          if (v < 0) {
            decoder.count = 0;
            break;
          }
          decoder.value[b] = static_cast<uint8_t>(v);
        }
        if (decoder.count == 0) break;
      }
    }
    uint32_t k = decoder.count < pixels - done ? decoder.count : pixels - done;
    uint8_t* out = row + done * pb;
    if (decoder.run) {
      FillRun(out, k, pb, decoder.value);
    } else {
      uint32_t bytes = k * pb;
      uint32_t copied = 0;
      while (copied < bytes) {
        if (!HaveInput()) break;
        uint32_t available = decoder.fill - decoder.position;
        uint32_t take = available < bytes - copied ? available : bytes - copied;
        std::memcpy(out + copied, decoder.buffer + decoder.position, take);
        decoder.position += take;
        copied += take;
      }
      if (copied < bytes) {
        done += copied / pb;
        decoder.count = 0;
        break;
      }
    }
    decoder.count = static_cast<uint16_t>(decoder.count - k);
    done += k;
  }
  if (done < pixels) std::memset(row + done * pb, 0, (pixels - done) * pb);
  return done;
}

// Colour map entries of 15 or 16 bits: a little-endian word, bits 14..10 red, 9..5 green, 4..0
// blue; each 5-bit component is widened to 8 bits (c << 3 | c >> 2).
uint8_t Widen5(uint32_t c) {
  return static_cast<uint8_t>(c << 3 | c >> 2);
}

void DecodeMapEntry(const uint8_t* entry, uint16_t entryBytes, uint8_t* rgb) {
  if (entryBytes >= 3) {
    rgb[0] = entry[2];
    rgb[1] = entry[1];
    rgb[2] = entry[0];
  } else if (entryBytes == 2) {
    uint32_t word = static_cast<uint32_t>(entry[0] | entry[1] << 8);
    rgb[0] = Widen5(word >> 10 & 0x1F);
    rgb[1] = Widen5(word >> 5 & 0x1F);
    rgb[2] = Widen5(word & 0x1F);
  } else {
    // Entries of 8 bits or fewer: a grey level.
    rgb[0] = rgb[1] = rgb[2] = entry[0];
  }
}

// Reads the colour map into `palette`; entries land at first entry index onwards.
int16_t ReadColourMap(int16_t file, const TgaHeader& h, uint16_t entryBytes, uint8_t* palette) {
  uint32_t mapBytes = static_cast<uint32_t>(h.MapLength) * entryBytes;
  auto* map = static_cast<uint8_t*>(FarAlloc(mapBytes));
  if (map == nullptr) return ERR_NO_MEMORY;
  if (ReadFileAll(file, map, mapBytes) != mapBytes) {
    FarFree(map);
    return ERR_READ;
  }
  for (uint32_t k = 0; k < h.MapLength; ++k) {
    DecodeMapEntry(map + k * entryBytes, entryBytes, palette + 3 * (h.FirstEntry + k));
  }
  FarFree(map);
  return SUCCESS;
}

// The BitMap depth of a file's pixel depth: 15-bit pixels have the 16-bit layout.
int16_t BitMapDepth(const TgaHeader& h) {
  return h.PixelDepth == 15 ? int16_t{16} : static_cast<int16_t>(h.PixelDepth);
}

// Depths the loader supports per kind: colour-mapped and grey 8; true colour 8, 15, 16, 24, 32.
bool DepthSupported(const TgaHeader& h) {
  uint8_t kind = h.ImageType & 7;
  if (kind == kTypeTrueColour) {
    return h.PixelDepth == 8 || h.PixelDepth == 15 || h.PixelDepth == 16 || h.PixelDepth == 24 ||
           h.PixelDepth == 32;
  }
  // Colour-mapped (the validity test has asked for 8 bits already) and grey.
  return kind == kTypeColourMapped || h.PixelDepth == 8;
}

struct Load {
  int16_t file = -1;
  BitMap* bitMap = nullptr;
  int16_t destinations = 0;
  uint8_t* rowBuffer = nullptr;
  bool decoderStarted = false;
  bool readAheadStarted = false;
};

int16_t Finish(Load& load, int16_t status, bool freeStorage) {
  if (load.decoderStarted) StopDecoder();
  if (load.readAheadStarted) StopReadAhead();
  FarFree(load.rowBuffer);
  if (load.file >= 0) DosClose(load.file);
  if (freeStorage && BitMapHasStorage(load.bitMap)) FreeBitMap(load.bitMap);
  return status;
}

int16_t ReadRows(Load& load, const TgaHeader& h, bool runLength, uint16_t pixelBytes) {
  BitMap* bitMap = load.bitMap;
  const uint32_t fileRowBytes = static_cast<uint32_t>(h.Width) * pixelBytes;
  const bool direct = LoadsDirectly(bitMap, load.destinations);
  for (int32_t j = 0; j < h.Height; ++j) {
    uint8_t* row = load.rowBuffer;
    if (direct) {
      row = GetBitMapRowAddress(bitMap, static_cast<int16_t>(j), 0);
      if (row == nullptr) return 0;
      std::memset(row + fileRowBytes, 0, bitMap->BytesPerLine - fileRowBytes);
    }
    bool ended = false;
    if (runLength) {
      if (DecodePixels(row, h.Width) < static_cast<uint32_t>(h.Width)) NoteFilledRows(1);
      ended = DecoderExhausted();
    } else {
      uint32_t got = ReadAhead(load.file, row, static_cast<uint16_t>(fileRowBytes));
      if (got < fileRowBytes) {
        std::memset(row + got, 0, fileRowBytes - got);
        NoteFilledRows(1);
      }
      ended = got < fileRowBytes;
    }
    int16_t status =
        DeliverLoadedRow(bitMap, load.destinations, row, static_cast<int16_t>(j), direct);
    if (status != SUCCESS) return status;
    if (ended && LoadMayStopAtDataEnd(bitMap, load.destinations)) {
      NoteFilledRows(h.Height - 1 - j);  // the rest stays as the fresh storage reads: zeros
      return SUCCESS;
    }
  }
  return SUCCESS;
}

}  // namespace

bool TgaHeaderValid(const uint8_t header[kTgaHeaderBytes]) {
  uint8_t mapType = header[1];
  uint8_t type = header[2];
  if (mapType > 1) return false;
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return false;
  if ((type == 1 || type == 9) && (mapType != 1 || header[16] != 8)) return false;
  return true;
}

uint16_t ReadTgaFileRows(int16_t file, uint32_t offset, uint8_t* buffer, uint16_t count,
                         void* state) {
  const auto* source = static_cast<const TgaRowSource*>(state);
  if (source->RunLength != 0) return 0;
  return ReadPlainRows(file, source->FirstPixel, offset, buffer, count);
}

int16_t LoadTga(const char* fileName, BitMap* bitMap, int16_t destinations, uint16_t storageOptions,
                int16_t x, int16_t y) {
  int16_t status = CheckLoadDestinations(destinations);
  if (status != SUCCESS) return status;
  ValidateBitMap(bitMap);
  if (fileName == nullptr) return ERR_NULL_NAME;
  Load load;
  load.bitMap = bitMap;
  load.destinations = destinations;
  load.file = OpenFile(fileName, OPEN_READ_BINARY, OPEN_MODE_READ);
  if (load.file < 0) return ERR_OPEN;

  uint8_t headerBytes[kTgaHeaderBytes];
  if (ReadFileBytes(load.file, headerBytes, kTgaHeaderBytes) != kTgaHeaderBytes) {
    return Finish(load, ERR_READ, false);
  }
  if (!TgaHeaderValid(headerBytes)) return Finish(load, ERR_FORMAT, false);
  TgaHeader h = ParseHeader(headerBytes);
  if (!DepthSupported(h)) return Finish(load, ERR_VARIANT, false);
  const int16_t depth = BitMapDepth(h);
  status = CheckLoadGeometry(h.Width, h.Height, depth);
  if (status != SUCCESS) return Finish(load, status, false);

  // The image ID: read and discarded.
  uint8_t scratch[256];
  if (h.IdLength != 0 && ReadFileBytes(load.file, scratch, h.IdLength) != h.IdLength) {
    return Finish(load, ERR_READ, false);
  }

  const uint16_t entryBytes = static_cast<uint16_t>((h.EntrySize + 7) / 8);
  const uint32_t mapBytes = static_cast<uint32_t>(h.MapLength) * entryBytes;
  const bool mapUsed = h.ColourMapType == 1 && h.MapLength != 0 && h.PixelDepth <= 8;
  uint8_t palette[768] = {};
  uint16_t colourCount = h.MapLength;
  if (mapUsed) {
    // The map's entries are palette indices first entry .. first entry + length - 1.
    if (entryBytes == 0 || entryBytes > 4 || h.FirstEntry + uint32_t{h.MapLength} > 256) {
      return Finish(load, ERR_VARIANT, false);
    }
    status = ReadColourMap(load.file, h, entryBytes, palette);
    if (status != SUCCESS) return Finish(load, status, false);
    colourCount = static_cast<uint16_t>(h.FirstEntry + h.MapLength);
  }
  const uint8_t kind = h.ImageType & 7;
  const uint16_t pixelBytes = static_cast<uint16_t>((h.PixelDepth + 7) / 8);
  if (kind == kTypeGrey || (kind == kTypeTrueColour && pixelBytes <= 1)) {
    for (int i = 0; i < 256; ++i)
      std::memset(palette + 3 * i, i, 3);
    colourCount = 256;
  }
  const bool runLength = (h.ImageType & kTypeRunLength) != 0;

  const int32_t firstPixel = kTgaHeaderBytes + h.IdLength + static_cast<int32_t>(mapBytes);
  if (DosSeek(load.file, firstPixel, DOS_SEEK_SET) != firstPixel) {
    return Finish(load, ERR_SEEK, false);
  }

  // Run-length packets run on across rows: such a file cannot be read row by row from itself.
  if (runLength && (storageOptions & MEM_KEEP_IN_FILE) != 0 &&
      (destinations & LOAD_TO_BITMAP) != 0) {
    return Finish(load, ERR_SOURCE, false);
  }

  LoadImageInfo info{};
  info.Width = static_cast<int16_t>(h.Width);
  info.Height = static_cast<int16_t>(h.Height);
  info.BitsPerPixel = depth;
  info.ColorCount = colourCount;
  info.Palette = palette;
  info.Orientation = static_cast<uint8_t>(h.Descriptor >> 4 & 3);
  info.BgrOrder = mapUsed ? 0 : 1;
  info.FileFormat = FILE_FORMAT_TGA;
  info.HasFilePosition = 1;
  info.FileX = h.XOrigin;
  info.FileY = h.YOrigin;
  status = PrepareLoadBitMap(bitMap, info, load.file, fileName, destinations, storageOptions, x, y);
  if (status != SUCCESS) return Finish(load, status, false);

  const bool toBitMap = (destinations & LOAD_TO_BITMAP) != 0;
  if ((bitMap->Flags & BITMAP_FILE_BACKED) != 0) {
    TgaRowSource source{static_cast<uint16_t>(runLength ? 1 : 0),
                        static_cast<uint32_t>(firstPixel)};
    uint32_t fileRowBytes = static_cast<uint32_t>(h.Width) * pixelBytes;
    return InstallRowSource(bitMap, load.file, ReadTgaFileRows, CloseRowsFile, &source,
                            sizeof source, static_cast<uint16_t>(fileRowBytes));
  }
  ClearRowSource(bitMap);

  if (!LoadsDirectly(bitMap, destinations)) {
    load.rowBuffer = static_cast<uint8_t*>(FarCalloc((static_cast<uint32_t>(h.Width) + 3) * 4));
    if (load.rowBuffer == nullptr) return Finish(load, ERR_NO_MEMORY, true);
  }
  if (runLength) {
    if (!StartDecoder(load.file, pixelBytes)) return Finish(load, 0, toBitMap);
    load.decoderStarted = true;
  } else {
    StartReadAhead();
    load.readAheadStarted = true;
  }
  status = ReadRows(load, h, runLength, pixelBytes);
  return Finish(load, status, status != SUCCESS && toBitMap);
}

int16_t OpenTgaSource(const char* fileName, int16_t* width, int16_t* height,
                      uint16_t storageOptions, int16_t mode, int16_t* grey) {
  BitMap* source = BeginCompressionSource();
  int16_t status = LoadTga(fileName, source, LOAD_TO_BITMAP, storageOptions, 0, 0);
  // A run-length file cannot stay in the file: it is decoded into storage of its own.
  if (status == ERR_SOURCE) status = LoadTga(fileName, source, LOAD_TO_BITMAP, MEM_ANY, 0, 0);
  if (status != SUCCESS) return 0;
  if (mode != 2) source->Orientation = source->Orientation == 2 ? 0 : 2;
  return FinishCompressionSource(width, height, grey);
}
