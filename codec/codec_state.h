// The codec's shared state: one encode or one decode at a time. `Busy` is 0 when the codec is
// idle, 1 while encoding and 2 while decoding; the derived tables either core builds (Huffman
// code tables, quantisation and dequantisation tables, tile arrays) are far blocks registered
// here, so that FreeEncodeTables releases those of the encoder and the decoder alike.
//
// Also the MCU geometry and the table numbering (numbers by first use, equal content counting as
// one table) that both cores compute the same way.
#pragma once

#include <cstdint>

#include "codec/codec_params.h"

inline constexpr int16_t CODEC_IDLE = 0;
inline constexpr int16_t CODEC_ENCODING = 1;
inline constexpr int16_t CODEC_DECODING = 2;

int16_t CodecBusy();
void SetCodecBusy(int16_t busy);

// A far block of `bytes` registered with the codec (null when memory runs out). It lives until
// FreeEncodeTables, or until it is handed back early with FreeCodecTable.
void* AllocateCodecTable(uint32_t bytes);
void FreeCodecTable(void* block);
// A zeroed work-memory block for the worker threads of a run (outside the far-heap budget, see
// platform/work_memory.h), registered the same way; null when it cannot be had, and then the run
// goes on without workers.
void* AllocateCodecWork(uint32_t bytes);

// Returns the codec to idle: 0, or ERR_IDLE when no encode or decode is in progress.
int16_t AbortEncode();
// Releases every registered block (the derived tables and tile arrays of either core, and the
// work areas).
void FreeEncodeTables();

// Test support: idle, no blocks (the blocks themselves are freed).
void ResetCodecState();

// MCU geometry from the sampling factors of components 0..count-1.
struct McuGeometry {
  int16_t MaxH;           // largest horizontal factor
  int16_t MaxV;           // largest vertical factor
  uint16_t McuWidth;      // 8 x MaxH pixels
  uint16_t McuHeight;     // 8 x MaxV pixels
  int16_t BlocksPerMcu;   // sum of H x V over the components
  int16_t Blocks[4];      // H x V of each component
  uint16_t McusAcross;    // ceil(width / McuWidth)
  uint16_t McusDown;      // ceil(height / McuHeight)
  uint32_t PaddedWidth;   // McusAcross x McuWidth
  uint32_t PaddedHeight;  // McusDown x McuHeight
};

// Fills `geometry` for a width x height image; 0, or ERR_SAMPLING when a factor is not 1, 2 or 4,
// the largest H x V product is not max H x max V, or an MCU would hold more than 10 blocks.
int16_t ComputeMcuGeometry(const int16_t* hSampling, const int16_t* vSampling, int16_t count,
                           uint16_t width, uint16_t height, McuGeometry* geometry);

// Table numbering by first use: numbers[i] for the table of component i, where two references to
// the same table or to tables of equal content (compared over `bytes` bytes, or over the 16
// counts and their values when `bytes` is 0) get one number. Returns the number of distinct
// tables.
int16_t NumberTables(const uint8_t* const* tables, int16_t count, uint16_t bytes, int16_t* numbers);
