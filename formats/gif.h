// GIF files: the loader of the first image of a GIF87a/GIF89a file, the GIF87a saver, the
// compression source opener, and the variable-length LZW codec they use.
//
// GIF LZW (GIF89a appendix F): with a minimum code size m the clear code is 2^m, the end code
// 2^m + 1 and the first free code 2^m + 2; codes start m + 1 bits wide and grow by one bit when
// the next free code reaches 2^width, up to 12 bits; they are packed least significant bit first
// into data sub-blocks of up to 255 bytes, each preceded by its size byte, ended by a size of 0.
#pragma once

#include <cstdint>

#include "core/bitmap.h"

// Sizes of the tables the caller provides to the codec.
inline constexpr uint32_t kGifDecoderTableBytes = 4096 * 4;  // (prefix code, suffix byte) pairs
inline constexpr uint32_t kGifPixelStackBytes = 32768;
inline constexpr uint32_t kGifHashEntries = 5003;  // a prime somewhat above 4096
inline constexpr uint32_t kGifHashTableBytes = kGifHashEntries * 4;
inline constexpr uint32_t kGifCodeTableBytes = kGifHashEntries * 2;

// Loader and saver (the common protocol of formats/loader.h). SaveGif accepts 8 bits per pixel.
int16_t LoadGif(const char* fileName, BitMap* bitMap, int16_t destinations, uint16_t storageOptions,
                int16_t x, int16_t y);
int16_t SaveGif(const char* fileName, BitMap* bitMap, int16_t bitsPerPixel);
// Loads the file into the shared compression source BitMap; 1, or 0 when the load failed.
int16_t OpenGifSource(const char* fileName, int16_t* width, int16_t* height,
                      uint16_t storageOptions, int16_t mode, int16_t* grey);

// LZW decoder (one at a time). The sub-blocks are read from `file` through the read-ahead buffer.
// `table` holds kGifDecoderTableBytes, `stack` kGifPixelStackBytes; both stay the caller's.
// Returns 1, or ERR_FORMAT for a minimum code size outside 1..8.
int16_t StartGifDecoder(int16_t file, int16_t minimumCodeSize, uint8_t* table, uint8_t* stack);
// The next pixel (0..255); -2 at the end code; ERR_FORMAT when the data ends without an end code
// or holds a code that cannot occur (beyond the next free code); ERR_READ on a short read.
int16_t NextGifPixel();
// The same for `count` pixels at once: 1 when all were decoded, else the negative value
// NextGifPixel would have returned, with `*decoded` pixels placed.
int16_t NextGifPixels(uint8_t* pixels, uint32_t count, uint32_t* decoded);

// LZW encoder: writes the image data sub-blocks of `bitMap` (top row first, one byte per pixel)
// with 9-bit initial codes for 8-bit pixels. `hashTable` (kGifHashTableBytes) receives the key
// of every code in the table; `codeTable` (kGifCodeTableBytes) stays part of the interface and
// of the memory a save takes, but the direct child index (work memory) has made it unnecessary.
// Returns 1, ERR_NO_MEMORY (row buffer, state or index), ERR_WRITE (short write) or a row
// operation's status. The block terminator is the caller's.
int16_t EncodeGifImage(int16_t initialBits, int16_t file, BitMap* bitMap, int32_t* hashTable,
                       uint16_t* codeTable);
