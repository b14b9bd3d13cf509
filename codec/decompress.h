// The decompress operations: a compressed file (ORVA file, JFIF stream or JTIF file) into a
// BitMap or into a TGA, PCX, GIF, TIFF or BMP file.
//
// Each operation resets the decoder (PrepareDecompression), chooses the row sink, runs the
// decoder driver and, for the formats that need the whole image, saves the decoded BitMap with
// the format's saver. All return SUCCESS or a negative status and print nothing.
#pragma once

#include <cstdint>

#include "core/bitmap.h"

// Output format codes.
inline constexpr int16_t DECOMPRESS_TGA8 = 0;   // through a BitMap, optimised to 256 colours
inline constexpr int16_t DECOMPRESS_TGA16 = 1;  // written by the driver
inline constexpr int16_t DECOMPRESS_TGA24 = 2;  // written by the driver
inline constexpr int16_t DECOMPRESS_TGA32 = 3;  // written by the driver
inline constexpr int16_t DECOMPRESS_BMP4 = 4;   // Windows BMP
inline constexpr int16_t DECOMPRESS_BMP8 = 5;   // Windows BMP
inline constexpr int16_t DECOMPRESS_TIF8 = 7;   // through a BitMap
inline constexpr int16_t DECOMPRESS_TIF24 = 8;  // streamed
inline constexpr int16_t DECOMPRESS_PCX = 9;
inline constexpr int16_t DECOMPRESS_GIF = 10;
inline constexpr int16_t DECOMPRESS_BMP24 = 24;  // Windows BMP, streamed
inline constexpr int16_t DECOMPRESS_OS2_BMP4 = 104;
inline constexpr int16_t DECOMPRESS_OS2_BMP8 = 108;
inline constexpr int16_t DECOMPRESS_OS2_BMP24 = 124;  // streamed

// DecompressToBitMap types.
inline constexpr int16_t DECOMPRESS_TYPE_PALETTE = 1;      // an 8-bit palette result allowed
inline constexpr int16_t DECOMPRESS_TYPE_TRUE_COLOUR = 3;  // 24-bit output

// The image into `bitMap`: an unallocated descriptor is initialised and allocated (8-bit with the
// file's palette or a grey ramp, else 24-bit; type 3 forces 24-bit); an allocated one must be 8
// or 24 bits per pixel and type 1 or 3 (else ERR_BITMAP_TYPE). Orientation is set so that the
// file's first row is the top of the picture.
int16_t DecompressToBitMap(const char* path, BitMap* bitMap, int16_t type);
// Codes 0..3; any other ERR_OUTPUT_FORMAT.
int16_t DecompressToTga(const char* inPath, const char* outPath, int16_t code);
// Code 9 only.
int16_t DecompressToPcx(const char* inPath, const char* outPath, int16_t code);
// Code 10 only.
int16_t DecompressToGif(const char* inPath, const char* outPath, int16_t code);
// Codes 7 (8 bits, through a BitMap) and 8 (24 bits, streamed).
int16_t DecompressToTif(const char* inPath, const char* outPath, int16_t code);
// Codes 4, 5, 24 (Windows) and 104, 108, 124 (OS/2); 24 and 124 are streamed.
int16_t DecompressToBmp(const char* inPath, const char* outPath, int16_t code);
