// FlipBitMap (rows exchanged top for bottom) and ReverseBitMap (every row mirrored).
#include <utility>

#include "core/status.h"
#include "platform/far_heap.h"
#include "process/whole_image.h"

namespace {

uint8_t ReverseBits(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  b = static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
  return b;
}

uint8_t SwapNibbles(uint8_t b) {
  return static_cast<uint8_t>(b >> 4 | b << 4);
}

// Shifts n bytes left by `bits` (1..7) as one bit string; the last byte takes in zeros.
void ShiftLeft(uint8_t* row, int32_t n, int bits) {
  for (int32_t k = 0; k < n; ++k) {
    uint8_t next = k + 1 < n ? row[k + 1] : 0;
    row[k] = static_cast<uint8_t>(row[k] << bits | next >> (8 - bits));
  }
}

// Reverses the n bytes of a packed row, transforming each byte with `flip`; the pixels then end
// at the row's last bit, so `pad` padding bits in front are shifted out.
template <typename Flip>
void MirrorPacked(uint8_t* row, int32_t n, int pad, Flip flip) {
  for (int32_t k = 0, j = n - 1; k <= j; ++k, --j) {
    uint8_t a = flip(row[k]);
    uint8_t b = flip(row[j]);
    row[k] = b;
    row[j] = a;
  }
  if (pad > 0) ShiftLeft(row, n, pad);
}

void MirrorPixels(uint8_t* row, int32_t width, int32_t bytes) {
  for (int32_t k = 0, j = width - 1; k < j; ++k, --j) {
    for (int32_t b = 0; b < bytes; ++b)
      std::swap(row[k * bytes + b], row[j * bytes + b]);
  }
}

void MirrorRow(uint8_t* row, int32_t width, int16_t bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1:
      MirrorPacked(row, (width + 7) / 8, width % 8 == 0 ? 0 : 8 - width % 8, ReverseBits);
      break;
    case 4:
      MirrorPacked(row, (width + 1) / 2, width % 2 == 0 ? 0 : 4, SwapNibbles);
      break;
    case 8:
    case 16:
    case 24:
    case 32:
      MirrorPixels(row, width, bitsPerPixel / 8);
      break;
    default:  // 2-bit rows are written back unchanged
      break;
  }
}

}  // namespace

int16_t FlipBitMap(BitMap* bitMap) {
  uint16_t bpl = bitMap->BytesPerLine;
  auto* a = static_cast<uint8_t*>(FarAlloc(bpl));
  if (a == nullptr) return ERR_NO_MEMORY;
  auto* b = static_cast<uint8_t*>(FarAlloc(bpl));
  if (b == nullptr) {
    FarFree(a);
    return ERR_NO_MEMORY;
  }
  int16_t status = SUCCESS;
  for (int16_t top = 0, bottom = static_cast<int16_t>(bitMap->Height - 1); top < bottom;
       ++top, --bottom) {
    int32_t results[4] = {GetBitMapRow(bitMap, a, top, bpl), GetBitMapRow(bitMap, b, bottom, bpl),
                          0, 0};
    if (results[0] >= 0 && results[1] >= 0) {
      results[2] = PutBitMapRow(bitMap, a, bottom, bpl);
      results[3] = PutBitMapRow(bitMap, b, top, bpl);
    }
    for (int32_t r : results) {
      if (r < 0) status = static_cast<int16_t>(r);
    }
    if (status != SUCCESS) break;
  }
  FarFree(b);
  FarFree(a);
  return status;
}

int16_t ReverseBitMap(BitMap* bitMap) {
  uint16_t bpl = bitMap->BytesPerLine;
  auto* row = static_cast<uint8_t*>(FarAlloc(bpl));
  if (row == nullptr) return ERR_NO_MEMORY;
  int16_t status = SUCCESS;
  for (int16_t y = 0; y < bitMap->Height; ++y) {
    int32_t got = GetBitMapRow(bitMap, row, y, bpl);
    if (got < 0) {
      status = static_cast<int16_t>(got);
      break;
    }
    MirrorRow(row, bitMap->Width, bitMap->BitsPerPixel);
    int32_t put = PutBitMapRow(bitMap, row, y, bpl);
    if (put < 0) {
      status = static_cast<int16_t>(put);
      break;
    }
  }
  FarFree(row);
  return status;
}
