// The ORVA file preamble (24 bytes) and its optional palette (768 bytes of red, green, blue).
#pragma once

#include <cstdint>

#include "codec/compress.h"

inline constexpr uint16_t kOrvaPreambleBytes = 24;
inline constexpr uint16_t kOrvaPaletteBytes = 768;

// Fills the 24 preamble bytes. `flags` are the ORVA_ bits of ImageType; `withPalette` sets
// ColorMapType 1 and an ImageType low nibble of 1 (otherwise the source's own low nibble).
void BuildOrvaPreamble(const OrvaSourceHeader& header, uint8_t flags, int16_t withPalette,
                       uint16_t codedHeight, int16_t quality, uint8_t* out);
// Writes the preamble and, when its ColorMapType is 1, the palette. 0 or ERR_WRITE.
int16_t WriteOrvaPreamble(int16_t handle, const uint8_t* preamble, const uint8_t* palette);
