// GIF saving: a GIF87a file with a 256-entry global colour table and one non-interlaced image
// of one byte per pixel, LZW-coded with 8-bit minimum code size (codes of 9 to 12 bits).
#include <cstring>

#include "core/file_access.h"
#include "core/status.h"
#include "formats/gif.h"
#include "formats/loader.h"
#include "platform/far_heap.h"

namespace {

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

bool WriteAll(int16_t file, const uint8_t* bytes, uint16_t count) {
  return WriteFileBytes(file, bytes, count) == count;
}

// Signature, logical screen descriptor, global colour table, image separator, image descriptor
// and LZW minimum code size.
bool WriteHeaders(int16_t file, const BitMap* source) {
  uint8_t screen[13];
  std::memcpy(screen, "GIF87a", 6);
  Put16(screen + 6, static_cast<uint16_t>(source->Width));
  Put16(screen + 8, static_cast<uint16_t>(source->Height));
  // Global table present, colour resolution = source bits per pixel, table size code 7.
  int resolution =
      source->BitsPerPixel >= 1 && source->BitsPerPixel <= 8 ? source->BitsPerPixel : 8;
  screen[10] = static_cast<uint8_t>(0x80 + (resolution - 1) * 16 + 7);
  screen[11] = 0;  // background colour index
  screen[12] = 0;  // pixel aspect ratio
  if (!WriteAll(file, screen, sizeof(screen))) return false;
  if (!WriteAll(file, source->Palette, 768)) return false;
  uint8_t image[11];
  image[0] = ',';
  Put16(image + 1, 0);
  Put16(image + 3, 0);
  Put16(image + 5, static_cast<uint16_t>(source->Width));
  Put16(image + 7, static_cast<uint16_t>(source->Height));
  image[9] = 0;   // no local table, not interlaced
  image[10] = 8;  // LZW minimum code size
  return WriteAll(file, image, sizeof(image));
}

int16_t WriteImage(int16_t file, BitMap* source) {
  if (!WriteHeaders(file, source)) return ERR_WRITE;
  auto* hashTable = static_cast<int32_t*>(FarAlloc(kGifHashTableBytes));
  auto* codeTable = static_cast<uint16_t*>(FarAlloc(kGifCodeTableBytes));
  int16_t status = ERR_NO_MEMORY;
  if (hashTable != nullptr && codeTable != nullptr) {
    status = EncodeGifImage(9, file, source, hashTable, codeTable);
  }
  FarFree(hashTable);
  FarFree(codeTable);
  if (status != SUCCESS) return status;
  static const uint8_t kEnd[2] = {0, ';'};  // block terminator, trailer
  return WriteAll(file, kEnd, 2) ? SUCCESS : ERR_WRITE;
}

}  // namespace

int16_t SaveGif(const char* fileName, BitMap* bitMap, int16_t bitsPerPixel) {
  if (bitsPerPixel != 8) return ERR_ARGUMENT;
  if (fileName == nullptr) return ERR_NULL_NAME;
  int16_t file = OpenFile(fileName, OPEN_CREATE_BINARY, OPEN_MODE_READ_WRITE);
  if (file < 0) return ERR_CREATE;
  SaveSource save;
  int16_t status = OpenSaveSource(bitMap, true, &save);
  if (status == SUCCESS) {
    status = WriteImage(file, &save.Working);
    CloseSaveSource(&save);
  }
  DosClose(file);
  return status;
}
