// Input layer of the decoder core: the compressed stream as a series of chunks delivered by the
// driver's input-refill routine (DecodeParams::ReadBuffer) into its work buffer.
//
// The header readers take bytes, big- and little-endian numbers and skips from it; the bit
// reader takes entropy-coded bytes straight from the current chunk. `FilePosition` is the file
// offset just past the current chunk, counted from where the stream started (offset 0 for a
// JTIF file, whose directory offsets are file offsets), so that absolute seeks become the
// relative seek distances the refill routine takes.
#pragma once

#include <cstdint>

#include "codec/codec_params.h"

struct DecodeInput {
  const uint8_t* Position;  // next unread byte of the chunk
  const uint8_t* End;       // one past the chunk's last byte
  int32_t FilePosition;     // stream offset of End
  ReadBufferFn Refill;
  uint16_t ChunkSize;  // bytes asked of the refill routine per chunk
  bool Ended;          // the last refill delivered nothing: no more bytes
};

void StartInput(DecodeInput* input, ReadBufferFn refill, uint16_t chunkSize);

inline uint32_t InputAvailable(const DecodeInput* input) {
  return static_cast<uint32_t>(input->End - input->Position);
}

// Reads the next chunk (after seeking by `seekDistance` unless it is -1): 0, ERR_READ when the
// seek fails. A chunk of no bytes sets Ended.
int16_t RefillInput(DecodeInput* input, int32_t seekDistance);

// 0, or ERR_TRUNCATED when the stream ends first (ERR_READ from a failed seek).
int16_t InputByte(DecodeInput* input, uint8_t* value);
int16_t InputBigEndian16(DecodeInput* input, uint16_t* value);
int16_t InputLittleEndian16(DecodeInput* input, uint16_t* value);
int16_t InputLittleEndian32(DecodeInput* input, uint32_t* value);
int16_t InputBytes(DecodeInput* input, uint8_t* destination, uint32_t count);
int16_t InputSkip(DecodeInput* input, uint32_t count);
// Positions the input at stream offset `offset`.
int16_t InputSeek(DecodeInput* input, uint32_t offset);
