// Forward colour conversion: pixels (blue first) to level-shifted Y, Cb, Cr samples with 7
// fraction bits, chrominance averaged over the MCU's luminance sampling.
//
// JFIF equations: Y = 0.299 R + 0.587 G + 0.114 B, Cb = -0.1687 R - 0.3313 G + 0.5 B,
// Cr = 0.5 R - 0.4187 G - 0.0813 B. Each is a sum of three table entries indexed by the blue,
// green and red byte and built for the level-shifted byte (v - 128): luminance entries carry 7
// fraction bits, chrominance entries 6, so that adding the 2 (or 4) pixels that share a
// chrominance sample gives their mean at 7 fraction bits with no division (halved once more for
// four pixels). 16-bit pixels index the same tables with their 5-bit channels, built for the
// channel widened to 8 bits (c << 3, low bits filled unless 0).
//
// The three contributions of one byte value are packed into one 64-bit entry, Y in bits 0..20,
// Cb in 21..41 and Cr in 42..62, each biased to be positive, so that one addition of three
// entries sums all nine table values, and one more addition per pixel sums a chrominance
// sample's pixels. No field can carry into the next: a field holds at most four pixels of three
// biased entries, below 2^19. The luminance biases of the three channels add up to 2^16, so the
// low 16 bits of a pixel's sum are its luminance sample as it stands, stored without a shift.
#include <bit>
#include <cmath>
#include <cstring>

#include "codec/encoder_internal.h"
#include "core/status.h"
#include "platform/far_heap.h"

namespace {

enum : int { kBlue, kGreen, kRed };

// Rows: Y, Cb, Cr; columns: blue, green, red.
constexpr double kCoefficients[3][3] = {
    {0.114, 0.587, 0.299}, {0.5, -0.33126, -0.16874}, {-0.08131, -0.41869, 0.5}};

constexpr int kFieldBits = 21;
constexpr uint64_t kFieldMask = (uint64_t{1} << kFieldBits) - 1;
constexpr int kCbShift = kFieldBits;
constexpr int kCrShift = 2 * kFieldBits;
// Per channel (blue, green, red), each above |0.587 x 128 x 128|, together 2^16.
constexpr int32_t kYBias[3] = {21846, 21845, 21845};
constexpr int32_t kCBias = 4096;  // above |0.5 x 128 x 64|

int32_t RoundToInt(double v) {
  return static_cast<int32_t>(std::lround(v));
}

uint8_t Widen5(int c5) {
  const int v = (c5 & 31) << 3;
  return static_cast<uint8_t>(v != 0 ? (v | 7) : 0);
}

struct Pixel {
  int b, g, r;
};

template <int Layout>
inline __attribute__((always_inline)) Pixel Fetch(const uint8_t* p, int x) {
  if constexpr (Layout == LAYOUT_24) {
    return {p[3 * x], p[3 * x + 1], p[3 * x + 2]};
  } else if constexpr (Layout == LAYOUT_32) {
    return {p[4 * x], p[4 * x + 1], p[4 * x + 2]};
  } else {
    const int w = p[2 * x] | (p[2 * x + 1] << 8);
    return {w & 31, (w >> 5) & 31, (w >> 10) & 31};
  }
}

// Fetch for a pixel of an MCU row `width` pixels wide: a 24-bit pixel other than the MCU row's
// last is read with one 4-byte load (its own three bytes and the next pixel's first), which
// stays inside the MCU's bytes.
template <int Layout, int width>
inline __attribute__((always_inline)) Pixel FetchInMcu(const uint8_t* p, int x) {
  if constexpr (Layout == LAYOUT_24) {
    if (x != width - 1) {
      uint32_t w;
      std::memcpy(&w, p + 3 * x, 4);
      if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
      return {static_cast<int>(w & 0xFF), static_cast<int>((w >> 8) & 0xFF),
              static_cast<int>((w >> 16) & 0xFF)};
    }
  }
  return Fetch<Layout>(p, x);
}

// H x V luminance blocks, one Cb and one Cr block, one chrominance sample and its H x V pixels
// at a time (the loops over the pixels of a sample unrolled, its sum in one register). Each
// pixel's luminance is stored as its sum is formed; the samples' sums are kept, and their
// chrominance fields taken out afterwards in a loop without lookups, which the compiler runs in
// vector registers.
template <int Layout, int H, int V>
inline __attribute__((always_inline)) void ConvertColour(const uint64_t* t,
                                                         const uint8_t* const* rows,
                                                         uint32_t offset, int16_t* blocks) {
  const uint64_t* tb = t + kBlue * 256;
  const uint64_t* tg = t + kGreen * 256;
  const uint64_t* tr = t + kRed * 256;
  constexpr int kShare = H * V;
  constexpr int32_t kBias = 3 * kCBias * kShare;
  uint64_t chromaSums[64];
  for (int cy = 0; cy < 8; ++cy) {
    const uint8_t* row[V];
    int16_t* yRow[V];
    for (int vy = 0; vy < V; ++vy) {
      const int y = cy * V + vy;
      row[vy] = rows[y] + offset;
      yRow[vy] = blocks + ((y >> 3) * H) * 64 + (y & 7) * 8;
    }
#pragma GCC unroll 8
    for (int cx = 0; cx < 8; ++cx) {
      uint64_t chroma = 0;
#pragma GCC unroll 2
      for (int vy = 0; vy < V; ++vy) {
#pragma GCC unroll 4
        for (int hx = 0; hx < H; ++hx) {
          const int x = cx * H + hx;
          const Pixel p = FetchInMcu<Layout, 8 * H>(row[vy], x);
          const uint64_t sum = tb[p.b] + tg[p.g] + tr[p.r];
          yRow[vy][(x >> 3) * 64 + (x & 7)] = static_cast<int16_t>(sum);
          chroma += sum;
        }
      }
      chromaSums[cy * 8 + cx] = chroma;
    }
  }
  // The sum of H x V pixels at 6 fraction bits: the mean at 7 fraction bits is sum x 2 / (H V).
  int16_t* cb = blocks + H * V * 64;
  int16_t* cr = cb + 64;
  for (int i = 0; i < 64; ++i) {
    const int32_t b = static_cast<int32_t>((chromaSums[i] >> kCbShift) & kFieldMask) - kBias;
    const int32_t r = static_cast<int32_t>((chromaSums[i] >> kCrShift) & kFieldMask) - kBias;
    if constexpr (kShare == 1) {
      cb[i] = static_cast<int16_t>(b * 2);
      cr[i] = static_cast<int16_t>(r * 2);
    } else if constexpr (kShare == 2) {
      cb[i] = static_cast<int16_t>(b);
      cr[i] = static_cast<int16_t>(r);
    } else {
      cb[i] = static_cast<int16_t>((b + 1) >> 1);
      cr[i] = static_cast<int16_t>((r + 1) >> 1);
    }
  }
}

inline __attribute__((always_inline)) void ConvertGrey(const uint8_t* const* rows, uint32_t offset,
                                                       int16_t h, int16_t v, int16_t* blocks) {
  for (int y = 0; y < 8 * v; ++y) {
    const uint8_t* row = rows[y] + offset;
    int16_t* yRow = blocks + ((y >> 3) * h) * 64 + (y & 7) * 8;
    for (int x = 0; x < 8 * h; ++x) {
      yRow[(x >> 3) * 64 + (x & 7)] = static_cast<int16_t>((row[x] - 128) * 128);
    }
  }
}

template <int Layout>
inline __attribute__((always_inline)) void ConvertLayout(const EncoderState* e,
                                                         const uint8_t* const* rows,
                                                         uint32_t offset, int16_t* blocks) {
  const uint64_t* t = e->ColourTables;
  const int16_t h = e->Params.HSampling[0];
  const int16_t v = e->Params.VSampling[0];
  if (h == 1 && v == 1) {
    ConvertColour<Layout, 1, 1>(t, rows, offset, blocks);
  } else if (h == 2 && v == 1) {
    ConvertColour<Layout, 2, 1>(t, rows, offset, blocks);
  } else if (h == 2 && v == 2) {
    ConvertColour<Layout, 2, 2>(t, rows, offset, blocks);
  } else {
    ConvertColour<Layout, 4, 1>(t, rows, offset, blocks);
  }
}

inline __attribute__((always_inline)) void Convert(const EncoderState* e,
                                                   const uint8_t* const* rows, uint32_t offset,
                                                   int16_t* blocks) {
  switch (e->Layout) {
    case LAYOUT_GREY:
      ConvertGrey(rows, offset, e->Params.HSampling[0], e->Params.VSampling[0], blocks);
      break;
    case LAYOUT_16:
      ConvertLayout<LAYOUT_16>(e, rows, offset, blocks);
      break;
    case LAYOUT_24:
      ConvertLayout<LAYOUT_24>(e, rows, offset, blocks);
      break;
    default:
      ConvertLayout<LAYOUT_32>(e, rows, offset, blocks);
      break;
  }
}

// Built twice, as the transform is: for AVX2 and for the baseline instruction set.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void ConvertAvx2(const EncoderState* e, const uint8_t* const* rows,
                                                 uint32_t offset, int16_t* blocks) {
  Convert(e, rows, offset, blocks);
}
#endif
void ConvertBaseline(const EncoderState* e, const uint8_t* const* rows, uint32_t offset,
                     int16_t* blocks) {
  Convert(e, rows, offset, blocks);
}

