// The encoder core's working state and the interfaces between its stages:
//
//   band rows -> colour_forward (YCbCr, 7 fraction bits, subsampled) -> fdct (scaled 8 x 8 DCT)
//   -> quantise (threshold / multiplier, zigzag) -> huffman_encode (T.81 F.1.2, stuffing)
//   -> output buffer -> WriteBuffer
//
// The marker and directory writers (jfif_markers, jtif_directory) write through the same output
// buffer. Only encoder files include this header.
#pragma once

#include <cstdint>

#include "codec/codec_params.h"
#include "codec/codec_state.h"

// Derived quantisation table: per coefficient (transposed order, as the transform delivers
// them) the skip threshold and the multiplier that takes a scaled DCT output to its quantised
// value (see quantise.cpp).
struct QuantDerived {
  uint32_t Threshold[64];
  uint32_t Multiplier[64];
};

// Derived Huffman table, per symbol (DC uses categories 0..11 only): the code moved up by the
// symbol's value bit count (its low four bits), and the code length plus that count, so that the
// value bits of a coefficient drop straight into the low end.
struct HuffmanDerived {
  uint32_t Code[256];
  uint8_t Length[256];
};

struct EncoderState {
  EncodeParams Params;
  McuGeometry Geometry;
  int16_t Components;         // coded components: 1 or 3
  int16_t BytesPerPixel;      // input: 1, 2, 3 or 4
  int16_t InputBitsPerPixel;  // 8, 16, 24 or 32
  int16_t Layout;             // LAYOUT_GREY .. LAYOUT_32

  // Per component: table numbers by first use, and the tables themselves.
  int16_t QuantNumber[4];
  int16_t DcNumber[4];
  int16_t AcNumber[4];
  int16_t QuantCount;
  int16_t DcCount;
  int16_t AcCount;
  uint8_t* ScaledQuant[4];    // by number: 64 bytes, zigzag order
  const uint8_t* DcTable[2];  // by number: 16 counts and values
  const uint8_t* AcTable[2];
  QuantDerived* Quant[4];  // by number
  HuffmanDerived* DcCodes[2];
  HuffmanDerived* AcCodes[2];

  // Tiles and bands.
  uint16_t TileWidth;  // clipped to the image
  uint16_t TileLength;
  uint16_t TilesAcross;
  uint16_t TilesDown;
  uint16_t TileIndex;
  uint32_t* TileOffsets;
  uint32_t* TileByteCounts;
  uint16_t BandWidth;   // pixels
  uint16_t BandHeight;  // rows
  DecodeBand Wanted;    // the band last asked for

  // Restart markers.
  uint32_t McusLeftInTile;
  uint16_t RestartCount;
  uint8_t RestartNumber;

  int16_t Prediction[3];

  // Output buffer and bit writer. Bits gather in Accumulator (BitCount pending bits, most
  // significant first) and leave it four bytes at a time.
  uint8_t* BufferStart;
  uint8_t* Position;
  uint8_t* BufferEnd;
  uint32_t BytesHanded;  // bytes handed to WriteBuffer at the end of the output so far
  uint64_t Accumulator;
  int32_t BitCount;
  int16_t Stuffing;
  int16_t Error;  // first output error of the bit writer's slow path

  // Colour tables (colour_forward.cpp).
  uint64_t* ColourTables;

  // Bands coded on several threads (encoder.cpp; work memory, null for a serial encode).
  uint32_t BandsCoded;
  struct BandPipeline* Pipeline;
  int16_t Threading;  // what EncodeThreading reports
};

// Input layouts.
inline constexpr int16_t LAYOUT_GREY = 0;
inline constexpr int16_t LAYOUT_16 = 1;
inline constexpr int16_t LAYOUT_24 = 2;
inline constexpr int16_t LAYOUT_32 = 3;

EncoderState* Encoder();

// Output buffer (encoder.cpp). Each returns 0 or the first error of WriteBuffer / -34.
int16_t OutputFlush(EncoderState* e);  // hands Position - BufferStart bytes on, at the end
int16_t OutputByte(EncoderState* e, uint8_t byte);
int16_t OutputBytes(EncoderState* e, const uint8_t* bytes, uint32_t count);
int16_t OutputWord16Be(EncoderState* e, uint16_t value);
int16_t OutputWord16Le(EncoderState* e, uint16_t value);
int16_t OutputWord32Le(EncoderState* e, uint32_t value);
// Writes `count` bytes at file offset `position` (after flushing what is pending).
int16_t OutputAt(EncoderState* e, int32_t position, const uint8_t* bytes, uint32_t count);
// File offset of the next byte.
inline uint32_t OutputOffset(const EncoderState* e) {
  return e->BytesHanded + static_cast<uint32_t>(e->Position - e->BufferStart);
}

