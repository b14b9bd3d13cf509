// File conversion: a loader, an optional in-place resize and a saver around a private BitMap.
#pragma once

#include <cstdint>

// inFormat: 1 PCX, 2 GIF, 3 TIFF, 4 TGA, 6 BMP (the codes of formats/file_info.h).
// outFormat: 1 PCX, 2 GIF, 3 TIFF, 4 TGA, 6 Windows BMP, 14 OS/2 BMP.
// The image is resized when both width and height are non-zero; bitsPerPixel goes to the saver.
// Returns the saver's status, the loader's when the source does not load, or ERR_ARGUMENT for a
// format code outside those lists.
int16_t ConvertFile(const char* inPath, int16_t inFormat, const char* outPath, int16_t outFormat,
                    int16_t width, int16_t height, int16_t bitsPerPixel);
