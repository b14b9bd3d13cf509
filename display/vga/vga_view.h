// Viewing on the VGA/SuperVGA screen and capturing it: a BitMap, optionally at another size, and
// the five image file formats, either drawn by the file's loader row by row or through a
// temporary BitMap when the image does not fit, is scaled or has too many colours; and a
// rectangle of the screen copied back into a new BitMap with the colour table.
#pragma once

#include <cstdint>

#include "core/bitmap.h"

// 1; ERR_TOO_MANY_COLOURS when the BitMap has more than 8 bits per pixel and no high-colour mode
// is available (the graphics mode is set by then, nothing is drawn); ERR_NO_MEMORY when a row
// buffer cannot be had; ERR_RANGE for a negative size; a row read's failure. A width or height of
// 0 means the BitMap's own.
int16_t ViewBitMapOnVga(BitMap* bitMap, int16_t width, int16_t height);

// The status of the load, of the colour reduction when one was needed, or of the view of the
// temporary BitMap. Width and height: the display size wanted (0, 0: the image's own); x and y:
// the position (0, 0: the file's own).
int16_t ViewTgaOnVga(const char* fileName, int16_t width, int16_t height, int16_t x, int16_t y);
int16_t ViewTifOnVga(const char* fileName, int16_t width, int16_t height, int16_t x, int16_t y);
int16_t ViewBmpOnVga(const char* fileName, int16_t width, int16_t height, int16_t x, int16_t y);
int16_t ViewGifOnVga(const char* fileName, int16_t width, int16_t height, int16_t x, int16_t y);
int16_t ViewPcxOnVga(const char* fileName, int16_t width, int16_t height, int16_t x, int16_t y);

// A rectangle of the screen into a new BitMap (initialised here): 8 bits with the DAC palette in
// the 256-colour modes, 24 bits (red, green, blue, widened from 5 bits) in a high-colour mode.
// A width or height below 1, or reaching past the screen's edge, runs to that edge. 1;
// ERR_RANGE when x or y lies outside the screen; the status of AllocateBitMap; ERR_NO_MEMORY
// without a row buffer (the new storage is freed again).
int16_t CaptureVgaToBitMap(BitMap* bitMap, int16_t x, int16_t y, int16_t width, int16_t height);
