// TIFF header and first image file directory (IFD).
//
// An IFD entry is 12 bytes: tag, type, count, and a 4-byte field that holds the values
// themselves when count × type size fits in 4 bytes (left-justified in the file's byte order),
// else the offset of the values. Only SHORT (3) and LONG (4) entries carry what this reader
// needs; entries of other types are ignored. Every offset and count is checked against the file
// length before it is used or allocated for.
#include <cstring>

#include "core/file_access.h"
#include "core/status.h"
#include "formats/tiff.h"
#include "platform/far_heap.h"

namespace {

constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint32_t kEntryBytes = 12;
constexpr uint32_t kEntriesPerRead = 32;

enum Tag : uint16_t {
  kImageWidth = 256,
  kImageLength = 257,
  kBitsPerSample = 258,
  kCompression = 259,
  kPhotometric = 262,
  kStripOffsets = 273,
  kOrientation = 274,
  kSamplesPerPixel = 277,
  kRowsPerStrip = 278,
  kStripByteCounts = 279,
  kPlanarConfiguration = 284,
  kPredictor = 317,
  kColourMap = 320,
  kTileWidth = 322,
  kTileLength = 323,
  kTileOffsets = 324,
  kTileByteCounts = 325,
};

uint16_t Get16(const uint8_t* p, bool bigEndian) {
  return bigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1])
                   : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t Get32(const uint8_t* p, bool bigEndian) {
  return bigEndian ? (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3])
                   : (uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
}

bool SeekTo(int16_t file, uint32_t offset) {
  if (offset > 0x7FFFFFFF) return false;
  return DosSeek(file, static_cast<int32_t>(offset), DOS_SEEK_SET) == static_cast<int32_t>(offset);
}

// Reads `count` bytes at `offset`, all of them inside the file.
bool ReadAt(int16_t file, const TiffHeader& header, uint32_t offset, uint8_t* buffer,
            uint32_t count) {
  if (offset > header.FileLength || count > header.FileLength - offset) return false;
  if (!SeekTo(file, offset)) return false;
  while (count > 0) {
    uint16_t piece = static_cast<uint16_t>(count > 32768 ? 32768 : count);
    if (ReadFileBytes(file, buffer, piece) != piece) return false;
    buffer += piece;
    count -= piece;
  }
  return true;
}

struct Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  const uint8_t* field;  // the 4 value bytes
};

uint32_t TypeBytes(uint16_t type) {
  return type == kTypeShort ? 2 : 4;
}

// The first value of a SHORT or LONG entry (the field itself, or the first at its offset).
bool FirstValue(int16_t file, const TiffHeader& header, const Entry& entry, uint32_t* value) {
  bool big = header.BigEndian != 0;
  if (entry.count == 0) return false;
  if (entry.count <= 4 / TypeBytes(entry.type)) {
    *value = entry.type == kTypeShort ? Get16(entry.field, big) : Get32(entry.field, big);
    return true;
  }
  uint8_t bytes[4];
  if (!ReadAt(file, header, Get32(entry.field, big), bytes, TypeBytes(entry.type))) return false;
  *value = entry.type == kTypeShort ? Get16(bytes, big) : Get32(bytes, big);
  return true;
}

