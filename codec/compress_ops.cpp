// The public compress operations: a BitMap, or a TGA, PCX, GIF, TIFF or BMP file. Each records
// its options, identifies and opens its source, chooses the palette an ORVA file may store, and
// runs the compress driver.
#include <algorithm>
#include <cstring>

#include "codec/compress.h"
#include "codec/identify.h"
#include "core/file_access.h"
#include "core/status.h"
#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/loader.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "platform/dos.h"
#include "platform/far_heap.h"
#include "process/optimize_steps.h"

namespace {

constexpr uint16_t kOpenStorage = MEM_NOT_CONVENTIONAL;  // storage options 2
// OpenBitMapSource reacts to this value: mode 2 starts orientations 2 and 3 at the last row, while
// other modes start at row 0.
constexpr int16_t kOpenMode = 2;
constexpr int16_t kPaletteColours = 256;
constexpr uint32_t kHistogramBytes = HISTOGRAM_CELLS * sizeof(uint16_t);

// The 256 best colours of every row of `b` (more than 8 bits per pixel).
int16_t PaletteFromRows(BitMap* b, uint8_t* palette) {
  // One histogram gathers the counts of all rows, so it must start at zero and outlive the row
  // loop.
  auto* histogram = static_cast<uint16_t*>(FarCalloc(kHistogramBytes));
  if (histogram == nullptr) return ERR_NO_MEMORY;
  auto* row = static_cast<uint8_t*>(FarAlloc(static_cast<uint32_t>(b->BytesPerLine) + 4));
  if (row == nullptr) {
    FarFree(histogram);
    return ERR_NO_MEMORY;
  }
  int16_t status = 0;
  for (int16_t y = 0; y < b->Height; ++y) {
    // Rows are taken in storage order whatever the orientation, since counting does not depend on
    // order. A result of 0 becomes ERR_READ because 0 means success in this function.
    const int32_t got = GetBitMapRow(b, row, y, b->BytesPerLine);
    if (got <= 0) {
      status = got < 0 ? static_cast<int16_t>(got) : ERR_READ;
      break;
    }
    AccumulateHistogram(row, static_cast<uint16_t>(b->Width), b->BitsPerPixel, histogram,
                        b->BgrOrder);
  }
  // The caller's palette is written only after every row has been counted; on failure it keeps its
  // old contents.
  if (status == 0) {
    std::memset(palette, 0, 768);
    // The average number of pixels per palette entry: 640 x 480 gives 307200 / 256 = 1200, and an
    // image of fewer than 256 pixels gives 0. The casts keep the product in 32 bits.
    const uint32_t threshold =
        static_cast<uint32_t>(b->Width) * static_cast<uint32_t>(b->Height) / 256;
    ChoosePalette(threshold, histogram, HISTOGRAM_CELLS, palette, kPaletteColours);
  }
  FarFree(row);
  FarFree(histogram);
  return status;
}

// An 8-bit source's own palette, in the order of the colour index (ascending colour key).
void PaletteFromEntries(const BitMap* b, uint8_t* palette) {
  // Indexes are sorted instead of the triples, leaving the BitMap's palette unchanged. If entry 7
  // has the lowest key, order[0] is 7 and bytes 21 to 23 of the source become bytes 0 to 2 of the
  // result.
  uint16_t order[256];
  for (uint16_t i = 0; i < 256; ++i)
    order[i] = i;
  const uint8_t* p = b->Palette;
  // A stable sort keeps entries with equal keys in their original order, so the result is the same
  // on every run.
  std::stable_sort(order, order + 256, [p](uint16_t a, uint16_t c) {
    return ColourKey(p[3 * a], p[3 * a + 1], p[3 * a + 2]) <
           ColourKey(p[3 * c], p[3 * c + 1], p[3 * c + 2]);
  });
  for (uint16_t i = 0; i < 256; ++i)
    std::memcpy(palette + 3 * i, p + 3 * order[i], 3);
}

// A null path never counts as the same file, and DosSameFile is reached only with two real paths.
bool NamesSource(const char* inPath, const char* outPath) {
  return inPath != nullptr && outPath != nullptr && DosSameFile(inPath, outPath);
}

// Steps 4 to 6 of every file operation, after the opener succeeded.
int16_t FinishFileCompress(const char* inPath, const char* outPath, int16_t width, int16_t height,
                           int16_t grey) {
  CompressSettings* s = GetCompressSettings();
  // A grey source needs no stored palette. Setting this before the test below skips the palette
  // choice, and CompressSource then receives the zeroed array.
  if (grey) s->NoPalette = 1;
  uint8_t palette[768] = {};
  if (s->NoPalette == 0) {
    // Here 0 is success and only negative values are failures, unlike the openers, where 0 is a
    // failure too.
    const int16_t status = ChooseSourcePalette(palette);
    if (status < 0) {
      ReleaseCompressionSource();
      return status;
    }
  }
  return CompressSource(inPath, outPath, palette, width, height, grey, 0);
}

int16_t CompressOpenedFile(const char* inPath, const char* outPath, int16_t format, int16_t qfactor,
                           int16_t savePalette, int16_t identified, int16_t kind,
                           SourceOpenerFn opener) {
  int16_t status = SetCompressOptions(format, qfactor, savePalette);
  if (status <= 0) return status;
  // Checked before the source is opened and before outPath reaches CompressSource, so a file is
  // not compressed onto itself.
  if (NamesSource(inPath, outPath)) return ERR_OUTPUT_CREATE;
  CompressSettings* s = GetCompressSettings();
  if (IdentifyCompressedFile(inPath) != identified) return ERR_FORMAT;
  s->SourceKind = kind;
  int16_t mode = kOpenMode;
  // Only TIFF departs from the common mode: it opens with 2 when IsMarkerStream is set and with 0
  // otherwise.
  if (opener == OpenTifSource) {
    s->TopDownRows = 1;
    mode = s->IsMarkerStream ? kOpenMode : 0;
  }
  int16_t width = 0;
  int16_t height = 0;
  int16_t grey = 0;
  status = opener(inPath, &width, &height, kOpenStorage, mode, &grey);
  if (status <= 0) {
    // Released after a failed open as well, so that nothing a partly completed opener left in the
    // shared source remains.
    ReleaseCompressionSource();
    return status;
  }
  return FinishFileCompress(inPath, outPath, width, height, grey);
}

}  // namespace

