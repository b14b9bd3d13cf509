// Resizing a BitMap by pixel replication and dropping (nearest neighbour), integer arithmetic
// only. Each source pixel (and row) is repeated a whole number r of times, or r + 1 times where a
// 256-entry spread table marks it, so that the fraction of the scale is spread evenly over every
// 256 source pixels. Works on 1-, 4-, 8-, 16-, 24- and 32-bit BitMaps on every storage kind.
#pragma once

#include <cstdint>

#include "core/bitmap.h"

// Marks q (0..256) of the 256 entries of `table` with 1, evenly spread over 0..255; the others
// are 0.
void SpreadTable(uint16_t q, uint8_t* table);

// Copies one 1- or 4-bit pixel: the pixel at bit offset `sourceBit` (0..7, from the high end)
// of the byte `source` goes to bit position `destinationBit` (pixel index × bits) of the packed
// row `destination`. The first pixel of a destination byte clears the rest of that byte.
void CopyPackedPixel(uint8_t* destination, uint32_t destinationBit, const uint8_t* source,
                     uint8_t sourceBit, int16_t bits);

// Scales `source` into `destination`, which the caller has initialised and allocated with the
// wanted width and height and the source's depth. Palette, BgrOrder, Orientation, FileFormat and
// position go with it. Rows below the effective height are filled with 0; columns beyond the
// effective width repeat the last pixel reached.
// 1; ERR_RANGE when a scaled length is 0 (or a size is not positive); ERR_ARGUMENT for a 2-bit
// image or a destination of another depth; ERR_NO_MEMORY when a row buffer cannot be had; a row
// operation's failure.
int16_t ResizeBitMap(BitMap* source, BitMap* destination);

// Replaces `bitMap` by its copy scaled to width × height (storage options MEM_ANY). 1 (also when
// the size does not change); otherwise the failure of the allocation or of ResizeBitMap, with the
// BitMap left as it was.
int16_t ResizeBitMapInPlace(BitMap* bitMap, int16_t width, int16_t height);
