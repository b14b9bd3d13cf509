// Identification of compressed files and compression sources from the first 1000 bytes.
//
// The tests run strongest signature first; TGA, which has no signature, comes last and is judged
// on the plausibility of its size and depth. A JTIF file is a little-endian TIFF whose directory
// (at offset 8, where this system writes it) holds Compression (259) = 6.
#include "codec/identify.h"

#include <cstring>

#include "core/file_access.h"
#include "core/status.h"
#include "formats/file_info.h"
#include "platform/dos.h"

namespace {

constexpr uint32_t kWindow = 1000;

IdentifiedFile lastFile{};

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// TIFF "II*": the entries from offset 10, at most 23, as far as the bytes hold them.
bool HasJpegCompression(const uint8_t* bytes, uint32_t count) {
  for (uint32_t i = 0; i < 23; ++i) {
    const uint32_t at = 10 + 12 * i;
    if (at + 12 > count) break;
    const uint8_t* entry = bytes + at;
    if (Le16(entry) != 259) continue;
    // A SHORT value sits in the low word with a high word of 0; a LONG 6 reads the same.
    if (Le16(entry + 8) == 6 && Le16(entry + 10) == 0) return true;
  }
  return false;
}

void RecordTgaHeader(const uint8_t* b, IdentifiedFile* r) {
  r->IdLength = b[0];
  r->ColorMapType = b[1];
  r->ImageType = b[2];
  r->ColorMapOrigin = Le16(b + 3);
  r->ColorMapLength = Le16(b + 5);
  r->ColorMapEntrySize = b[7];
  r->XOrigin = Le16(b + 8);
  r->YOrigin = Le16(b + 10);
  r->Width = Le16(b + 12);
  r->Height = Le16(b + 14);
  r->PixelDepth = b[16];
  r->Descriptor = b[17];
}

// The file-information query must accept the file too; it supplies the bits per pixel.
bool FileInfoAccepts(const char* path, IdentifiedFile* record) {
  FileInfo info{};
  if (GetFileInfo(path, &info) != SUCCESS) return false;
  record->BitsPerPixel = info.BitsPerPixel;
  return true;
}

}  // namespace

int16_t ClassifyCompressedPrefix(const uint8_t* b, uint32_t count, IdentifiedFile* r) {
  *r = IdentifiedFile{};
  if (count > kWindow) count = kWindow;
  int16_t result = ERR_UNRECOGNISED_FILE;
  if (count >= 4 && std::memcmp(b, "ORVA", 4) == 0) {
    result = IDENTIFIED_ORVA;
    if (count >= 7) {
      r->OrvaColorMapType = b[5];
      r->OrvaImageType = b[6];
    }
  } else if (count >= 3 && b[0] == 0x0A && (b[1] == 5 || b[1] == 3) && b[2] == 1) {
    result = IDENTIFIED_PCX;
  } else if (count >= 3 && std::memcmp(b, "GIF", 3) == 0) {
    result = IDENTIFIED_GIF;
  } else if (count >= 3 && std::memcmp(b, "II*", 3) == 0) {
    result = HasJpegCompression(b, count) ? IDENTIFIED_JTIF : IDENTIFIED_TIFF;
  } else if (count >= 4 && b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == '*') {
    result = IDENTIFIED_TIFF;
  } else if (count >= 2 && b[0] == 'B' && b[1] == 'M') {
    result = IDENTIFIED_BMP;
  } else {
    for (uint32_t p = 0; p + 2 < count && p <= 998; ++p) {
      if (b[p] == 0xFF && b[p + 1] == 0xD8 && b[p + 2] == 0xFF) {
        result = IDENTIFIED_JFIF;
        break;
      }
    }
    if (result == ERR_UNRECOGNISED_FILE && count >= 18 && Le16(b + 12) != 0 && Le16(b + 14) != 0 &&
        b[16] >= 8 && b[16] <= 32) {
      result = IDENTIFIED_TGA;
    }
  }
  if (result == IDENTIFIED_TGA) RecordTgaHeader(b, r);
  r->Result = result;
  return result;
}

int16_t IdentifyCompressedFile(const char* path) {
  lastFile = IdentifiedFile{};
  lastFile.Result = ERR_UNRECOGNISED_FILE;
  const int16_t file = OpenFile(path, OPEN_READ_BINARY, OPEN_MODE_READ);
  if (file < 0) return ERR_UNRECOGNISED_FILE;
  uint8_t bytes[kWindow];
  const uint16_t count = ReadFileBytes(file, bytes, kWindow);
  DosClose(file);
  IdentifiedFile record{};
  int16_t result = ClassifyCompressedPrefix(bytes, count, &record);
  const bool needsInfo = result == IDENTIFIED_PCX || result == IDENTIFIED_GIF ||
                         result == IDENTIFIED_TIFF || result == IDENTIFIED_BMP ||
                         result == IDENTIFIED_JFIF;
  if (needsInfo && !FileInfoAccepts(path, &record)) result = ERR_UNRECOGNISED_FILE;
  record.Result = result;
  lastFile = record;
  return result;
}

const IdentifiedFile* LastIdentifiedFile() {
  return &lastFile;
}
