// The stages of OptimizeBitMap: histogram, palette choice, colour index and row mapping.
//
// Colours are reduced to 15 bits (5 per component) and arranged along a bit-interleaved (Z-order)
// key: bits 14..0 are r4 g4 b4 r3 g3 b3 r2 g2 b2 r1 g1 b1 r0 g0 b0. Keys that are close in value
// are mostly close in colour, so intervals of the key range make usable colour clusters and a
// search over sorted keys finds a near colour.
#pragma once

#include <cstdint>

// Number of histogram cells: one per 15-bit key.
inline constexpr uint16_t HISTOGRAM_CELLS = 32768;

// The 15-bit key of a colour with 8-bit components.
uint16_t ColourKey(uint8_t red, uint8_t green, uint8_t blue);

// Adds one count per pixel to `histogram` (HISTOGRAM_CELLS counters; a counter stops at 65535).
// 16-bit pixels are one word with R in bits 10-14, G in 5-9, B in 0-4; 24- and 32-bit pixels
// are R, G, B bytes (B, G, R with `bgrOrder` 1; a fourth byte is ignored). Other depths add
// nothing.
void AccumulateHistogram(const uint8_t* row, uint16_t pixelCount, int16_t bitsPerPixel,
                         uint16_t* histogram, uint8_t bgrOrder);

// Chooses up to `colours` (1..256) palette entries (red, green, blue) from the histogram:
// intervals of about `threshold` pixels along the key, wide ones split, each interval's
// count-weighted mean colour, then midpoints between the most distant neighbours. Returns the
// number of entries made.
int16_t ChoosePalette(uint32_t threshold, const uint16_t* histogram, uint16_t cells,
                      uint8_t* palette, int16_t colours);

// Sorts the keys of the first `count` (at most 256) palette entries into the colour index used
// by MapRowToPalette.
void BuildColourIndex(const uint8_t* palette, int16_t count);

// Writes, for each pixel of `source` (depths and layouts as for AccumulateHistogram), the index
// of the palette entry whose key is nearest by exclusive-or distance among the `count` entries of
// the colour index.
void MapRowToPalette(const uint8_t* source, uint16_t pixelCount, int16_t bitsPerPixel,
                     uint8_t* destination, int16_t count, uint8_t bgrOrder);
