// In-place row depth conversion between 1, 4 and 8 bits per pixel, shared by the savers.
//
// Widening conversions run from the last pixel backwards so that no packed byte is overwritten
// before it is read; narrowing ones run forwards for the same reason.
#include <cstdint>

#include "formats/loader.h"

namespace {

void OneToEight(uint8_t* row, uint16_t width) {
  for (uint32_t i = width; i-- > 0;)
    row[i] = (row[i >> 3] >> (7 - (i & 7))) & 1;
}

void FourToEight(uint8_t* row, uint16_t width) {
  for (uint32_t i = width; i-- > 0;) {
    uint8_t packed = row[i >> 1];
    row[i] = (i & 1) != 0 ? packed & 0x0F : packed >> 4;
  }
}

void TwoToEight(uint8_t* row, uint16_t width) {
  for (uint32_t i = width; i-- > 0;)
    row[i] = (row[i >> 2] >> (6 - 2 * (i & 3))) & 3;
}

void OneToFour(uint8_t* row, uint16_t width) {
  // Pixels 0 and 1 are stored in byte 0, which still holds the bits of pixels 0..7.
  uint8_t first = width > 0 ? row[0] : 0;
  for (uint32_t i = width; i-- > 0;) {
    uint8_t source = i < 8 ? first : row[i >> 3];
    uint8_t bit = (source >> (7 - (i & 7))) & 1;
    uint8_t& out = row[i >> 1];
    // The high nibble (even pixel) is written after the low one of the same byte.
    out = (i & 1) != 0 ? bit : static_cast<uint8_t>((bit << 4) | (out & 0x0F));
  }
}

// Packs pixel values (already 0 or 1) into bits, most significant first.
template <typename Bit>
void PackBits(uint8_t* row, uint16_t width, Bit bitOf) {
  uint8_t accumulator = 0;
  uint32_t i = 0;
  for (; i < width; ++i) {
    accumulator = static_cast<uint8_t>((accumulator << 1) | bitOf(i));
    if ((i & 7) == 7) {
      row[i >> 3] = accumulator;
      accumulator = 0;
    }
  }
  if ((i & 7) != 0) row[i >> 3] = static_cast<uint8_t>(accumulator << (8 - (i & 7)));
}

void EightToFour(uint8_t* row, uint16_t width) {
  for (uint32_t i = 0; i < width; i += 2) {
    uint8_t high = row[i] & 0xF0;
    uint8_t low = i + 1 < width ? row[i + 1] >> 4 : 0;
    row[i >> 1] = static_cast<uint8_t>(high | low);
  }
}

}  // namespace

void ConvertRowDepth(uint8_t* row, uint16_t width, int16_t fromBits, int16_t toBits) {
  if (fromBits == toBits) return;
  if (fromBits == 1 && toBits == 8) return OneToEight(row, width);
  if (fromBits == 4 && toBits == 8) return FourToEight(row, width);
  if (fromBits == 2 && toBits == 8) return TwoToEight(row, width);
  if (fromBits == 1 && toBits == 4) return OneToFour(row, width);
  if (fromBits == 8 && toBits == 4) return EightToFour(row, width);
  if (fromBits == 8 && toBits == 1) {
    // Byte i is read before bit i is stored in byte i / 8 <= i.
    return PackBits(row, width, [row](uint32_t i) { return row[i] >= 16 ? 1 : 0; });
  }
  if (fromBits == 4 && toBits == 1) {
    // Nibble i lies in byte i / 2, which no earlier bit store (bytes below i / 8) reaches.
    return PackBits(row, width, [row](uint32_t i) {
      uint8_t packed = row[i >> 1];
      uint8_t value = (i & 1) != 0 ? packed & 0x0F : packed >> 4;
      return value >= 4 ? 1 : 0;
    });
  }
}
