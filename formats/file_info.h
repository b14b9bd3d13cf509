// Format detection and file information: what kind of image file a path names, its width,
// height, declared bits per pixel and length. The file-format codes are the library's shared
// table (BitMap::FileFormat, FileInfo::Format, the conversion's source and target codes).
#pragma once

#include <cstdint>

#include "formats/loader.h"

inline constexpr int16_t FILE_FORMAT_ORVA = 5;   // the library's own compressed format
inline constexpr int16_t FILE_FORMAT_JFIF = 10;  // JPEG File Interchange Format
inline constexpr int16_t FILE_FORMAT_JTIF = 11;  // JPEG data in a TIFF file (compression 6)

struct FileInfo {
  uint8_t Format;
  int16_t Width;
  int16_t Height;
  int16_t BitsPerPixel;
  uint32_t FileSize;
};

// SUCCESS when a test recognises the file; ERR_OPEN when it cannot be opened, ERR_READ when it
// is empty, ERR_FORMAT when no test recognises it. The tests, in order: TGA, BMP, PCX, TIFF,
// GIF, ORVA, JPEG.
int16_t GetFileInfo(const char* fileName, FileInfo* info);

// The component count of the last JPEG frame header read (set by GetFileInfo's JPEG size scan;
// the decoder's header reader keeps its count here too). 0 before any.
int16_t JpegComponentCount();
void SetJpegComponentCount(int16_t count);
