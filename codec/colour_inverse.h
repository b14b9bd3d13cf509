// Colour stage of the decoder: YCbCr MCU planes to output pixels.
//
// An MCU arrives as planes of 64 samples (sample x 256, centred on 0, as the inverse DCT leaves
// them): the luminance blocks left to right and then top to bottom, then the Cb block and the Cr
// block. Chroma is always sampled once per MCU block and replicated over the luminance pixels it
// covers (nearest neighbour, never interpolated).
//
// Output pixels: 1 byte grey; 2 bytes a little-endian 5-5-5 word (blue in bits 0-4, green 5-9,
// red 10-14, bit 15 clear); 3 bytes blue, green, red; 4 bytes blue, green, red and a fourth
// byte, written as 0.
#pragma once

#include <array>
#include <cstdint>

// MCU shapes, by the luminance sampling factors (chroma is 1 x 1 in every shape).
enum class McuShape : int16_t { Grey, S1x1, S2x1, S2x2, S4x1 };

inline constexpr int kMcuPlanes = 6;  // at most 4 luminance blocks, then Cb and Cr

// Width and height of an MCU in pixels, and its luminance block count.
int16_t McuWidth(McuShape shape);
int16_t McuHeight(McuShape shape);
int16_t McuLumaBlocks(McuShape shape);

// The chroma lookups. Entry i is the chroma value c = (i read as a signed 10-bit number) / 4 in
// sample units, with the 7-bit fraction of the luminance: CbTable holds the blue term
// 64 + 1.77 c 128 and the green term 64 - 0.3437 c 128; CrTable the green term -0.7143 c 128 and
// the red term 64 + 1.402 c 128 (truncated; the 64 is the rounding half, added once per channel).
using ChromaTable = std::array<std::array<int16_t, 2>, 1024>;
extern const ChromaTable CbTable;
extern const ChromaTable CrTable;

// The converters: each writes one whole MCU (McuWidth x McuHeight pixels) into `rows`, one
// pointer per MCU row pointing at the MCU's first pixel in that row. bytesPerPixel is 1..4 (1 only
// for grey). The mcu buffer holds kMcuPlanes x 64 samples.
void ConvertGreyMcu(uint8_t* const* rows, const int16_t* mcu, int16_t bytesPerPixel);
void Convert1x1Mcu(uint8_t* const* rows, const int16_t* mcu, int16_t bytesPerPixel);
void Convert2x1Mcu(uint8_t* const* rows, const int16_t* mcu, int16_t bytesPerPixel);
void Convert2x2Mcu(uint8_t* const* rows, const int16_t* mcu, int16_t bytesPerPixel);
void Convert4x1Mcu(uint8_t* const* rows, const int16_t* mcu, int16_t bytesPerPixel);

// Three components that hold red, green and blue themselves (Adobe colour transform 0), each
// sampled 1 x 1: no colour conversion, each sample rounded and level-shifted.
void ConvertRgbMcu(uint8_t* const* rows, const int16_t* mcu, int16_t bytesPerPixel);

using McuConverter = void (*)(uint8_t* const* rows, const int16_t* mcu, int16_t bytesPerPixel);
McuConverter ConverterFor(McuShape shape);

// Copies the visible part of a converted MCU: `rowCount` rows of `byteCount` bytes from the MCU
// output buffer (rows `stride` bytes apart, starting at `source`) into the destination rows.
void StoreMcu(uint8_t* const* destination, const uint8_t* source, uint16_t stride,
              uint16_t rowCount, uint16_t byteCount);
