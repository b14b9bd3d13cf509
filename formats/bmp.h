// Windows and OS/2 BMP files: the loader (BITMAPCOREHEADER of 12 bytes, BITMAPINFOHEADER of 40
// and its longer successors; 1, 4, 8 and 24 bits; BI_RLE8 and BI_RLE4), the saver of 4, 8 and 24
// bits in either kind, the streaming 24-bit writer the decompressor uses, the compression source
// opener and the file-backed row source.
#pragma once

#include <cstdint>

#include "core/bitmap.h"

inline constexpr int16_t BMP_KIND_WINDOWS = 1;
inline constexpr int16_t BMP_KIND_OS2 = 2;  // any kind other than 1 writes OS/2

int16_t LoadBmp(const char* fileName, BitMap* bitMap, int16_t destinations, uint16_t storageOptions,
                int16_t x, int16_t y);
// bitsPerPixel 4, 8 or 24; kind 1 Windows, any other value OS/2.
int16_t SaveBmp(const char* fileName, BitMap* bitMap, int16_t bitsPerPixel, int16_t kind);
int16_t OpenBmpSource(const char* fileName, int16_t* width, int16_t* height,
                      uint16_t storageOptions, int16_t mode, int16_t* grey);

// Row-source read callback of a file-backed (24-bit, uncompressed) BMP BitMap.
uint16_t ReadBmpFileRows(int16_t file, uint32_t offset, uint8_t* buffer, uint16_t count,
                         void* state);

// Streaming 24-bit writer. BeginBmpStream returns the open file handle, or ERR_CREATE,
// ERR_NO_MEMORY, ERR_WRITE (or ERR_ARGUMENT for a size of 0 or below). Rows arrive bottom row
// first, blue, green, red, 3 × width bytes apart in `rows`; each is written padded to a multiple
// of 4 bytes. WriteBmpStreamRows returns 1 or ERR_WRITE. EndBmpStream frees the row buffer and
// closes the file.
int16_t BeginBmpStream(const char* fileName, int16_t width, int16_t height, int16_t kind);
int16_t WriteBmpStreamRows(int16_t file, const uint8_t* rows, int16_t count);
void EndBmpStream(int16_t file);