// A table of count + 1 32-bit values ending with 0, read from a SHORT or LONG entry.
uint32_t* ReadTable(int16_t file, const TiffHeader& header, const Entry& entry) {
  bool big = header.BigEndian != 0;
  uint32_t size = TypeBytes(entry.type);
  // Every value must lie in the file, which also keeps the sizes below far from overflowing.
  if (entry.count == 0 || entry.count > header.FileLength / size + 1) return nullptr;
  uint64_t tableBytes = (uint64_t{entry.count} + 1) * 4;
  if (tableBytes > 0xFFFFFFFF) return nullptr;
  auto* table = static_cast<uint32_t*>(FarAlloc(static_cast<uint32_t>(tableBytes)));
  if (table == nullptr) return nullptr;
  auto* raw = reinterpret_cast<uint8_t*>(table);
  uint32_t rawBytes = entry.count * size;
  if (entry.count <= 4 / size) {
    std::memcpy(raw, entry.field, rawBytes);
  } else if (!ReadAt(file, header, Get32(entry.field, big), raw, rawBytes)) {
    FarFree(table);
    return nullptr;
  }
  // Widen in place from the last value down, so that no raw value is overwritten unread.
  for (uint32_t i = entry.count; i-- > 0;) {
    uint8_t value[4];
    std::memcpy(value, raw + i * size, size);
    table[i] = size == 2 ? Get16(value, big) : Get32(value, big);
  }
  table[entry.count] = 0;
  return table;
}

uint8_t MapOrientation(uint32_t value) {
  switch (value) {
    case 3:
    case 4:
    case 7:
    case 8:
      return 0;  // bottom row first
    default:
      return 2;  // 1, 2, 5, 6 and anything unknown: top row first
  }
}

void SetDefaults(TiffDirectory* d) {
  std::memset(d, 0, sizeof(*d));
  d->Width = 640;
  d->Height = 350;
  d->BitsPerSample = 8;
  d->SamplesPerPixel = 1;
  d->Compression = TIFF_COMPRESSION_NONE;
  d->Photometric = TIFF_NO_PHOTOMETRIC;
  d->Orientation = 2;
  d->RowsPerStrip = 65535;
  d->Predictor = 1;
  d->PlanarConfiguration = 1;
}

// Handles one entry; false when a table it needs cannot be read.
bool HandleEntry(int16_t file, const TiffHeader& header, const Entry& entry, TiffDirectory* d) {
  if (entry.type != kTypeShort && entry.type != kTypeLong) return true;
  uint32_t value = 0;
  switch (entry.tag) {
    case kStripOffsets:
    case kStripByteCounts: {
      uint32_t* table = ReadTable(file, header, entry);
      if (table == nullptr) return false;
      if (entry.tag == kStripOffsets) {
        FarFree(d->StripOffsets);
        d->StripOffsets = table;
        d->StripCount = entry.count;
      } else {
        FarFree(d->StripByteCounts);
        d->StripByteCounts = table;
        d->ByteCountCount = entry.count;
      }
      return true;
    }
    case kColourMap:
      d->ColourMapOffset = Get32(entry.field, header.BigEndian != 0);
      d->ColourMapCount = entry.type == kTypeShort ? entry.count : 0;
      d->ColourCount = static_cast<uint16_t>(entry.count / 3 > 0xFFFF ? 0xFFFF : entry.count / 3);
      if (entry.type != kTypeShort) d->ColourCount = 0;
      return true;
    default:
      break;
  }
  if (!FirstValue(file, header, entry, &value)) return true;  // an empty entry says nothing
  switch (entry.tag) {
    case kImageWidth:
      d->Width = value;
      break;
    case kImageLength:
      d->Height = value;
      break;
    case kBitsPerSample:
      d->BitsPerSample = static_cast<uint16_t>(value);
      d->SamplesPerPixel = static_cast<uint16_t>(entry.count > 0xFFFF ? 0xFFFF : entry.count);
      break;
    case kSamplesPerPixel:
      d->SamplesPerPixel = static_cast<uint16_t>(value);
      break;
    case kCompression:
      d->Compression = static_cast<uint16_t>(value);
      break;
    case kPhotometric:
      d->Photometric = static_cast<uint16_t>(value);
      break;
    case kOrientation:
      d->Orientation = MapOrientation(value);
      break;
    case kRowsPerStrip:
      d->RowsPerStrip = value;
      break;
    case kPlanarConfiguration:
      d->PlanarConfiguration = static_cast<uint16_t>(value);
      break;
    case kPredictor:
      d->Predictor = static_cast<uint16_t>(value);
      break;
    case kTileWidth:
    case kTileLength:
    case kTileOffsets:
    case kTileByteCounts:
      d->Tiled = 1;
      break;
    default:
      break;
  }
  return true;
}

