// ResizeBitMap and ResizeBitMapInPlace: nearest-neighbour scaling with per-axis repeat counts.
//
// For one axis from source length S to destination length D the scale is first made a multiple
// of 1/256: the effective length F = ((D × 256 / S) × S) / 256 (D rounded down). Every source item
// is then repeated r = F / S times, and q = ((F mod S) × 256) / S (rounded) of every 256 items
// once more; a spread table marks which. An item repeated 0 times is dropped, so a row the
// vertical walk drops is never read.
#include "process/resize.h"

#include <cstring>

#include "core/status.h"
#include "platform/far_heap.h"

namespace {

constexpr int kSpreadEntries = 256;
// Descriptor flags a resized copy keeps: the attributes, not the storage kind.
constexpr uint16_t kCarriedFlags = 0x1FC0;

struct AxisScale {
  int32_t effective;  // F
  int32_t repeat;     // r
  uint16_t fraction;  // q, in 256ths
};

AxisScale ScaleAxis(int32_t source, int32_t destination) {
  AxisScale s{};
  s.effective = ((destination * 256 / source) * source) / 256;
  s.repeat = s.effective / source;
  int32_t scaled = (s.effective % source) * 256;
  s.fraction = static_cast<uint16_t>(scaled / source + (scaled % source > source / 2 ? 1 : 0));
  return s;
}

// Walks one source row and writes the scaled pixels of one output row.
class RowScaler {
 public:
  RowScaler(int16_t bits, int32_t sourceWidth, int32_t destinationWidth, const AxisScale& scale,
            const uint8_t* spread)
      : bits_(bits),
        bytes_(bits / 8),
        sourceWidth_(sourceWidth),
        destinationWidth_(destinationWidth),
        scale_(scale),
        spread_(spread) {}

  void Scale(const uint8_t* source, uint8_t* out) const {
    int32_t p = 0;
    int32_t m = 0;
    int32_t stop = sourceWidth_ - 1;  // the pixel the walk ends at if the source runs out
    for (; m < sourceWidth_; ++m) {
      int32_t c = scale_.repeat + spread_[m % kSpreadEntries];
      for (int32_t i = 0; i < c && p < scale_.effective; ++i)
        Put(out, p++, source, m);
      if (p >= scale_.effective) {
        stop = m;
        break;
      }
    }
    while (p < destinationWidth_)
      Put(out, p++, source, stop);
  }

 private:
  void Put(uint8_t* out, int32_t p, const uint8_t* source, int32_t m) const {
    switch (bits_) {
      case 1:
        CopyPackedPixel(out, static_cast<uint32_t>(p), source + m / 8, static_cast<uint8_t>(m % 8),
                        1);
        break;
      case 4:
        CopyPackedPixel(out, static_cast<uint32_t>(p) * 4, source + m / 2,
                        static_cast<uint8_t>(m % 2 * 4), 4);
        break;
      default:
        std::memcpy(out + p * bytes_, source + m * bytes_, static_cast<size_t>(bytes_));
        break;
    }
  }

