// In-place whole-image operations on an allocated BitMap: turn it upside down, mirror it left to
// right, and make it brighter or darker. (Clearing is ClearBitMap in core/bitmap.h: allocating
// disk storage needs it too.) All work row by row through the row operations, so they work on
// every storage kind.
#pragma once

#include <cstdint>

#include "core/bitmap.h"

// 1; ERR_NO_MEMORY when a row buffer cannot be allocated; a row operation's negative status.
int16_t FlipBitMap(BitMap* bitMap);
int16_t ReverseBitMap(BitMap* bitMap);
// Adds amount / 4 to the red, green and blue of every pixel, or of the palette at 8 bits or fewer.
int16_t ChangeBitMapIntensity(BitMap* bitMap, int16_t amount);
