// Colour optimisation: a 16-, 24- or 32-bit BitMap reduced to an 8-bit BitMap with a palette of
// (normally) 256 colours chosen from the image, without dithering.
#pragma once

#include <cstdint>

#include "core/bitmap.h"

// 1 (also, leaving the destination untouched, for a source of 8 bits or fewer); ERR_NO_MEMORY
// when the histogram or a row buffer cannot be allocated; the status of AllocateBitMap.
int16_t OptimizeBitMap(BitMap* source, BitMap* destination, int16_t option, int16_t colours);
