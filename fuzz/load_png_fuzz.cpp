// libFuzzer target of the orva tool's PNG loading (libpng through the presenter's reader, then
// the rows into a BitMap): any input loads or fails with a status, leaking nothing. Seeds: small
// PNGs of ImageMagick (palette, 1-bit grey, 16-bit grey, RGB, interlaced RGB, 16-bit RGBA).
#include "core/bitmap.h"
#include "fuzz/support/fuzz_support.h"
#include "tools/cli/png_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* name = WriteFuzzInput(data, size);
  BitMap bitMap{};
  if (LoadPng(name, &bitMap) == 1) {
    // Every row comes back out of the storage it went into.
    uint8_t row[32767 * 3 + 4];
    for (int16_t y = 0; y < bitMap.Height; ++y)
      GetBitMapRow(&bitMap, row, y, bitMap.BytesPerLine);
  }
  FreeBitMap(&bitMap);
  TakePngNotes();
  CheckOnlyInputLeft();
  return 0;
}
