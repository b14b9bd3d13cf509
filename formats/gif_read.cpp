// GIF loading: the first image of a GIF87a or GIF89a file, and the compression source opener.
//
// File structure (GIF89a sections 17 to 23): a 6-byte signature and version, the logical screen
// descriptor (width, height, packed fields, background colour index, pixel aspect ratio), an
// optional global colour table, any number of extension blocks ("!" label and data sub-blocks),
// the image separator ",", the image descriptor (left, top, width, height, packed fields), an
// optional local colour table, the LZW minimum code size and the image data sub-blocks.
//
// Every image is held as 8 bits per pixel, one palette index per byte, whatever the colour table
// size: the decoder produces one byte per pixel, and the table size code of the screen says
// little about the pixel values (a local table may be larger than the global one).
// NOTE: files without any colour table get a grey ramp over the 2^m values of the LZW minimum
// code size m, GIF89a leaving the colours of such files to the decoder.
#include <cstring>

#include "core/file_access.h"
#include "core/status.h"
#include "formats/gif.h"
#include "formats/loader.h"
#include "platform/far_heap.h"

namespace {

constexpr uint8_t kExtensionIntroducer = '!';
constexpr uint8_t kImageSeparator = ',';
constexpr uint8_t kTableFlag = 0x80;
constexpr uint8_t kInterlacedFlag = 0x40;

uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool ReadExactly(int16_t file, uint8_t* buffer, uint16_t count) {
  return ReadAhead(file, buffer, count) == count;
}

// Skips the data sub-blocks of an extension up to the terminator; false when the file ends.
bool SkipSubBlocks(int16_t file) {
  uint8_t block[255];
  for (;;) {
    int16_t size = ReadAheadByte(file);
    if (size < 0) return false;
    if (size == 0) return true;
    if (!ReadExactly(file, block, static_cast<uint16_t>(size))) return false;
  }
}

// What the header, the tables and the image descriptor tell.
struct GifImage {
  uint8_t palette[768];
  bool hasTable = false;
  uint16_t colourCount = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  bool interlaced = false;
  uint8_t minimumCodeSize = 0;
  bool greyRamp = false;  // no colour table: the identity ramp of 256 grey levels
};

uint16_t TableEntries(uint8_t flags) {
  return static_cast<uint16_t>(2u << (flags & 7));
}

bool ReadColourTable(int16_t file, uint8_t flags, GifImage* image) {
  uint16_t entries = TableEntries(flags);
  if (!ReadExactly(file, image->palette, static_cast<uint16_t>(entries * 3))) return false;
  image->hasTable = true;
  image->colourCount = entries;
  return true;
}

// Reads everything up to the LZW minimum code size. Returns 1 or the load's failure status.
int16_t ReadGifHeaders(int16_t file, GifImage* image) {
  uint8_t screen[13];
  if (!ReadExactly(file, screen, sizeof(screen))) return ERR_FORMAT;
  if (std::memcmp(screen, "GIF", 3) != 0) return ERR_FORMAT;
  std::memset(image->palette, 0, sizeof(image->palette));
  if ((screen[10] & kTableFlag) != 0 && !ReadColourTable(file, screen[10], image)) return ERR_READ;
  int16_t next = ReadAheadByte(file);
  while (next == kExtensionIntroducer) {
    if (ReadAheadByte(file) < 0 || !SkipSubBlocks(file)) return ERR_READ;
    next = ReadAheadByte(file);
  }
  if (next != kImageSeparator) return ERR_READ;
  uint8_t descriptor[9];
  if (!ReadExactly(file, descriptor, sizeof(descriptor))) return ERR_READ;
  image->width = Get16(descriptor + 4);
  image->height = Get16(descriptor + 6);
  image->interlaced = (descriptor[8] & kInterlacedFlag) != 0;
  if ((descriptor[8] & kTableFlag) != 0 && !ReadColourTable(file, descriptor[8], image)) {
    return ERR_READ;
  }
  int16_t codeSize = ReadAheadByte(file);
  if (codeSize < 0) return ERR_READ;
  image->minimumCodeSize = static_cast<uint8_t>(codeSize);
  if (!image->hasTable) {
    int bits = codeSize >= 1 && codeSize <= 8 ? codeSize : 8;
    int entries = 1 << bits;
    for (int i = 0; i < entries; ++i) {
      auto level = static_cast<uint8_t>(i * 255 / (entries - 1));
      std::memset(image->palette + 3 * i, level, 3);
    }
    image->colourCount = static_cast<uint16_t>(entries);
    image->greyRamp = entries == 256;
  }
  return SUCCESS;
}

// The file rows in the order the image data holds them: top to bottom, or the four interlace
// passes (every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1).
struct RowOrder {
  bool interlaced;
  int32_t height;
  int pass = 0;
  int32_t y = 0;
  bool Next() {
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    if (!interlaced) return ++y < height;
    y += kStep[pass];
    while (y >= height) {
      if (++pass == 4) return false;
      y = kStart[pass];
    }
    return true;
  }
};

struct GifBuffers {
  uint8_t* row = nullptr;
  uint8_t* table = nullptr;
  uint8_t* stack = nullptr;
  ~GifBuffers() {
    FarFree(row);
    FarFree(table);
    FarFree(stack);
  }
};

// Decodes the image data into the BitMap, bottom row first in storage. When the data stops
// early, the rest of the image keeps the BitMap's previous content, or, in storage this load
// allocated, is set to 0 (new storage holds no defined pixels).
void DecodeRows(BitMap* bitMap, int16_t destinations, const GifImage& image, GifBuffers& buffers,
                bool direct, bool clearRest) {
  RowOrder order{image.interlaced, image.height};
  bool stopped = false;
  int32_t visited = 0;
  do {
    auto row = static_cast<int16_t>(image.height - 1 - order.y);
    uint8_t* target = direct ? GetBitMapRowAddress(bitMap, row, 0) : buffers.row;
    if (target == nullptr) return;
    ++visited;
    uint32_t decoded = 0;
    if (stopped) {
      NoteFilledRows(1);
      std::memset(target, 0, image.width);
    } else if (NextGifPixels(target, image.width, &decoded) != SUCCESS) {
      stopped = true;
      NoteFilledRows(1);
      if (!clearRest) {
        NoteFilledRows(image.height - visited);
        // Keep the pixels of the row decoded so far.
        if (!direct && decoded > 0 && (destinations & LOAD_TO_BITMAP) != 0) {
          PutBitMapRow(bitMap, target, row, static_cast<uint16_t>(decoded));
        }
        return;
      }
      std::memset(target + decoded, 0, image.width - decoded);
    }
    if (DeliverLoadedRow(bitMap, destinations, target, row, direct) < 0) return;
    if (stopped && LoadMayStopAtDataEnd(bitMap, destinations)) {
      NoteFilledRows(image.height - visited);
      return;
    }
  } while (order.Next());
}

int16_t LoadOpenGif(int16_t file, const char* fileName, BitMap* bitMap, int16_t destinations,
                    uint16_t storageOptions, int16_t x, int16_t y) {
  GifImage image;
  int16_t status = ReadGifHeaders(file, &image);
  if (status != SUCCESS) return status;
  status = CheckLoadGeometry(image.width, image.height, 8);
  if (status != SUCCESS) return status;
  // LZW data cannot be read row by row from the file: no file-backed GIF BitMap.
  if ((storageOptions & MEM_KEEP_IN_FILE) != 0 && (destinations & LOAD_TO_BITMAP) != 0) {
    return ERR_SOURCE;
  }
  LoadImageInfo info{};
  info.Width = static_cast<int16_t>(image.width);
  info.Height = static_cast<int16_t>(image.height);
  info.BitsPerPixel = 8;
  info.ColorCount = image.colourCount;
  info.Palette = image.palette;
  info.Orientation = 0;
  info.BgrOrder = 0;
  info.FileFormat = FILE_FORMAT_GIF;
  info.Grey = image.greyRamp ? 1 : 0;
  // Storage that this load does not allocate afresh keeps its rows where the data stops short.
  bool reused = BitMapHasStorage(bitMap) && (bitMap->Flags & BITMAP_FILE_BACKED) == 0 &&
                bitMap->Width == info.Width && bitMap->Height == info.Height &&
                bitMap->BitsPerPixel == 8;
  status = PrepareLoadBitMap(bitMap, info, file, fileName, destinations, storageOptions, x, y);
  if (status != SUCCESS) return status;
  ClearRowSource(bitMap);

  bool direct = LoadsDirectly(bitMap, destinations);
  GifBuffers buffers;
  if (!direct) buffers.row = static_cast<uint8_t*>(FarAlloc(uint32_t{image.width} * 4));
  buffers.table = static_cast<uint8_t*>(FarAlloc(kGifDecoderTableBytes));
  buffers.stack = static_cast<uint8_t*>(FarAlloc(kGifPixelStackBytes));
  if ((!direct && buffers.row == nullptr) || buffers.table == nullptr || buffers.stack == nullptr) {
    FreeBitMap(bitMap);
    return ERR_NO_MEMORY;
  }
  if (StartGifDecoder(file, image.minimumCodeSize, buffers.table, buffers.stack) != SUCCESS) {
    FreeBitMap(bitMap);
    return ERR_FORMAT;
  }
  DecodeRows(bitMap, destinations, image, buffers, direct, !reused);
  return SUCCESS;
}

}  // namespace

