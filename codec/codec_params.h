// The codec's parameter block, shared by the encoder (EncodeParams) and the decoder
// (DecodeParams): one layout, one set of field names. The encoder core and the decoder core copy
// the block into their own state when they start, so the caller's copy may be reused.
//
// Also the compress format codes, the ORVA preamble flag bits, the band rectangle both cores
// report, and the callback types of the output and input routines.
#pragma once

#include <cstdint>

// Compress format codes: the container and the luminance sampling of a colour image.
inline constexpr int16_t ORVA = 0;       // ORVA file, sampling chosen by the quality factor
inline constexpr int16_t JFIF = 1;       // JFIF marker stream, 1 x 1
inline constexpr int16_t JTIF = 2;       // TIFF with JPEG tables and tiles, 1 x 1
inline constexpr int16_t ORVA1JFIF = 3;  // JFIF, 2 x 2
inline constexpr int16_t ORVA1JTIF = 4;  // JTIF, 2 x 2
inline constexpr int16_t ORVA2JFIF = 5;  // JFIF, 2 x 1
inline constexpr int16_t ORVA2JTF = 6;   // JTIF, 2 x 1

// Containers (EncodeParams::Container).
inline constexpr int16_t CONTAINER_ORVA = 0;  // no markers: sizes and tables implied
inline constexpr int16_t CONTAINER_JFIF = 1;  // JPEG marker stream
inline constexpr int16_t CONTAINER_TIFF = 2;  // TIFF directory with JPEG tables

// Flag bits in the high nibble of the ORVA preamble's ImageType byte.
inline constexpr uint8_t ORVA_FIELD = 0x80;  // one field coded, Height halved
inline constexpr uint8_t ORVA_GREY = 0x40;   // one component
inline constexpr uint8_t ORVA_1X1 = 0x20;    // luminance 1 x 1 (every grey image)
inline constexpr uint8_t ORVA_2X2 = 0x10;    // luminance 2 x 2; neither bit: 2 x 1

// Input (encoder) or output (decoder) pixel layouts (EncodeParams::InputType).
inline constexpr int16_t INPUT_COLOUR = 0;  // 2, 3 or 4 bytes, blue first
inline constexpr int16_t INPUT_GREY = 1;    // one 8-bit channel

// A rectangle of image rows and columns, inclusive. First column 1 with last column 0 is the
// empty rectangle: the image is complete.
struct DecodeBand {
  uint16_t FirstColumn;
  uint16_t FirstRow;
  uint16_t LastColumn;
  uint16_t LastRow;
};

inline bool IsEmptyBand(const DecodeBand& band) {
  return band.FirstColumn == 1 && band.LastColumn == 0;
}

// Encoder output callback. Called with the first `*length` bytes of `*buffer` to be written at
// file offset `position` (-1: at the current end); returns 0 or a negative status, and through
// `buffer` and `length` the start and capacity of the buffer to fill next. With `*length` 0 it
// only supplies a buffer.
using WriteBufferFn = int16_t (*)(uint8_t** buffer, int32_t position, uint16_t* length);

// Decoder input-refill routine: seek by `seekDistance` first unless it is -1, then deliver up to
// `requested` bytes; returns 0 (or -7 when the seek fails) and the work buffer and its fill.
using ReadBufferFn = int16_t (*)(int32_t seekDistance, uint16_t requested, uint8_t** buffer,
                                 uint16_t* count);

// Decoder: optional receiver of the bytes of COM and APPn segments, in pieces.
using MarkerReceiverFn = void (*)(const uint8_t* data, uint16_t count, uint8_t marker);

// Encoder: optional supplier of extra segment data for `marker` (APP0 thumbnail, APP1, COM);
// returns 0 with `*count` bytes at `*data` (count 0: nothing), or a negative status.
using MarkerSupplierFn = int16_t (*)(uint8_t marker, const uint8_t** data, uint16_t* count);

// The parameter block. Fields stand in this order; the defaults are those of SetEncodeDefaults.
struct EncodeParams {
  uint16_t Width;                 // 0: image width in pixels
  uint16_t Height;                // 0: coded height in rows (halved in field coding)
  uint16_t TileWidth;             // 65535: JTIF tile width
  uint16_t TileLength;            // 65535: JTIF tile length
  uint16_t RestartInterval;       // 0: MCUs between restart markers, 0 none
  int16_t Container;              // 1: CONTAINER_ORVA, CONTAINER_JFIF or CONTAINER_TIFF
  int16_t TableSet;               // 0: table set (codec/tables.h)
  int16_t HSampling[4];           // 2, 1, 1, 0
  int16_t VSampling[4];           // 1, 1, 1, 0
  const uint8_t* QuantTables[4];  // null: the table set's base table (natural order)
  const uint8_t* DcTables[4];     // null: the set's table (16 counts, then the values)
  const uint8_t* AcTables[4];     // null: the set's table
  uint32_t* TileByteCounts;       // JTIF: filled by the encoder
  uint32_t* TileOffsets;          // JTIF: filled by the encoder
  uint16_t TileCount;             // ceil(Width / TileWidth) x ceil(Height / TileLength)
  uint8_t DensityUnits;           // JFIF units 0, 1, 2
  double XDensity;                // JFIF X density; the TIFF XResolution bytes
  double YDensity;
  ReadBufferFn ReadBuffer;          // decoder only
  MarkerReceiverFn MarkerReceiver;  // decoder only
  uint16_t BandWidth;               // set by the core at start
  uint16_t BandHeight;              // set by the core at start
  int32_t MemoryBudget;             // bytes for the core's band and work buffers
  int16_t InputType;                // INPUT_COLOUR or INPUT_GREY
  int16_t InputBits[4];             // 8, 8, 8, 0: bits of blue, green, red
  int16_t Reserved1[2];             // 0, 0: not set by the compress operations
  int16_t AlphaBits;                // 1 for 16-bit, 8 for 32-bit pixels
  int16_t Reserved2;                // 0
  int16_t EncodeQuality;            // 25: Q scaling the quantisation tables
  WriteBufferFn WriteBuffer;        // encoder output callback (required)
  MarkerSupplierFn MarkerSupplier;  // encoder, optional
  uint16_t OutputWindow[4];         // decoder only: left, top, right, bottom (0, 0, 65535, 65535)
};

using DecodeParams = EncodeParams;

// Copies the default block into `params`.
void SetEncodeDefaults(EncodeParams* params);
