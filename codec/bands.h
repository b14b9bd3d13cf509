// Band buffers and the memory probe shared by the compress driver and the decoder driver.
//
// A band is an array of far row pointers; the rows live in strips, each strip one far block of
// StripRows consecutive rows of at most 65280 bytes, so that no row crosses a 64 KB segment.
// When 7 rows or fewer would fit in a strip, every row is its own block (RowsSeparate) and
// StripRows is 8.
#pragma once

#include <cstdint>

// Probes for the largest huge block from 523264 bytes down in 1 KB steps to 20480 bytes, frees it
// at once, and reports its size less 16384 in `*budget`. 0, or ERR_NO_MEMORY when nothing was
// obtained.
int16_t MeasureMemory(int32_t* budget);

inline constexpr uint16_t kMaxStripBytes = 65280;

struct BandSet {
  uint8_t** Rows;        // one far pointer per band row
  uint16_t RowCount;     // bandHeight
  uint16_t RowBytes;     // bandWidth x bitsPerPixel / 8
  uint16_t Strips;       // blocks holding the rows
  uint16_t StripRows;    // rows per strip (8 when RowsSeparate)
  int16_t RowsSeparate;  // 1: every row is its own block
};

// Allocates the pointer array and the strips for bandHeight rows of bandWidth pixels at
// bitsPerPixel. 0; ERR_NO_MEMORY when the pointer array cannot be had (or a row would exceed
// 65535 bytes); ERR_BAND_MEMORY when any row is left without memory. On failure everything
// allocated is released and `*bands` is empty.
int16_t AllocateBands(BandSet* bands, uint16_t bandWidth, uint16_t bandHeight, int32_t budget,
                      int16_t bitsPerPixel);
// Frees the strips (or rows) and the pointer array; an empty set is ignored.
// The band buffers of a codec run whose other buffers and tables are all allocated: the memory
// left now is looked at again (the far heap's free bytes, less a little), and when it holds fewer
// rows (with their row pointers) than
// `*bandHeight`, the codec core is told to use lower bands (`limit`: LimitEncodeBandHeight or
// LimitDecodeBandHeight) and `*bandHeight` is lowered to match. Then AllocateBands. 0, or
// ERR_BAND_MEMORY when not even one MCU row fits (or what AllocateBands returns).
int16_t AllocateFittingBands(BandSet* bands, uint16_t bandWidth, uint16_t* bandHeight,
                             int16_t bitsPerPixel, int16_t (*limit)(uint16_t* rows));

void FreeBands(BandSet* bands);
