// The decoder core: headers up to the first scan, then the image band by band.
//
// StartDecode reads the container's headers (JPEG markers or the JTIF directory; an ORVA file has
// none, its caller supplies sizes and tables), checks and derives the tables, primes the bit
// reader and leaves the codec decoding (Busy 2). ReadDecodedBand then decodes as many MCU rows
// as the band buffers hold (BandHeight rows, a whole number of MCU rows) into the caller's row
// pointers, one pointer per band row, each pointing at the band's first column; it reports the
// rectangle filled, and the empty rectangle once the image is complete. An error or the end of
// the image returns the codec to idle. AbortEncode (codec/codec_state.h) ends a decode early;
// FreeEncodeTables releases the derived tables.
#pragma once

#include <cstdint>

#include "codec/codec_params.h"

// Copies the default parameter block (the same constant block as SetEncodeDefaults).
void SetDecodeDefaults(DecodeParams* params);

// 0, or a negative status (see the failure table of the decoder core).
int16_t StartDecode(DecodeParams* params);

// After StartDecode, before the first band: lowers the height of the bands to at most `*rows`
// (counted down to whole MCU rows, the height in effect left in `*rows`), for a driver that finds
// less memory left for its band buffers than the budget promised. 0, or ERR_BAND_MEMORY when not
// one MCU row is left.
int16_t LimitDecodeBandHeight(uint16_t* rows);

// Low word 0 or a negative status; `*band` receives the rectangle of rows filled.
int32_t ReadDecodedBand(uint8_t* const* rows, DecodeBand* band);

// ReadDecodedBand for a caller that only reads the band: `*filled` receives the row pointers
// that hold it, `rows` or rows of the core's own (a band decoded ahead by other threads, lent
// instead of copied), valid until the next call.
int32_t ReadDecodedBandRows(uint8_t* const* rows, uint8_t* const** filled, DecodeBand* band);

// What the headers told beyond the parameter block, valid after StartDecode succeeded.
struct DecodedImageInfo {
  int16_t ComponentCount;  // 1 grey, 3 colour
  int16_t BytesPerPixel;   // of the output rows
  int16_t OrientationTag;  // JTIF Orientation (TIFF tag 274), 0 when the directory had none
  int16_t McuWidth;
  int16_t McuHeight;
};
const DecodedImageInfo* LastDecodedImageInfo();

// How the decode in progress, or the last one, has used threads: 0 serially; 2 with workers
// placing the bands; 3 with a side thread Huffman-decoding ahead as well. For tests and
// diagnostics: a run that cannot have its work memory goes on serially, with the same output.
int16_t DecodeThreading();
