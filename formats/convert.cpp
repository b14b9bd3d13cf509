// File conversion between the formats the library reads and writes.
#include "formats/convert.h"

#include "core/bitmap.h"
#include "core/status.h"
#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/loader.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "platform/dos.h"
#include "process/resize.h"

namespace {

// ConvertFile turns one image file into another by way of a BitMap in between. It picks a loader
// from the input format, loads the whole image, resizes it if asked, and hands it to the saver for
// the output format. Once loading has been attempted, each way out frees the BitMap.
constexpr int16_t kWindowsBmp = 1;
constexpr int16_t kOs2Bmp = 2;

LoaderFn LoaderFor(int16_t format) {
  switch (format) {
    case FILE_FORMAT_PCX:
      return LoadPcx;
    case FILE_FORMAT_GIF:
      return LoadGif;
    case FILE_FORMAT_TIFF:
      return LoadTif;
    case FILE_FORMAT_TGA:
      return LoadTga;
    case FILE_FORMAT_BMP:
      return LoadBmp;
    default:
      return nullptr;
  }
}

// OS/2 BMP is a format of its own only as a target. As an input format LoaderFor gives null for
// it; such files are loaded as FILE_FORMAT_BMP, since LoadBmp tells the header kinds apart.
bool KnownTarget(int16_t format) {
  switch (format) {
    case FILE_FORMAT_PCX:
    case FILE_FORMAT_GIF:
    case FILE_FORMAT_TIFF:
    case FILE_FORMAT_TGA:
    case FILE_FORMAT_BMP:
    case FILE_FORMAT_OS2_BMP:
      return true;
    default:
      return false;
  }
}

int16_t Save(int16_t format, const char* outPath, BitMap* bitMap, int16_t bitsPerPixel) {
  switch (format) {
    case FILE_FORMAT_PCX:
      return SavePcx(outPath, bitMap, bitsPerPixel);
    case FILE_FORMAT_GIF:
      return SaveGif(outPath, bitMap, bitsPerPixel);
    case FILE_FORMAT_TIFF:
      return SaveTif(outPath, bitMap, bitsPerPixel);
    case FILE_FORMAT_TGA:
      return SaveTga(outPath, bitMap, bitsPerPixel);
    case FILE_FORMAT_BMP:
      return SaveBmp(outPath, bitMap, bitsPerPixel, kWindowsBmp);
    // Only FILE_FORMAT_OS2_BMP arrives here, because ConvertFile calls KnownTarget first; a format
    // added there needs its own case.
    default:
      return SaveBmp(outPath, bitMap, bitsPerPixel, kOs2Bmp);
  }
}

}  // namespace

int16_t ConvertFile(const char* inPath, int16_t inFormat, const char* outPath, int16_t outFormat,
                    int16_t width, int16_t height, int16_t bitsPerPixel) {
  LoaderFn load = LoaderFor(inFormat);
  if (load == nullptr) return ERR_ARGUMENT;
  // Saving over the source would replace the file being converted: refused before it is read.
  if (inPath != nullptr && outPath != nullptr && DosSameFile(inPath, outPath)) return ERR_CREATE;
  BitMap bitMap{};
  int16_t status = load(inPath, &bitMap, LOAD_TO_BITMAP, MEM_ANY, 0, 0);
  if (status != SUCCESS) {
    FreeBitMap(&bitMap);
    return status;
  }
  // Both sizes must be nonzero for a resize: 100 by 0 keeps the loaded size.
  if (width != 0 && height != 0) ResizeBitMapInPlace(&bitMap, width, height);
  if (!KnownTarget(outFormat)) {
    FreeBitMap(&bitMap);
    return ERR_ARGUMENT;
  }
  status = Save(outFormat, outPath, &bitMap, bitsPerPixel);
  FreeBitMap(&bitMap);
  return status;
}
