// Images on the TARGA board: a BitMap at its own size or scaled by pixel repetition, and the five
// view-a-file operations. The board must have been opened with OpenTarga.
#pragma once

#include <cstdint>

#include "core/bitmap.h"

// Shows a BitMap with its lower-left corner at its position, at width x height (0, 0: its own
// size). 1, ERR_NO_MEMORY, ERR_RANGE when a scaled size is 0, or a row read's failure.
int16_t ViewBitMapOnTarga(BitMap* bitMap, int16_t width, int16_t height);

// Show a file at its own size, or scaled to width x height, with its lower-left corner at board
// position x, y; an image larger than the screen with no size given is scaled to 512 x 480.
// The loader's result (or the file information's or ViewBitMapOnTarga's failure).
int16_t ViewTgaOnTarga(const char* path, int16_t width, int16_t height, int16_t x, int16_t y);
int16_t ViewGifOnTarga(const char* path, int16_t width, int16_t height, int16_t x, int16_t y);
int16_t ViewPcxOnTarga(const char* path, int16_t width, int16_t height, int16_t x, int16_t y);
int16_t ViewTifOnTarga(const char* path, int16_t width, int16_t height, int16_t x, int16_t y);
int16_t ViewBmpOnTarga(const char* path, int16_t width, int16_t height, int16_t x, int16_t y);
