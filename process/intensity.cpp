// ChangeBitMapIntensity: adds a = amount / 4 to every pixel's red, green and blue through
// coefficients that keep the colour nearly unchanged:
//   R' = (a·10^6 + 10^6·R + 438·B − 438·G + 500000) / 10^6
//   G' = (a·10^6 + 1000030·G + 136·R − 166·B + 500000) / 10^6
//   B' = (a·10^6 + 10^6·B + 468·G − 468·R + 500000) / 10^6
// with division truncating toward zero and each result clamped to 0..255. At 8 bits or fewer the
// palette changes and the pixels stay.
#include <algorithm>

#include "core/status.h"
#include "platform/far_heap.h"
#include "process/whole_image.h"

namespace {

struct Rgb {
  int32_t r, g, b;
};

// 64-bit products: a·10^6 alone leaves 32 bits for amounts beyond ±8588.
uint8_t Clamp(int64_t numerator) {
  return static_cast<uint8_t>(std::clamp<int64_t>(numerator / 1000000, 0, 255));
}

Rgb Adjust(Rgb c, int32_t a) {
  int64_t base = static_cast<int64_t>(a) * 1000000 + 500000;
  return Rgb{Clamp(base + 1000000LL * c.r + 438LL * c.b - 438LL * c.g),
             Clamp(base + 1000030LL * c.g + 136LL * c.r - 166LL * c.b),
             Clamp(base + 1000000LL * c.b + 468LL * c.g - 468LL * c.r)};
}

// A pixel of three bytes in memory order, red first unless BgrOrder says blue first.
void AdjustBytes(uint8_t* p, bool bgr, int32_t a) {
  int ri = bgr ? 2 : 0;
  int bi = bgr ? 0 : 2;
  Rgb out = Adjust(Rgb{p[ri], p[1], p[bi]}, a);
  p[ri] = static_cast<uint8_t>(out.r);
  p[1] = static_cast<uint8_t>(out.g);
  p[bi] = static_cast<uint8_t>(out.b);
}

// A 16-bit pixel: 5-bit components scaled by 8 into the formulas and back; bit 15 untouched.
void AdjustWord(uint8_t* p, bool bgr, int32_t a) {
  uint32_t w = static_cast<uint32_t>(p[0] | (p[1] << 8));
  int32_t high = static_cast<int32_t>((w >> 10) & 31) * 8;
  int32_t mid = static_cast<int32_t>((w >> 5) & 31) * 8;
  int32_t low = static_cast<int32_t>(w & 31) * 8;
  Rgb in = bgr ? Rgb{low, mid, high} : Rgb{high, mid, low};
  Rgb out = Adjust(in, a);
  uint32_t hi = static_cast<uint32_t>(bgr ? out.b : out.r) / 8;
  uint32_t lo = static_cast<uint32_t>(bgr ? out.r : out.b) / 8;
  w = (w & 0x8000) | hi << 10 | static_cast<uint32_t>(out.g) / 8 << 5 | lo;
  p[0] = static_cast<uint8_t>(w);
  p[1] = static_cast<uint8_t>(w >> 8);
}

}  // namespace

int16_t ChangeBitMapIntensity(BitMap* bitMap, int16_t amount) {
  int32_t a = amount / 4;
  bool bgr = bitMap->BgrOrder == 1;
  if (bitMap->BitsPerPixel <= 8) {
    for (int i = 0; i < 256; ++i)
      AdjustBytes(bitMap->Palette + i * 3, bgr, a);
    return SUCCESS;
  }
  uint16_t bpl = bitMap->BytesPerLine;
  auto* row = static_cast<uint8_t*>(FarAlloc(bpl));
  if (row == nullptr) return ERR_NO_MEMORY;
  int16_t status = SUCCESS;
  int32_t step = bitMap->BitsPerPixel / 8;
  for (int16_t y = 0; y < bitMap->Height && status == SUCCESS; ++y) {
    int32_t got = GetBitMapRow(bitMap, row, y, bpl);
    if (got < 0) {
      status = static_cast<int16_t>(got);
      break;
    }
    for (int32_t x = 0; x < bitMap->Width; ++x) {
      uint8_t* p = row + x * step;
      if (step == 2) {
        AdjustWord(p, bgr, a);
      } else {
        AdjustBytes(p, bgr, a);
      }
    }
    int32_t put = PutBitMapRow(bitMap, row, y, bpl);
    if (put < 0) status = static_cast<int16_t>(put);
  }
  FarFree(row);
  return status;
}