// Colour conversion (colour_forward.cpp): tables for the layout, and one MCU from pixel rows.
// `rows` holds McuHeight row pointers, the MCU's first pixel `offset` bytes into each; `blocks`
// receives the luminance
// blocks in raster order within the MCU, then Cb, then Cr (64 samples each, 7 fraction bits,
// centred on 0).
int16_t BuildColourTables(EncoderState* e);
void ConvertMcu(const EncoderState* e, const uint8_t* const* rows, uint32_t offset,
                int16_t* blocks);
// The same through the tables on any processor (the reference the vector conversion matches bit
// for bit), and whether ConvertMcu takes the vector conversion for this state.
void ConvertMcuTables(const EncoderState* e, const uint8_t* const* rows, uint32_t offset,
                      int16_t* blocks);
bool ConvertMcuVectorised(const EncoderState* e);

// Forward DCT (fdct.cpp): 64 samples (7 fraction bits) to 64 scaled coefficients, transposed:
// coefficients[u * 8 + v] for horizontal frequency u, vertical frequency v.
void ForwardDct(const int16_t* samples, int32_t* coefficients);
// The same for `count` consecutive blocks (64 samples each, 64 coefficients each), with the same
// results; blocks are taken two at a time where the processor allows.
void ForwardDctBlocks(const int16_t* samples, int count, int32_t* coefficients);
// The output scale of the transform for frequency u (0..7): coefficient = S(u) S(v) F(u, v).
double DctOutputScale(int u);

// Quantisation (quantise.cpp). kZigzagToTransposed[k]: where zigzag position k lies in the
// transposed coefficient block.
inline constexpr uint8_t kZigzagToTransposed[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};
void BuildQuantDerived(const uint8_t* scaledZigzag, QuantDerived* derived);
// Quantises a transposed coefficient block into `quantised`, which stays in transposed order;
// returns the mask of non-zero values by zigzag position (bit k for zigzag position k).
uint64_t Quantise(const int32_t* coefficients, const QuantDerived* derived, int16_t* quantised);

// Huffman coding (huffman_encode.cpp).
// 0, or -1 when the counts describe no valid code.
int16_t BuildHuffmanDerived(const uint8_t* table, HuffmanDerived* derived);
// Codes quantised blocks. `nonZero` is the mask of non-zero zigzag positions that Quantise
// returns. The fast path codes `count` consecutive blocks (of components `component[i]`) in
// transposed order, as Quantise leaves them, and relies on the caller to have made sure that
// enough room is left for all of them; the checked path codes one block in zigzag order and
// tests the buffer end at every byte.
void EncodeBlocksFast(EncoderState* e, const int16_t* quantised, const uint64_t* nonZero,
                      const int16_t* component, int16_t count);
int16_t EncodeBlockChecked(EncoderState* e, const int16_t* zigzag, uint64_t nonZero,
                           int16_t component);
// Huffman coding of a run of blocks on a worker thread, into a raw bit string that the calling
// thread appends to the output in order: the codes of the run are those the output would get
// (the run's own DC predictions carried in `prediction`), without byte stuffing, which depends
// on where the string lands. Whole 32-bit words go to `Position` most significant byte first
// (room for 256 bytes per block is enough); FinishRawBits keeps the last bits apart.
struct RawBitWriter {
  uint64_t Accumulator;
  int32_t Count;  // pending bits, fewer than 32
  uint8_t* Position;
};
struct RawBitString {
  uint8_t* End;   // after the last whole word
  uint32_t Tail;  // the last TailCount bits (fewer than 32), right-aligned
  int32_t TailCount;
};
inline constexpr uint32_t kRawBytesPerBlock = 256;
void EncodeBlocksRaw(const EncoderState* e, const int16_t* quantised, const uint64_t* nonZero,
                     const int16_t* component, int16_t count, int16_t* prediction,
                     RawBitWriter* bits);
void FinishRawBits(RawBitWriter* bits, RawBitString* string);
// Appends a raw bit string that starts at `start` to the output, stuffed; 0 or the first error
// of WriteBuffer, with the buffer handed on exactly where coding the blocks here would have.
int16_t AppendRawBits(EncoderState* e, const uint8_t* start, const RawBitString& string);
// Pads the pending bits with `fill` bits to a whole byte and moves every pending byte into the
// buffer (checked).
int16_t FlushBits(EncoderState* e, int fillOnes);
// Restart marker: pad with 1 bits, then FF D0+n without stuffing.
int16_t WriteRestartMarker(EncoderState* e);

// Headers and trailers.
int16_t WriteJfifHeaders(EncoderState* e);
int16_t WriteJfifTrailer(EncoderState* e);
int16_t WriteTiffHeaders(EncoderState* e);
int16_t WriteTiffTrailer(EncoderState* e);