int16_t LoadGif(const char* fileName, BitMap* bitMap, int16_t destinations, uint16_t storageOptions,
                int16_t x, int16_t y) {
  int16_t status = CheckLoadDestinations(destinations);
  if (status != SUCCESS) return status;
  ValidateBitMap(bitMap);
  if (fileName == nullptr) return ERR_NULL_NAME;
  int16_t file = OpenFile(fileName, OPEN_READ_BINARY, OPEN_MODE_READ);
  if (file < 0) return ERR_OPEN;
  StartReadAhead();
  status = LoadOpenGif(file, fileName, bitMap, destinations, storageOptions, x, y);
  StopReadAhead();
  DosClose(file);
  return status;
}

int16_t OpenGifSource(const char* fileName, int16_t* width, int16_t* height,
                      uint16_t storageOptions, int16_t mode, int16_t* grey) {
  BitMap* source = BeginCompressionSource();
  int16_t status = LoadGif(fileName, source, LOAD_TO_BITMAP, storageOptions, 0, 0);
  // LZW data cannot stay in the file: it is decoded into storage of its own.
  if (status == ERR_SOURCE) status = LoadGif(fileName, source, LOAD_TO_BITMAP, MEM_ANY, 0, 0);
  if (status != SUCCESS) return 0;
  source->Orientation = mode != 0 ? 0 : 2;
  return FinishCompressionSource(width, height, grey);
}
