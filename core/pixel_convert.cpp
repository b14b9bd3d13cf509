// Pixel byte-size conversion. Growing conversions run from the last pixel to the first and
// shrinking ones from the first to the last, so that no pixel is overwritten before it is read.
#include "core/pixel_convert.h"

namespace {

// A 5-bit component widened to 8 bits: c << 3, with the low bits filled when the result is not 0
// (so 0 stays 0 and 31 becomes 255).
uint8_t Expand5(uint32_t c5) {
  uint32_t v = (c5 & 31) << 3;
  return static_cast<uint8_t>(v != 0 ? (v | 7) : 0);
}

uint16_t Word(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void PutWord(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w);
  p[1] = static_cast<uint8_t>(w >> 8);
}

uint32_t Pack555(const uint8_t* p) {
  return (p[0] >> 3) | ((p[1] & 0xF8u) << 2) | ((p[2] & 0xF8u) << 7);
}

// Reads pixel i at size `from` and writes it at size `to` (both in the same buffer).
void ConvertOne(uint8_t* row, uint32_t i, int from, int to) {
  const uint8_t* s = row + i * static_cast<uint32_t>(from);
  uint8_t* d = row + i * static_cast<uint32_t>(to);
  uint8_t c[4];
  for (int k = 0; k < from; ++k)
    c[k] = s[k];
  switch (from * 10 + to) {
    case 12:
      PutWord(d, (c[0] >> 3) * 0x0421u);
      break;
    case 13:
    case 14:
      d[0] = d[1] = d[2] = c[0];
      if (to == 4) d[3] = 0;
      break;
    case 21: {
      uint32_t w = Word(c);
      d[0] = static_cast<uint8_t>((((w >> 10) & 31) + ((w >> 5) & 31) + (w & 31) + 2) / 3 << 3);
      break;
    }
    case 23:
    case 24: {
      uint32_t w = Word(c);
      d[2] = Expand5(w >> 10);
      d[1] = Expand5(w >> 5);
      d[0] = Expand5(w);
      if (to == 4) d[3] = 0;
      break;
    }
    case 31:
    case 41:
      d[0] = c[0];
      break;
    case 32:
      PutWord(d, Pack555(c));
      break;
    case 42:
      PutWord(d, Pack555(c) | ((c[3] & 0x80u) << 8));
      break;
    case 34:
      d[0] = c[0];
      d[1] = c[1];
      d[2] = c[2];
      d[3] = 0;
      break;
    case 43:
      d[0] = c[0];
      d[1] = c[1];
      d[2] = c[2];
      break;
    default:
      break;
  }
}

}  // namespace

uint32_t ConvertPixelBytes(uint8_t* row, uint16_t count, int16_t bytesNow, int16_t bytesWanted) {
  if (bytesNow < 1 || bytesNow > 4 || bytesWanted < 1 || bytesWanted > 4) return 0;
  uint32_t result = static_cast<uint32_t>(count) * static_cast<uint32_t>(bytesWanted);
  if (bytesNow == bytesWanted) return result;
  if (bytesWanted > bytesNow) {
    for (uint32_t i = count; i-- > 0;)
      ConvertOne(row, i, bytesNow, bytesWanted);
  } else {
    for (uint32_t i = 0; i < count; ++i)
      ConvertOne(row, i, bytesNow, bytesWanted);
  }
  return result;
}
