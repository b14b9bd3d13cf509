// The shared compression source: the one BitMap that the compression source openers load an
// image file into, and the row the compressor reads first.
#include <cstring>

#include "core/status.h"
#include "formats/loader.h"

namespace {

BitMap source{};
int16_t startRow = 0;

}  // namespace

BitMap* CompressionSourceBitMap() {
  return &source;
}

int16_t CompressionSourceStartRow() {
  return startRow;
}

void SetCompressionSourceStartRow(int16_t row) {
  startRow = row;
}

BitMap* BeginCompressionSource() {
  ReleaseCompressionSource();
  std::memset(&source, 0, sizeof source);
  InitBitMap(&source, 0, 0, 24);
  startRow = 0;
  return &source;
}

int16_t FinishCompressionSource(int16_t* width, int16_t* height, int16_t* grey) {
  startRow = (source.Orientation == 2 || source.Orientation == 3)
                 ? static_cast<int16_t>(source.Height - 1)
                 : int16_t{0};
  *width = source.Width;
  *height = source.Height;
  *grey = (source.Flags & BITMAP_GREY) != 0 ? 1 : 0;
  return SUCCESS;
}

void ReleaseCompressionSource() {
  if (BitMapHasStorage(&source)) FreeBitMap(&source);
}