// The size of the whole image, the byte count of a file that gives none.
uint32_t ImageBytes(const TiffDirectory* d) {
  uint64_t pixels = uint64_t{d->Width} * d->Height;
  uint64_t bytes;
  switch (d->BitsPerPixel) {
    case 24:
      bytes = pixels * 3;
      break;
    case 4:
      bytes = (pixels + 1) / 2;
      break;
    case 1:
      bytes = (pixels + 7) / 8;
      break;
    default:
      bytes = pixels;
      break;
  }
  return bytes > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(bytes);
}

}  // namespace

uint32_t TiffRowBytes(uint32_t width, uint16_t bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1:
      return (width + 7) / 8;
    case 4:
      return (width + 1) / 2;
    case 8:
      return width;
    case 24:
      return width * 3;
    default:
      return 0;
  }
}

int16_t ReadTiffHeader(int16_t file, TiffHeader* header) {
  int32_t length = DosFileLength(file);
  if (length < 8 || !SeekTo(file, 0)) return 0;
  uint8_t bytes[8];
  if (ReadFileBytes(file, bytes, 8) != 8) return 0;
  if (bytes[0] == 'M' && bytes[1] == 'M') {
    header->BigEndian = 1;
  } else if (bytes[0] == 'I' && bytes[1] == 'I') {
    header->BigEndian = 0;
  } else {
    return 0;
  }
  if (Get16(bytes + 2, header->BigEndian != 0) != 42) return 0;
  header->FirstIfd = Get32(bytes + 4, header->BigEndian != 0);
  header->FileLength = static_cast<uint32_t>(length);
  return 1;
}

int16_t ReadTiffDirectory(int16_t file, const TiffHeader* header, TiffDirectory* directory) {
  SetDefaults(directory);
  bool big = header->BigEndian != 0;
  uint8_t countBytes[2];
  if (!ReadAt(file, *header, header->FirstIfd, countBytes, 2)) return 0;
  uint32_t entries = Get16(countBytes, big);
  uint32_t position = header->FirstIfd + 2;
  uint8_t buffer[kEntriesPerRead * kEntryBytes];
  bool ok = true;
  for (uint32_t first = 0; first < entries && ok; first += kEntriesPerRead) {
    uint32_t n = entries - first < kEntriesPerRead ? entries - first : kEntriesPerRead;
    if (!ReadAt(file, *header, position + first * kEntryBytes, buffer, n * kEntryBytes)) {
      ok = false;
      break;
    }
    for (uint32_t i = 0; i < n && ok; ++i) {
      const uint8_t* p = buffer + i * kEntryBytes;
      Entry entry{Get16(p, big), Get16(p + 2, big), Get32(p + 4, big), p + 8};
      ok = HandleEntry(file, *header, entry, directory);
    }
  }
  if (ok) {
    directory->BitsPerPixel =
        static_cast<uint16_t>(uint32_t{directory->BitsPerSample} * directory->SamplesPerPixel);
    if (directory->StripByteCounts == nullptr) {
      directory->StripByteCounts = static_cast<uint32_t*>(FarAlloc(2 * 4));
      if (directory->StripByteCounts == nullptr) {
        ok = false;
      } else {
        directory->StripByteCounts[0] = ImageBytes(directory);
        directory->StripByteCounts[1] = 0;
        directory->ByteCountCount = 1;
      }
    }
  }
  if (!ok) {
    FreeTiffDirectory(directory);
    return 0;
  }
  return 1;
}

void FreeTiffDirectory(TiffDirectory* directory) {
  FarFree(directory->StripOffsets);
  FarFree(directory->StripByteCounts);
  directory->StripOffsets = nullptr;
  directory->StripByteCounts = nullptr;
  directory->StripCount = 0;
  directory->ByteCountCount = 0;
}
