// Bit reader of the decoder core: the entropy-coded segment of T.81 (Annex B.1.1.5, F.2.2.5) read
// most significant bit first, with byte stuffing and markers.
//
// The window is a 64-bit accumulator, left-aligned, topped up a byte at a time. A data byte FF
// is followed by a stuffed 00, which is dropped. FF followed by any other byte is a marker: the
// reader stops in front of it (MarkerHit, the read position on the marker's second byte) and
// from then on feeds 1 bits. The end of the input is treated in the same way (InputEnded). The
// fed 1 bits are counted, so the decoder can tell whether it has used bits beyond the coded data
// (Overrun) rather than just read ahead to the marker.
//
// The top-up has a fast form for when at least 16 bytes remain in the chunk (no end-of-chunk
// test per byte; 16 bytes cover 8 bytes even when every one of them is a stuffed FF), which
// takes eight bytes at once when none of them is FF, and a careful form that refills the chunk.
#pragma once

#include <cstdint>
#include <cstring>

#include "codec/decode_input.h"

struct BitReader {
  uint64_t Window;  // the next bits, most significant first
  int32_t Bits;     // valid bits in Window
  int32_t Fill;     // of those, 1 bits fed after a marker or the end of the input
  bool MarkerHit;   // a marker stops the coded data; Marker holds its second byte
  bool InputEnded;  // the stream ended without a marker
  uint8_t Marker;
  DecodeInput* Input;
};

// The slow top-up: refills the chunk as needed. 0, or the refill routine's error.
int16_t FillBitsCarefully(BitReader* reader);

// True when one of the eight bytes of `v` is FF: ~v then has a zero byte, and subtracting 1
// from every byte borrows into the top bit of the first such byte (exact for "any").
inline bool HasFfByte(uint64_t v) {
  const uint64_t inverse = ~v;
  return ((inverse - 0x0101010101010101ull) & v & 0x8080808080808080ull) != 0;
}

// The eight bytes at `p` as one number, the first byte most significant.
inline uint64_t BigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof(v));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

// The fast top-up with the window and count in the caller's hands (`p` is the chunk's read
// position, at least 16 bytes before its end, and no marker met yet). Without an FF among the
// next eight bytes, as many whole bytes as fit are taken at once: the window then holds exactly
// what the byte-by-byte loop would have put there. False when an FF needs the byte loop.
inline bool FillBitsFast(uint64_t* window, int32_t* bits, const uint8_t** p) {
  const int32_t n = (64 - *bits) >> 3;  // whole bytes that fit, 1..8 below 57 bits
  if (n == 0) return true;
  const uint64_t eight = BigEndian64(*p);
  if (HasFfByte(eight)) return false;
  *window |= (eight >> (64 - 8 * n)) << (64 - 8 * n - *bits);
  *bits += 8 * n;
  *p += n;
  return true;
}

// The top-up for a chunk with at least 16 bytes left and no marker met yet: eight bytes at once,
// or byte by byte with each stuffed FF 00 taken as the data byte FF. False, with what came
// before taken, when a marker (FF and a byte other than 00) stands at `*p`: that is for the
// careful top-up.
inline bool FillBitsPlain(uint64_t* window, int32_t* bits, const uint8_t** p) {
  if (FillBitsFast(window, bits, p)) return true;
  const uint8_t* q = *p;
  while (*bits <= 56) {
    const uint8_t b = *q;
    if (b == 0xFF) {
      if (q[1] != 0x00) {
        *p = q;
        return false;
      }
      q += 2;
    } else {
      q += 1;
    }
    *window |= static_cast<uint64_t>(b) << (56 - *bits);
    *bits += 8;
  }
  *p = q;
  return true;
}

// Tops the window up to at least 57 bits.
inline int16_t FillBits(BitReader* reader) {
  DecodeInput* in = reader->Input;
  if (reader->MarkerHit || in->End - in->Position < 16) return FillBitsCarefully(reader);
  if (FillBitsPlain(&reader->Window, &reader->Bits, &in->Position)) return 0;
  return FillBitsCarefully(reader);  // a marker: handled with the input's state
}

// The next 16 bits (without consuming them); the window must hold at least 16.
inline uint32_t PeekBits16(const BitReader* reader) {
  return static_cast<uint32_t>(reader->Window >> 48);
}

inline void ConsumeBits(BitReader* reader, int32_t n) {
  reader->Window <<= n;
  reader->Bits -= n;
}

// `n` bits (1..16) as an unsigned number, consumed.
inline uint32_t TakeBits(BitReader* reader, int32_t n) {
  uint32_t v = static_cast<uint32_t>(reader->Window >> (64 - n));
  ConsumeBits(reader, n);
  return v;
}

// True when the decoder has consumed bits fed after the end of the coded data.
inline bool BitsOverrun(const BitReader* reader) {
  return reader->Bits < reader->Fill;
}

// True when the coded data has ended (a marker or the end of the input was met) and fewer bits
// of it are left than the longest code and value need: a code that fails to decode there ran
// into the fed bits, so the data ended rather than being corrupt.
inline bool NearDataEnd(const BitReader* reader) {
  return (reader->MarkerHit || reader->InputEnded) && reader->Bits - reader->Fill < 32;
}

// Starts reading at the input's position: clears the marker state, skips markers that stand
// there, and loads the window. 0 or the refill routine's error.
int16_t ResetBitReader(BitReader* reader, DecodeInput* input);

// At a restart point: drops the bits left in the window (the 1-bit padding of T.81 F.1.2.3),
// finds the next marker, consumes it (any marker is accepted) and resets the reader.
int16_t RestartBitReader(BitReader* reader);