  int16_t bits_;
  int32_t bytes_;
  int32_t sourceWidth_;
  int32_t destinationWidth_;
  AxisScale scale_;
  const uint8_t* spread_;
};

bool Scalable(int16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

int16_t RowStatus(int32_t moved, uint16_t asked, int16_t shortStatus) {
  if (moved < 0) return static_cast<int16_t>(moved);
  if (moved == 0 && asked != 0) return shortStatus;
  return SUCCESS;
}

struct Buffers {
  uint8_t* out = nullptr;
  uint8_t* row = nullptr;
  ~Buffers() {
    FarFree(row);
    FarFree(out);
  }
};

// Steps through the source rows, writing each kept row r or r + 1 times.
int16_t ScaleRows(BitMap* source, BitMap* destination, const AxisScale& xs, const AxisScale& ys,
                  Buffers& b) {
  uint8_t spreadX[kSpreadEntries];
  uint8_t spreadY[kSpreadEntries];
  SpreadTable(xs.fraction, spreadX);
  SpreadTable(ys.fraction, spreadY);
  RowScaler scaler(source->BitsPerPixel, source->Width, destination->Width, xs, spreadX);
  uint16_t stride = destination->BytesPerLine;
  int32_t k = 0;
  for (int32_t l = 0; l < source->Height && k < ys.effective; ++l) {
    int32_t n = ys.repeat + spreadY[l % kSpreadEntries];
    if (n == 0) continue;
    int16_t status =
        RowStatus(GetBitMapRow(source, b.row, static_cast<int16_t>(l), source->BytesPerLine),
                  source->BytesPerLine, ERR_READ);
    if (status != SUCCESS) return status;
    scaler.Scale(b.row, b.out);
    for (; n > 0 && k < ys.effective; --n, ++k) {
      status = RowStatus(PutBitMapRow(destination, b.out, static_cast<int16_t>(k), stride), stride,
                         ERR_WRITE);
      if (status != SUCCESS) return status;
    }
  }
  std::memset(b.out, 0, stride);
  for (; k < destination->Height; ++k) {
    int16_t status = RowStatus(PutBitMapRow(destination, b.out, static_cast<int16_t>(k), stride),
                               stride, ERR_WRITE);
    if (status != SUCCESS) return status;
  }
  return SUCCESS;
}

}  // namespace

void SpreadTable(uint16_t q, uint8_t* table) {
  std::memset(table, 0, kSpreadEntries);
  if (q == 0) return;
  if (q > kSpreadEntries) q = kSpreadEntries;
  // 255 in 8.8 fixed point divided by q: the distance between marks.
  uint16_t step = static_cast<uint16_t>(0xFF00u / q);
  for (uint32_t i = 0; i < q; ++i) {
    uint32_t p = static_cast<uint32_t>(step) * i;
    uint32_t index = (p >> 8 & 0xFFFF) + ((p & 0xFF) >= 0x80 ? 1 : 0);
    if (index < kSpreadEntries) table[index] = 1;
  }
}

void CopyPackedPixel(uint8_t* destination, uint32_t destinationBit, const uint8_t* source,
                     uint8_t sourceBit, int16_t bits) {
  uint8_t* d = destination + destinationBit / 8;
  uint32_t within = destinationBit % 8;
  if (bits == 1) {
    if (within == 0) *d = 0;
    uint8_t mask = static_cast<uint8_t>(0x80u >> within);
    if ((*source >> (7 - sourceBit % 8)) & 1) {
      *d = static_cast<uint8_t>(*d | mask);
    } else {
      *d = static_cast<uint8_t>(*d & ~mask);
    }
  } else if (bits == 4) {
    uint8_t nibble = static_cast<uint8_t>(sourceBit == 0 ? *source >> 4 : *source & 0x0F);
    if (within == 0) {
      *d = static_cast<uint8_t>(nibble << 4);
    } else {
      *d = static_cast<uint8_t>(*d | nibble);
    }
  }
}

int16_t ResizeBitMap(BitMap* source, BitMap* destination) {
  if (!Scalable(source->BitsPerPixel) || destination->BitsPerPixel != source->BitsPerPixel) {
    return ERR_ARGUMENT;
  }
  destination->BgrOrder = source->BgrOrder;
  destination->Orientation = source->Orientation;
  destination->FileFormat = source->FileFormat;
  destination->XPosition = source->XPosition;
  destination->YPosition = source->YPosition;
  std::memcpy(destination->Palette, source->Palette, sizeof destination->Palette);

  if (source->Width <= 0 || source->Height <= 0 || destination->Width <= 0 ||
      destination->Height <= 0) {
    return ERR_RANGE;
  }
  AxisScale xs = ScaleAxis(source->Width, destination->Width);
  AxisScale ys = ScaleAxis(source->Height, destination->Height);
  if (xs.effective == 0 || ys.effective == 0) return ERR_RANGE;

  // Wide enough for the widest pixels and for a row of the destination's stride.
  uint32_t outBytes = static_cast<uint32_t>(destination->Width) * 4;
  if (outBytes < destination->BytesPerLine) outBytes = destination->BytesPerLine;
  Buffers b;
  b.out = static_cast<uint8_t*>(FarCalloc(outBytes));
  if (b.out != nullptr) b.row = static_cast<uint8_t*>(FarAlloc(source->BytesPerLine));
  if (b.row == nullptr) return ERR_NO_MEMORY;

  int16_t status = ScaleRows(source, destination, xs, ys, b);
  if (status != SUCCESS) return status;
  destination->BytesPerLine =
      static_cast<uint16_t>(PaddedRowBytes(destination->Width, destination->BitsPerPixel));
  return SUCCESS;
}

int16_t ResizeBitMapInPlace(BitMap* bitMap, int16_t width, int16_t height) {
  if (width == bitMap->Width && height == bitMap->Height) return SUCCESS;
  if (!Scalable(bitMap->BitsPerPixel)) return ERR_ARGUMENT;
  BitMap scaled{};
  InitBitMap(&scaled, width, height, bitMap->BitsPerPixel);
  int16_t status = AllocateBitMap(&scaled, MEM_ANY);
  if (status != SUCCESS) return status;
  scaled.Orientation = bitMap->Orientation;
  std::memcpy(scaled.Palette, bitMap->Palette, sizeof scaled.Palette);
  scaled.FileFormat = bitMap->FileFormat;
  scaled.XPosition = bitMap->XPosition;
  scaled.YPosition = bitMap->YPosition;
  scaled.FileSize = bitMap->FileSize;
  scaled.Flags = static_cast<uint16_t>(scaled.Flags | (bitMap->Flags & kCarriedFlags));
  std::memcpy(scaled.FileName, bitMap->FileName, 13);
  scaled.FileName[13] = '\0';
  scaled.BgrOrder = 0;

  status = ResizeBitMap(bitMap, &scaled);
  if (status != SUCCESS) {
    FreeBitMap(&scaled);
    return status;
  }
  FreeBitMap(bitMap);
  CopyBitMapDescriptor(bitMap, &scaled);
  return SUCCESS;
}
