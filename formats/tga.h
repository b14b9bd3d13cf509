// Truevision TGA files: the loader (image types 1, 2, 3 and their run-length encoded forms 9, 10,
// 11), the saver (uncompressed, 8 bits colour-mapped, 16, 24 or 32 bits true colour), the
// compression source opener, the file-backed row source and the header validity test.
#pragma once

#include <cstdint>

#include "core/bitmap.h"

inline constexpr uint16_t kTgaHeaderBytes = 18;

// The header validity test (also the file-information query's): colour-map type 0 or 1; image
// type 1, 2, 3, 9, 10 or 11; types 1 and 9 need colour-map type 1 and a pixel depth of 8.
bool TgaHeaderValid(const uint8_t header[kTgaHeaderBytes]);

int16_t LoadTga(const char* fileName, BitMap* bitMap, int16_t destinations, uint16_t storageOptions,
                int16_t x, int16_t y);
// bitsPerPixel 8, 16, 24 or 32; the file is written bottom row first (descriptor 0).
int16_t SaveTga(const char* fileName, BitMap* bitMap, int16_t bitsPerPixel);
int16_t OpenTgaSource(const char* fileName, int16_t* width, int16_t* height,
                      uint16_t storageOptions, int16_t mode, int16_t* grey);

// Row-source read callback of a file-backed TGA BitMap: reads nothing (0) for run-length encoded
// data; otherwise `count` bytes from the first pixel byte + `offset`.
uint16_t ReadTgaFileRows(int16_t file, uint32_t offset, uint8_t* buffer, uint16_t count,
                         void* state);
