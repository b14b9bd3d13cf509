// Rotating a BitMap by whole degrees about its centre: nearest-pixel inverse mapping with integer
// sine and cosine tables. Every pixel of the new image takes the source pixel that turns onto it,
// or 0 where none does. Seen on a top-down display a positive angle turns counter-clockwise
// (90 degrees: the right edge becomes the top edge).
#pragma once

#include <cstdint>

#include "core/bitmap.h"

// sin and cos of `degrees` (0..359) times 10000, plus 0.5, truncated toward zero.
int16_t SineTimes10000(int16_t degrees);
int16_t CosineTimes10000(int16_t degrees);

struct RotatedPoint {
  int32_t first;   // (cos n × a − sin n × b) / 10000, rounded to nearest
  int32_t second;  // (cos n × b + sin n × a) / 10000, rounded to nearest
};
// (a, b) turned by table angle n (0..359), halves rounded away from zero.
RotatedPoint RotatePoint(int32_t a, int32_t b, int16_t n);

// Turns the BitMap by `degrees` counter-clockwise. `resize` 0 keeps the size (corners cut off);
// otherwise the image grows to hold the whole turned picture (its width and height even). The
// result replaces the BitMap's storage (options MEM_NOT_CONVENTIONAL); its rows run top-down.
// 1 (also for 0 degrees, which changes nothing); ERR_ARGUMENT for a 2-bit or unknown depth;
// ERR_RANGE for an empty image or a new size beyond 32767 pixels or 65535 row bytes;
// ERR_NO_MEMORY when the row buffers cannot be had; the status of AllocateBitMap; a row
// operation's failure (the BitMap is then left as it was).
int16_t RotateBitMap(BitMap* bitMap, int16_t degrees, int16_t resize);