using ConvertFn = void (*)(const EncoderState*, const uint8_t* const*, uint32_t, int16_t*);

ConvertFn ChooseConvert() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();  // among the static constructors: the features may not be read yet
  if (__builtin_cpu_supports("avx2")) return ConvertAvx2;
#endif
  return ConvertBaseline;
}

// Chosen once, when the program starts.
const ConvertFn convertChosen = ChooseConvert();

}  // namespace

int16_t BuildColourTables(EncoderState* e) {
  if (e->Layout == LAYOUT_GREY) return 0;
  auto* tables = static_cast<uint64_t*>(AllocateCodecTable(3 * 256 * sizeof(uint64_t)));
  if (tables == nullptr) return ERR_NO_MEMORY;
  const int entries = e->Layout == LAYOUT_16 ? 32 : 256;
  for (int channel = 0; channel < 3; ++channel) {
    for (int i = 0; i < 256; ++i) {
      const int value = i < entries ? (entries == 32 ? Widen5(i) : i) : 128;
      const double level = value - 128;
      const uint64_t y = static_cast<uint64_t>(RoundToInt(kCoefficients[0][channel] * level * 128) +
                                               kYBias[channel]);
      const uint64_t cb =
          static_cast<uint64_t>(RoundToInt(kCoefficients[1][channel] * level * 64) + kCBias);
      const uint64_t cr =
          static_cast<uint64_t>(RoundToInt(kCoefficients[2][channel] * level * 64) + kCBias);
      tables[channel * 256 + i] = y | (cb << kCbShift) | (cr << kCrShift);
    }
  }
  e->ColourTables = tables;
  return 0;
}

void ConvertMcu(const EncoderState* e, const uint8_t* const* rows, uint32_t offset,
                int16_t* blocks) {
  convertChosen(e, rows, offset, blocks);
}
