// The encoder core: bands of pixel rows in, one of the three compressed layouts out through the
// caller's WriteBuffer callback. One encode (or decode) at a time: see codec/codec_state.h for
// the busy flag, AbortEncode and FreeEncodeTables.
#pragma once

#include <cstdint>

#include "codec/codec_params.h"
#include "codec/codec_state.h"

// Validates the block, builds the tables, writes the container's headers; stores the size of the
// bands it wants in params->BandWidth and params->BandHeight. 0 or a negative status.
int16_t StartEncode(EncodeParams* params);

// After StartEncode, before the first band: lowers the height of the bands to at most `*rows`
// (counted down to whole MCU rows, the height in effect left in `*rows`), for a driver that finds
// less memory left for its band buffers than the budget promised. 0; ERR_BAND_MEMORY when not
// one MCU row is left; ERR_NOT_STARTED without an encode in progress.
int16_t LimitEncodeBandHeight(uint16_t* rows);

// Codes the band last asked for: `rows` holds one pointer per band row, at the band's first
// pixel. `next` receives the next band's rectangle; the empty rectangle (first column 1, last
// column 0) means the image is complete and every byte has been handed to WriteBuffer.
// 0 or a negative status (the encode is then abandoned and the codec idle).
//
// With worker threads (platform/worker_pool.h) the rows are copied and transformed in the
// background, and a band's coded bytes may reach WriteBuffer only during the next call; the last
// band of a tile is always coded before the call returns.
int16_t EncodeBand(uint8_t* const* rows, DecodeBand* next);

// With worker threads, after the first band: rows in the work area for the next band (`rows`
// rows of `rowBytes` bytes, back to back, the last row first when `bottomUp`), free until
// EncodeBand is given them, which then spares the copy. A driver that reads its rows there saves
// a pass over every pixel. Null when there is no such area (serial encodes, the first band) or
// the rows would not fit: the driver's own rows then.
uint8_t* const* EncodeBandRows(uint32_t rowBytes, uint32_t rows, bool bottomUp);

// Codes a band that EncodeBand left waiting, so that a driver that stops before the image is
// complete leaves the output exactly as far as a serial encode would have taken it. 0 when
// nothing waits, or the status of the coding (the encode is then abandoned).
int16_t SettleEncode();

// How the encode in progress, or the last one, has used threads: 0 serially; 2 with workers
// transforming the bands; 3 with the workers Huffman-coding their runs as well. For tests and
// diagnostics: a run that cannot have its work memory goes on serially, with the same output.
int16_t EncodeThreading();

// Test support: the derived quantised block of 64 samples (7 fraction bits, centred on 0) with a
// scaled quantisation table in zigzag order, as the encoder codes it (zigzag order out).
void QuantiseBlockForTest(const int16_t* samples, const uint8_t* scaledZigzag, int16_t* zigzag);
