// ZSoft PCX files: the loader (one plane of 1, 4 or 8 bits, four 1-bit planes merged to 4 bits,
// three 8-bit planes as 24-bit colour), the one-plane saver of 1, 4 or 8 bits, the compression
// source opener and the file-backed row source.
//
// PCX run-length encoding: a byte with both top bits set (C0h..FFh) is a count byte whose low six
// bits repeat the byte that follows; any other byte stands for itself. Runs may continue from one
// plane line into the next.
#pragma once

#include <cstdint>

#include "core/bitmap.h"

inline constexpr uint16_t kPcxHeaderBytes = 128;

int16_t LoadPcx(const char* fileName, BitMap* bitMap, int16_t destinations, uint16_t storageOptions,
                int16_t x, int16_t y);
// bitsPerPixel 1, 4 or 8.
int16_t SavePcx(const char* fileName, BitMap* bitMap, int16_t bitsPerPixel);
int16_t OpenPcxSource(const char* fileName, int16_t* width, int16_t* height,
                      uint16_t storageOptions, int16_t mode, int16_t* grey);

// Run-length encodes one line of `count` bytes into `out` (at most 2 × count bytes); returns the
// encoded length. Runs are cut at 63.
uint32_t EncodePcxLine(const uint8_t* line, uint32_t count, uint8_t* out);
