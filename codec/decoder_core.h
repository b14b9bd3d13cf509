// Internals of the decoder core shared by its stages: the tables the header readers fill and the
// two header readers (JPEG marker stream, JTIF directory).
#pragma once

#include <cstdint>

#include "codec/codec_params.h"
#include "codec/decode_input.h"
#include "codec/tables.h"

// A table slot: 0 empty, set by copying (table 0 also serves as table 1 when the stream defines
// no table 1), or defined by the stream.
inline constexpr uint8_t SLOT_EMPTY = 0;
inline constexpr uint8_t SLOT_COPIED = 1;
inline constexpr uint8_t SLOT_DEFINED = 2;

struct DecoderHeaders {
  uint8_t Quant[4][64];  // zigzag order
  uint8_t QuantSlot[4];
  uint8_t Dc[2][kDcTableBytes];
  uint8_t DcSlot[2];
  uint8_t Ac[2][kAcTableBytes];
  uint8_t AcSlot[2];
  int16_t ComponentCount;    // 0 until the frame header (or SamplesPerPixel) is read
  int16_t QuantSelector[4];  // per component, from SOF (marker stream)
  int16_t DcSelector[4];     // per component, from SOS
  int16_t AcSelector[4];
  bool ScanFound;          // the marker reader stopped at SOS
  int16_t OrientationTag;  // JTIF tag 274, 0 when absent
  // The colour transform of an Adobe APP14 segment, -1 when there is none: 0 says that three
  // components hold red, green and blue as they are (cjpeg -rgb), 1 YCbCr.
  int16_t AdobeTransform = -1;
  // JTIF pieces (tiles): offsets and byte counts, in codec table blocks.
  uint32_t PieceCount;
  uint32_t* PieceOffsets;
  uint32_t* PieceBytes;
};

// JPEG marker stream from SOI (or COM) up to and including the SOS header: sizes and sampling go
// to `params`, tables and selectors to `headers`, and the component table pointers of `params`
// are set from the selectors. 0 or a negative status.
int16_t ReadMarkers(DecodeInput* input, DecodeParams* params, DecoderHeaders* headers);

// JTIF: the TIFF header and directory written by the JTIF writer, the JPEG tables and the tile
// arrays; sets `params` (sizes, TableSet, sampling, table pointers). 0 or a negative status.
int16_t ReadJtifDirectory(DecodeInput* input, DecodeParams* params, DecoderHeaders* headers);