int16_t OpenBitMapSource(BitMap* bitMap, int16_t* width, int16_t* height,
                         uint16_t /*storageOptions*/, int16_t mode, int16_t* grey) {
  BitMap* shared = CompressionSourceBitMap();
  // The release must come before the copy. The descriptor shares the caller's storage, and
  // releasing afterwards would act on that storage.
  ReleaseCompressionSource();
  CopyBitMapDescriptor(shared, bitMap);
  int16_t start = 0;
  // These orientations are read backwards: with Height 200 the start row is 199, and
  // OpenBitMapRowSource then steps by -1.
  if (mode == 2 && (bitMap->Orientation == 2 || bitMap->Orientation == 3)) {
    start = static_cast<int16_t>(bitMap->Height - 1);
  }
  SetCompressionSourceStartRow(start);
  *width = bitMap->Width;
  *height = bitMap->Height;
  *grey = (bitMap->Flags & BITMAP_GREY) ? 1 : 0;
  return SUCCESS;
}

// Needs an opened shared source. Above 8 bits the rows are counted, which can fail; otherwise the
// source's 256 entries are only reordered, so the result is 0.
int16_t ChooseSourcePalette(uint8_t* palette) {
  BitMap* b = CompressionSourceBitMap();
  if (b->BitsPerPixel > 8) return PaletteFromRows(b, palette);
  PaletteFromEntries(b, palette);
  return 0;
}

int16_t ComputeFilePalette(const char* fileName, uint8_t* palette) {
  const int16_t file = OpenFile(fileName, OPEN_READ_BINARY, OPEN_MODE_READ);
  if (file < 0) return ERR_OPEN;
  uint8_t header[kTgaHeaderBytes];
  const uint16_t got = ReadFileBytes(file, header, kTgaHeaderBytes);
  DosClose(file);
  // Byte 16 is the pixel depth. Depths up to 8 are refused because PaletteFromRows works on deeper
  // pixels only.
  if (got != kTgaHeaderBytes || !TgaHeaderValid(header) || header[16] < 9) return ERR_FORMAT;
  BitMap temporary{};
  int16_t status = LoadTga(fileName, &temporary, LOAD_TO_BITMAP, kOpenStorage, 0, 0);
  if (status <= 0) {
    // A failed load may already have allocated the pixels, so they are freed only if present.
    if (BitMapHasStorage(&temporary)) FreeBitMap(&temporary);
    return status;
  }
  status = PaletteFromRows(&temporary, palette);
  FreeBitMap(&temporary);
  // PaletteFromRows reports success as 0, but CompressTgaFile treats 0 as failure, hence the
  // translation.
  return status == 0 ? SUCCESS : status;
}

