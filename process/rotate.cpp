// RotateBitMap: nearest-pixel inverse mapping with integer sine and cosine tables.
//
// The angle is normalised to table index n = 180 − degrees (0..359). A new pixel (row k, column
// l) is placed relative to the centre of the new image, turned by n and placed relative to the
// centre of the source. Centres are pixel centres, (size − 1) / 2, so the arithmetic runs on
// doubled coordinates: with A = (new height − 1) − 2k and B = (new width − 1) − 2l,
//
//   source row    = ((H − 1) × 10000 + cos n × A − sin n × B) / 20000
//   source column = ((W − 1) × 10000 + cos n × B + sin n × A) / 20000
//
// each rounded to nearest (floor of value + 1/2, right also for negative values). Quarter and half
// turns of images whose size allows it are then exact permutations of the pixels.
//
// The source is read through a window of row parts: the new image is made in bands of rows, each
// band in blocks of columns, and the source rectangle a block needs (the mapping is affine, so the
// block's four corners bound it) is loaded into the window once. Rows and columns of a turned image
// cross many source rows, so a cache of whole source rows would be reloaded for nearly every pixel.
#include "process/rotate.h"

#include <climits>
#include <cstring>
#include <initializer_list>

#include "core/status.h"
#include "platform/far_heap.h"
#include "platform/progress.h"

namespace {

constexpr int kDegrees = 360;
constexpr int32_t kScale = 10000;  // the tables hold sine and cosine × 10000

constexpr double kPi = 3.14159265358979323846;

// Taylor series of sin x for |x| <= pi/2, exact to the last bit of a double well before 30 terms.
constexpr double SinSeries(double x) {
  double term = x;
  double sum = x;
  for (int i = 1; i < 30; ++i) {
    term *= -x * x / ((2.0 * i) * (2.0 * i + 1.0));
    sum += term;
  }
  return sum;
}

constexpr double SinDegrees(int d) {
  if (d <= 90) return SinSeries(d * kPi / 180.0);
  if (d <= 270) return SinSeries((180 - d) * kPi / 180.0);
  return SinSeries((d - 360) * kPi / 180.0);
}

struct Tables {
  int16_t sine[kDegrees];
  int16_t cosine[kDegrees];
};

// Each entry is the value × 10000 plus 0.5, truncated toward zero (the conversion truncates).
constexpr Tables MakeTables() {
  Tables t{};
  for (int d = 0; d < kDegrees; ++d) {
    t.sine[d] = static_cast<int16_t>(SinDegrees(d) * kScale + 0.5);
    t.cosine[d] = static_cast<int16_t>(SinDegrees((d + 90) % kDegrees) * kScale + 0.5);
  }
  return t;
}

constexpr Tables kTables = MakeTables();

int64_t FloorDiv(int64_t v, int64_t d) {
  return v >= 0 ? v / d : -((-v + d - 1) / d);
}

int32_t RoundDiv(int64_t v, int64_t d) {
  return static_cast<int32_t>(v >= 0 ? (v + d / 2) / d : -((-v + d / 2) / d));
}

bool Rotatable(int16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

int16_t RowStatus(int32_t moved, uint32_t asked, int16_t shortStatus) {
  if (moved < 0) return static_cast<int16_t>(moved);
  if (moved == 0 && asked != 0) return shortStatus;
  return SUCCESS;
}

// Byte offset of pixel x in a row, and the end of the bytes that hold pixels up to x.
int32_t ByteOf(int32_t x, int32_t bits) {
  return x * bits / 8;
}
int32_t ByteEnd(int32_t x, int32_t bits) {
  return ((x + 1) * bits + 7) / 8;
}

// The affine inverse mapping in doubled coordinates, stepped along a row.
struct Mapping {
  int64_t cosine;
  int64_t sine;
  int32_t sourceWidth;
  int32_t sourceHeight;
  int32_t newWidth;
  int32_t newHeight;

  // Numerators of source row and column (to be divided by 20000) for new pixel (k, l).
  int64_t RowAt(int32_t k, int32_t l) const {
    return int64_t{sourceHeight - 1} * kScale + cosine * A(k) - sine * B(l);
  }
  int64_t ColumnAt(int32_t k, int32_t l) const {
    return int64_t{sourceWidth - 1} * kScale + cosine * B(l) + sine * A(k);
  }
  int64_t A(int32_t k) const { return int64_t{newHeight - 1} - 2 * int64_t{k}; }
  int64_t B(int32_t l) const { return int64_t{newWidth - 1} - 2 * int64_t{l}; }
  static int32_t Place(int64_t numerator) {
    return static_cast<int32_t>(FloorDiv(numerator + kScale, 2 * kScale));
  }
};

// A block of new pixels: rows k0..k1 − 1, columns l0..l1 − 1.
struct Block {
  int32_t k0, k1, l0, l1;
};

// The source rectangle a block reads, clipped to the image (empty when it lies outside).
struct Rect {
  int32_t row0, row1, column0, column1;  // inclusive; column0 aligned to 8 pixels
  bool Empty() const { return row0 > row1 || column0 > column1; }
};

Rect SourceRect(const Mapping& m, const Block& b) {
  Rect r{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
  for (int32_t k : {b.k0, b.k1 - 1}) {
    for (int32_t l : {b.l0, b.l1 - 1}) {
      int32_t ys = Mapping::Place(m.RowAt(k, l));
      int32_t xs = Mapping::Place(m.ColumnAt(k, l));
      if (ys < r.row0) r.row0 = ys;
      if (ys > r.row1) r.row1 = ys;
      if (xs < r.column0) r.column0 = xs;
      if (xs > r.column1) r.column1 = xs;
    }
  }
  if (r.row0 < 0) r.row0 = 0;
  if (r.row1 > m.sourceHeight - 1) r.row1 = m.sourceHeight - 1;
  if (r.column0 < 0) r.column0 = 0;
  if (r.column1 > m.sourceWidth - 1) r.column1 = m.sourceWidth - 1;
  r.column0 &= ~7;
  return r;
}

class Rotator {
 public:
  Rotator(BitMap* source, BitMap* target, const Mapping& mapping)
      : source_(source),
        target_(target),
        m_(mapping),
        bits_(source->BitsPerPixel),
        bottomUp_(source->Orientation == 0 || source->Orientation == 1) {}

  ~Rotator() {
    FarFree(window_);
    FarFree(band_);
  }

  // The band as many rows high as memory allows (32 down to 1) and a window of up to 256 KB
  // (at least 16 KB, enough for a block 8 columns wide).
  bool AllocateBuffers() {
    uint32_t stride = target_->BytesPerLine;
    for (int32_t rows = 32; rows >= 1; rows /= 2) {
      band_ = static_cast<uint8_t*>(FarAlloc(stride * static_cast<uint32_t>(rows)));
      if (band_ == nullptr) continue;
      for (uint32_t bytes = 256 * 1024; bytes >= 16 * 1024; bytes /= 2) {
        window_ = static_cast<uint8_t*>(FarAlloc(bytes + kSlack));
        if (window_ != nullptr) {
          bandRows_ = rows;
          windowBytes_ = bytes;
          return true;
        }
      }
      FarFree(band_);
      band_ = nullptr;
    }
    return false;
  }

  int16_t Run() {
    uint32_t stride = target_->BytesPerLine;
    for (int32_t k0 = 0; k0 < m_.newHeight; k0 += bandRows_) {
      int32_t k1 = k0 + bandRows_ < m_.newHeight ? k0 + bandRows_ : m_.newHeight;
      std::memset(band_, 0, stride * static_cast<uint32_t>(k1 - k0));
      bandStart_ = k0;
      int16_t status = FillColumns({k0, k1, 0, m_.newWidth});
      if (status != SUCCESS) return status;
      for (int32_t k = k0; k < k1; ++k) {
        uint8_t* row = band_ + static_cast<size_t>(k - k0) * stride;
        status = RowStatus(PutBitMapRow(target_, row, static_cast<int16_t>(k), stride), stride,
                           ERR_WRITE);
        if (status != SUCCESS) return status;
      }
      ReportProgress(static_cast<uint32_t>(k1), static_cast<uint32_t>(m_.newHeight));
    }
    return SUCCESS;
  }

 private:
  static constexpr uint32_t kSlack = 4;  // XMS moves even byte counts: one spare byte

  // Fills a block, halving it by columns until the source rectangle fits the window.
  int16_t FillColumns(const Block& b) {
    Rect r = SourceRect(m_, b);
    if (r.Empty()) return SUCCESS;
    uint32_t rowBytes = static_cast<uint32_t>(ByteEnd(r.column1, bits_) - ByteOf(r.column0, bits_));
    uint32_t need = rowBytes * static_cast<uint32_t>(r.row1 - r.row0 + 1);
    if (need > windowBytes_ && b.l1 - b.l0 > 8) {
      int32_t half = (b.l1 - b.l0) / 2 & ~7;
      int32_t middle = b.l0 + (half < 8 ? 8 : half);
      int16_t status = FillColumns({b.k0, b.k1, b.l0, middle});
      if (status != SUCCESS) return status;
      return FillColumns({b.k0, b.k1, middle, b.l1});
    }
    if (need > windowBytes_) return ERR_NO_MEMORY;  // cannot happen with a 16 KB window
    int16_t status = LoadWindow(r, rowBytes);
    if (status != SUCCESS) return status;
    MapBlock(b, r, rowBytes);
    return SUCCESS;
  }

  int16_t LoadWindow(const Rect& r, uint32_t rowBytes) {
    for (int32_t y = r.row0; y <= r.row1; ++y) {
      int32_t stored = bottomUp_ ? m_.sourceHeight - 1 - y : y;
      uint8_t* at = window_ + static_cast<size_t>(y - r.row0) * rowBytes;
      auto count = static_cast<uint16_t>(rowBytes);
      int32_t got = GetBitMapRowPart(source_, at, static_cast<int16_t>(stored),
                                     static_cast<int16_t>(r.column0), count);
      int16_t status = RowStatus(got, count, ERR_READ);
      if (status != SUCCESS) return status;
    }
    return SUCCESS;
  }

  void MapBlock(const Block& b, const Rect& r, uint32_t rowBytes) {
    switch (bits_) {
      case 1:
        MapPixels(b, r, rowBytes, [](const uint8_t* row, int32_t x, uint8_t* out, int32_t l) {
          if ((row[x / 8] >> (7 - x % 8)) & 1)
            out[l / 8] = static_cast<uint8_t>(out[l / 8] | 0x80 >> (l % 8));
        });
        break;
      case 4:
        MapPixels(b, r, rowBytes, [](const uint8_t* row, int32_t x, uint8_t* out, int32_t l) {
          uint8_t nibble = static_cast<uint8_t>(x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F);
          out[l / 2] = static_cast<uint8_t>(out[l / 2] | (l % 2 == 0 ? nibble << 4 : nibble));
        });
        break;
      case 8:
        MapPixels(b, r, rowBytes,
                  [](const uint8_t* row, int32_t x, uint8_t* out, int32_t l) { out[l] = row[x]; });
        break;
      case 16:
        MapPixels(b, r, rowBytes, [](const uint8_t* row, int32_t x, uint8_t* out, int32_t l) {
          std::memcpy(out + 2 * l, row + 2 * x, 2);
        });
        break;
      case 24:
        MapPixels(b, r, rowBytes, [](const uint8_t* row, int32_t x, uint8_t* out, int32_t l) {
          std::memcpy(out + 3 * l, row + 3 * x, 3);
        });
        break;
      default:
        MapPixels(b, r, rowBytes, [](const uint8_t* row, int32_t x, uint8_t* out, int32_t l) {
          std::memcpy(out + 4 * l, row + 4 * x, 4);
        });
        break;
    }
  }

  // Steps along each new row of the block; pixels that land outside the source keep 0.
  template <typename Copy>
  void MapPixels(const Block& b, const Rect& r, uint32_t rowBytes, Copy copy) {
    uint32_t stride = target_->BytesPerLine;
    int64_t rowStep = 2 * m_.sine;  // B falls by 2 per column
    int64_t columnStep = -2 * m_.cosine;
    for (int32_t k = b.k0; k < b.k1; ++k) {
      uint8_t* out = band_ + static_cast<size_t>(k - bandStart_) * stride;
      int64_t rowNum = m_.RowAt(k, b.l0) + kScale;
      int64_t columnNum = m_.ColumnAt(k, b.l0) + kScale;
      for (int32_t l = b.l0; l < b.l1; ++l, rowNum += rowStep, columnNum += columnStep) {
        int64_t ys = FloorDiv(rowNum, 2 * kScale);
        int64_t xs = FloorDiv(columnNum, 2 * kScale);
        if (ys < r.row0 || ys > r.row1 || xs < r.column0 || xs > r.column1) continue;
        const uint8_t* row = window_ + static_cast<size_t>(ys - r.row0) * rowBytes;
        copy(row, static_cast<int32_t>(xs - r.column0), out, l);
      }
    }
  }

  BitMap* source_;
  BitMap* target_;
  Mapping m_;
  int16_t bits_;
  bool bottomUp_;
  uint8_t* band_ = nullptr;
  uint8_t* window_ = nullptr;
  int32_t bandRows_ = 0;
  int32_t bandStart_ = 0;
  uint32_t windowBytes_ = 0;
};

struct NewSize {
  int32_t width;
  int32_t height;
};

// The size that holds the whole turned image: the corners (±(W + 1) / 2, ±(H + 1) / 2) turned,
// the span of their first values + 1 as width and of their second values as height, each with
// its lowest bit cleared.
NewSize GrownSize(int32_t width, int32_t height, int16_t n) {
  int32_t hw = (width + 1) / 2;
  int32_t hh = (height + 1) / 2;
  int32_t minFirst = INT32_MAX, maxFirst = INT32_MIN, minSecond = INT32_MAX, maxSecond = INT32_MIN;
  for (int32_t x : {-hw, hw}) {
    for (int32_t y : {hh, -hh}) {
      RotatedPoint p = RotatePoint(x, y, n);
      if (p.first < minFirst) minFirst = p.first;
      if (p.first > maxFirst) maxFirst = p.first;
      if (p.second < minSecond) minSecond = p.second;
      if (p.second > maxSecond) maxSecond = p.second;
    }
  }
  return {(maxFirst - minFirst + 1) & ~1, (maxSecond - minSecond + 1) & ~1};
}

void CarryFields(const BitMap* source, BitMap* target) {
  target->BgrOrder = source->BgrOrder;
  target->FileFormat = source->FileFormat;
  target->XPosition = source->XPosition;
  target->YPosition = source->YPosition;
  target->FileSize = source->FileSize;
  std::memcpy(target->Palette, source->Palette, sizeof target->Palette);
  std::memcpy(target->FileName, source->FileName, 13);
  target->FileName[13] = '\0';
  target->Orientation = 2;
}

}  // namespace

int16_t SineTimes10000(int16_t degrees) {
  return kTables.sine[((degrees % kDegrees) + kDegrees) % kDegrees];
}

int16_t CosineTimes10000(int16_t degrees) {
  return kTables.cosine[((degrees % kDegrees) + kDegrees) % kDegrees];
}

RotatedPoint RotatePoint(int32_t a, int32_t b, int16_t n) {
  int64_t c = CosineTimes10000(n);
  int64_t s = SineTimes10000(n);
  return {RoundDiv(c * a - s * b, kScale), RoundDiv(c * b + s * a, kScale)};
}

int16_t RotateBitMap(BitMap* bitMap, int16_t degrees, int16_t resize) {
  if (degrees == 0) return SUCCESS;
  if (!Rotatable(bitMap->BitsPerPixel)) return ERR_ARGUMENT;
  int32_t width = bitMap->Width;
  int32_t height = bitMap->Height;
  if (width <= 0 || height <= 0) return ERR_RANGE;
  auto n = static_cast<int16_t>(((180 - int32_t{degrees}) % kDegrees + kDegrees) % kDegrees);

  NewSize size{width, height};
  if (resize != 0) size = GrownSize(width, height, n);
  if (size.width <= 0 || size.height <= 0 || size.width > INT16_MAX || size.height > INT16_MAX ||
      PaddedRowBytes(size.width, bitMap->BitsPerPixel) > UINT16_MAX) {
    return ERR_RANGE;
  }

  BitMap turned{};
  InitBitMap(&turned, static_cast<int16_t>(size.width), static_cast<int16_t>(size.height),
             bitMap->BitsPerPixel);
  Mapping mapping{CosineTimes10000(n), SineTimes10000(n), width, height, size.width, size.height};
  Rotator rotator(bitMap, &turned, mapping);
  if (!rotator.AllocateBuffers()) return ERR_NO_MEMORY;
  int16_t status = AllocateBitMap(&turned, MEM_NOT_CONVENTIONAL);
  if (status != SUCCESS) return status;
  CarryFields(bitMap, &turned);

  status = rotator.Run();
  if (status != SUCCESS) {
    FreeBitMap(&turned);
    return status;
  }
  FreeBitMap(bitMap);
  CopyBitMapDescriptor(bitMap, &turned);
  return SUCCESS;
}