int16_t CompressBitMap(BitMap* bitMap, const char* outPath, int16_t format, int16_t qfactor,
                       int16_t savePalette) {
  int16_t status = SetCompressOptions(format, qfactor, savePalette);
  if (status <= 0) return status;
  CompressSettings* s = GetCompressSettings();
  s->SourceKind = SOURCE_BITMAP;
  // Both checks come before OpenBitMapSource, so a refused BitMap never enters the shared source
  // and needs no hand-back.
  if (bitMap == nullptr || !BitMapHasStorage(bitMap)) return ERR_NO_MEMORY;
  if (bitMap->BitsPerPixel < 8) return ERR_SOURCE;
  int16_t width = 0;
  int16_t height = 0;
  int16_t grey = 0;
  OpenBitMapSource(bitMap, &width, &height, kOpenStorage, kOpenMode, &grey);
  if (grey) s->NoPalette = 1;
  uint8_t palette[768] = {};
  // When this step is skipped, status still holds the positive result of SetCompressOptions, which
  // passes the next test. Failures do not return early, because the hand-back below must run in
  // every case.
  if (s->NoPalette == 0) status = ChooseSourcePalette(palette);
  if (status >= 0) status = CompressSource(nullptr, outPath, palette, width, height, grey, 1);
  // The shared copy read rows through the caller's storage (a disk BitMap's row cache moved
  // with it): hand its state back, and forget the storage so that no later opener frees it.
  BitMap* shared = CompressionSourceBitMap();
  CopyBitMapDescriptor(bitMap, shared);
  std::memset(shared, 0, sizeof(BitMap));
  return status;
}

int16_t CompressTgaFile(const char* inPath, const char* outPath, int16_t format, int16_t qfactor,
                        int16_t savePalette) {
  int16_t status = SetCompressOptions(format, qfactor, savePalette);
  if (status <= 0) return status;
  if (NamesSource(inPath, outPath)) return ERR_OUTPUT_CREATE;
  CompressSettings* s = GetCompressSettings();
  if (IdentifyCompressedFile(inPath) != IDENTIFIED_TGA) return ERR_FORMAT;
  const uint8_t depth = LastIdentifiedFile()->PixelDepth;
  // An 8-bit TGA goes through the shared BitMap like the other formats; other depths are left for
  // direct reading.
  if (depth == 8) {
    s->SourceKind = SOURCE_TIF_OR_TGA8;
    int16_t width = 0;
    int16_t height = 0;
    int16_t grey = 0;
    status = OpenTgaSource(inPath, &width, &height, kOpenStorage, kOpenMode, &grey);
    if (status <= 0) {
      ReleaseCompressionSource();
      return status;
    }
    return FinishFileCompress(inPath, outPath, width, height, grey);
  }
  s->SourceKind = SOURCE_TGA_DIRECT;
  uint8_t palette[768] = {};
  if (s->NoPalette == 0) {
    // This loads the whole image once just to count colours, a pass that NoPalette avoids. No
    // shared source was opened on this path, so a failure returns without a release.
    status = ComputeFilePalette(inPath, palette);
    if (status <= 0) return status;
  }
  // The size and grey arguments are 0 because no opener has run; OpenTgaDirectSource takes the
  // dimensions from the file header.
  return CompressSource(inPath, outPath, palette, 0, 0, 0, 0);
}

int16_t CompressPcxFile(const char* inPath, const char* outPath, int16_t format, int16_t qfactor,
                        int16_t savePalette) {
  return CompressOpenedFile(inPath, outPath, format, qfactor, savePalette, IDENTIFIED_PCX,
                            SOURCE_PCX, OpenPcxSource);
}

int16_t CompressGifFile(const char* inPath, const char* outPath, int16_t format, int16_t qfactor,
                        int16_t savePalette) {
  // GIF and BMP use the same source kind as CompressBitMap, since their openers stand in for
  // OpenBitMapSource.
  return CompressOpenedFile(inPath, outPath, format, qfactor, savePalette, IDENTIFIED_GIF,
                            SOURCE_BITMAP, OpenGifSource);
}

int16_t CompressTifFile(const char* inPath, const char* outPath, int16_t format, int16_t qfactor,
                        int16_t savePalette) {
  return CompressOpenedFile(inPath, outPath, format, qfactor, savePalette, IDENTIFIED_TIFF,
                            SOURCE_TIF_OR_TGA8, OpenTifSource);
}

int16_t CompressBmpFile(const char* inPath, const char* outPath, int16_t format, int16_t qfactor,
                        int16_t savePalette) {
  return CompressOpenedFile(inPath, outPath, format, qfactor, savePalette, IDENTIFIED_BMP,
                            SOURCE_BITMAP, OpenBmpSource);
}
