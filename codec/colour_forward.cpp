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
//
// Where the processor has AVX2, eight pixels are converted at a time without the tables. Each
// table value is a function of the level L = v - 128 alone, T(L) = round(k L 2^f), and for each
// of the nine a multiplier M and bias B are found once, when the program starts, such that
// (L M + B) >> 16 == T(L) for all 256 levels (checked for every level; if any value had no such
// form, the tables would be used). With M = 256 P + Q and B = Q, L M + B is one vpmaddwd of the
// 16-bit pair (256 L, L + 1) by (P, Q), so a pixel byte needs one shuffle and one addition to
// become its pair. The value shifted down by 16 is the high word of the 32-bit product, so the
// three values of an output are added as 16-bit words (nothing carries in from the low words):
// each is floored on its own, as the table adds three separately rounded entries, and the
// samples are the table's bit for bit. The blue value of Cb and the red value of Cr are 32 L
// exactly and need no product.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "codec/encoder_internal.h"
#include "core/status.h"
#include "platform/far_heap.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

// The table value of output `o` (Y, Cb, Cr) for channel `c` at level L = v - 128: 7 fraction
// bits for luminance, 6 for chrominance.
int32_t TableTerm(int o, int c, int level) {
  return RoundToInt(kCoefficients[o][c] * static_cast<double>(level) * (o == 0 ? 128 : 64));
}

#if defined(__x86_64__) || defined(__i386__)
// The fixed-point form of the nine table values for the vector conversion (see the top of the
// file). Pair[o][c] holds P in its low 16 bits and Q in its high 16 bits, the order in which
// vpmaddwd meets 256 L and L + 1, eight times over (a vector operand).
constexpr int kTermShift = 16;
struct alignas(32) VectorTerms {
  int32_t Pair[3][3][8];
  int32_t Exact;  // 1 when every value has its fixed-point form
};

// (256 L P + (L + 1) Q) >> 16 as vpmaddwd and an arithmetic shift form it: two 16-bit products
// added in 32 bits.
int32_t FixedTerm(int level, int32_t p, int32_t q) {
  const int64_t sum = int64_t{256 * level} * p + int64_t{level + 1} * q;
  if (sum < INT32_MIN || sum > INT32_MAX) return INT32_MIN;  // would wrap: never a table value
  return static_cast<int32_t>(sum) >> kTermShift;
}

bool FitsInt16(int64_t v) {
  return v >= INT16_MIN && v <= INT16_MAX;
}

// Finds P and Q for one table value: multipliers M near k 2^f 2^16, and for each the range of
// biases [lo, hi] that floors every level to its value; Q is a bias in that range with
// Q = M mod 256, P = (M - Q) / 256. The result is checked for every level.
bool FindPair(int o, int c, int32_t* pair) {
  const double scale = (o == 0 ? 128 : 64) * static_cast<double>(1 << kTermShift);
  const int64_t nearest = std::llround(kCoefficients[o][c] * scale);
  for (int d = 0; d <= 128; ++d) {
    const int64_t m = nearest + ((d & 1) != 0 ? (d + 1) / 2 : -(d / 2));
    int64_t lo = INT64_MIN, hi = INT64_MAX;
    for (int level = -128; level < 128; ++level) {
      const int64_t t = TableTerm(o, c, level);
      lo = std::max(lo, t * (int64_t{1} << kTermShift) - level * m);
      hi = std::min(hi, (t + 1) * (int64_t{1} << kTermShift) - 1 - level * m);
    }
    lo = std::max<int64_t>(lo, INT16_MIN);
    hi = std::min<int64_t>(hi, INT16_MAX);
    for (int64_t q = lo + (((m - lo) % 256) + 256) % 256; q <= hi; q += 256) {
      const int64_t p = (m - q) / 256;
      if (!FitsInt16(p)) continue;
      bool exact = true;
      for (int level = -128; level < 128 && exact; ++level) {
        exact = FixedTerm(level, static_cast<int32_t>(p), static_cast<int32_t>(q)) ==
                TableTerm(o, c, level);
      }
      if (!exact) continue;
      *pair = static_cast<int32_t>(static_cast<uint32_t>(p & 0xFFFF) |
                                   (static_cast<uint32_t>(q & 0xFFFF) << 16));
      return true;
    }
  }
  return false;
}

// The blue value of Cb and the red value of Cr (coefficient 0.5 at 6 fraction bits) are 32 L
// exactly; the vector conversion takes them as the level shifted left by 5, without a product.
constexpr int kHalfShift = 5;

bool IsHalf(int o, int c) {
  for (int level = -128; level < 128; ++level) {
    if (TableTerm(o, c, level) != level * (1 << kHalfShift)) return false;
  }
  return true;
}

// The vector conversion adds an output's three values in 16 bits (chrominance with 32 more, and
// two pixels' at a time), and a chrominance sample's four pixels x 2^16 in 32 bits.
bool SumsFit() {
  for (int o = 0; o < 3; ++o) {
    int32_t most = 0, least = 0;
    for (int c = 0; c < 3; ++c) {
      int32_t high = INT32_MIN, low = INT32_MAX;
      for (int level = -128; level < 128; ++level) {
        high = std::max(high, TableTerm(o, c, level));
        low = std::min(low, TableTerm(o, c, level));
      }
      most += high;
      least += low;
    }
    const int32_t excess = o == 0 ? 0 : 1 << kHalfShift;
    const int pixels = o == 0 ? 1 : 2;
    if (!FitsInt16(int64_t{pixels} * (most + excess)) ||
        !FitsInt16(int64_t{pixels} * (least + excess))) {
      return false;
    }
    if (o != 0 && (!FitsInt16(4 * int64_t{most} + 1) || !FitsInt16(4 * int64_t{least}))) {
      return false;
    }
  }
  return true;
}

VectorTerms BuildVectorTerms() {
  VectorTerms terms{};
  terms.Exact = IsHalf(1, kBlue) && IsHalf(2, kRed) && SumsFit() ? 1 : 0;
  for (int o = 0; o < 3; ++o) {
    for (int c = 0; c < 3; ++c) {
      int32_t pair = 0;
      if (!FindPair(o, c, &pair)) terms.Exact = 0;
      std::fill(terms.Pair[o][c], terms.Pair[o][c] + 8, pair);
    }
  }
  return terms;
}

// Found once, when the program starts (they depend on the coefficients alone; about 40 us).
const VectorTerms vectorTerms = BuildVectorTerms();
#endif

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

#if defined(__x86_64__) || defined(__i386__)
// The pairs (256 L, L + 1) of eight pixels for one channel, one pixel per 32-bit lane. A shuffle
// places the byte v as the words (256 v, v); adding (-32768, -127) makes them (256 (v - 128),
// v - 127) in 16-bit arithmetic.
__attribute__((target("avx2"), always_inline)) inline __m256i LevelPairs(__m256i bytes) {
  return _mm256_add_epi16(bytes, _mm256_set1_epi32(static_cast<int32_t>(0xFF818000u)));
}

// Shuffle control that takes the byte at `first + step * i + channel` of each 16-byte lane to
// bytes 1 and 2 of lane word i (i = 0..3), zeros elsewhere.
constexpr uint32_t ShuffleWord(int index) {
  const auto b = static_cast<uint32_t>(index);
  return 0x80u | (b << 8) | (b << 16) | 0x80000000u;
}

__attribute__((target("avx2"), always_inline)) inline __m256i ChannelShuffle(int first0, int first1,
                                                                             int step,
                                                                             int channel) {
  return _mm256_setr_epi32(static_cast<int32_t>(ShuffleWord(first0 + channel)),
                           static_cast<int32_t>(ShuffleWord(first0 + step + channel)),
                           static_cast<int32_t>(ShuffleWord(first0 + 2 * step + channel)),
                           static_cast<int32_t>(ShuffleWord(first0 + 3 * step + channel)),
                           static_cast<int32_t>(ShuffleWord(first1 + channel)),
                           static_cast<int32_t>(ShuffleWord(first1 + step + channel)),
                           static_cast<int32_t>(ShuffleWord(first1 + 2 * step + channel)),
                           static_cast<int32_t>(ShuffleWord(first1 + 3 * step + channel)));
}

// The three channels' level pairs of eight consecutive pixels at p, reading only their bytes.
template <int Layout>
struct PixelLoader;

// 24 bytes: the first 16 in the low lane (pixels 0..3 at 0, 3, 6, 9), bytes 8..23 in the high
// lane (pixels 4..7 at 4, 7, 10, 13 of it).
template <>
struct PixelLoader<LAYOUT_24> {
  static constexpr int kBytes = 3;
  __m256i Shuffle[3];
  __attribute__((target("avx2"), always_inline)) PixelLoader() {
    for (int c = 0; c < 3; ++c)
      Shuffle[c] = ChannelShuffle(0, 4, 3, c);
  }
  __attribute__((target("avx2"), always_inline)) void Load(const uint8_t* p, __m256i* pairs) const {
    const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 8),
                                              reinterpret_cast<const __m128i*>(p));
    for (int c = 0; c < 3; ++c)
      pairs[c] = LevelPairs(_mm256_shuffle_epi8(bytes, Shuffle[c]));
  }
};

// 32 bytes: pixels 0..3 in the low lane, 4..7 in the high lane, the fourth byte unused.
template <>
struct PixelLoader<LAYOUT_32> {
  static constexpr int kBytes = 4;
  __m256i Shuffle[3];
  __attribute__((target("avx2"), always_inline)) PixelLoader() {
    for (int c = 0; c < 3; ++c)
      Shuffle[c] = ChannelShuffle(0, 0, 4, c);
  }
  __attribute__((target("avx2"), always_inline)) void Load(const uint8_t* p, __m256i* pairs) const {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    for (int c = 0; c < 3; ++c)
      pairs[c] = LevelPairs(_mm256_shuffle_epi8(bytes, Shuffle[c]));
  }
};

// 16 bytes: eight 5-bit-per-channel words (blue in bits 0..4), each channel widened as Widen5
// does: c << 3 with the low bits filled, 0 kept 0.
template <>
struct PixelLoader<LAYOUT_16> {
  static constexpr int kBytes = 2;
  __attribute__((target("avx2"), always_inline)) void Load(const uint8_t* p, __m256i* pairs) const {
    const __m256i words =
        _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const __m256i five = _mm256_set1_epi32(31);
    for (int c = 0; c < 3; ++c) {
      const __m256i c5 = _mm256_and_si256(_mm256_srli_epi32(words, 5 * c), five);
      const __m256i filled = _mm256_or_si256(_mm256_slli_epi32(c5, 3), _mm256_set1_epi32(7));
      const __m256i v = _mm256_andnot_si256(_mm256_cmpeq_epi32(c5, _mm256_setzero_si256()), filled);
      const __m256i bytes = _mm256_or_si256(_mm256_slli_epi32(v, 8), _mm256_slli_epi32(v, 16));
      pairs[c] = LevelPairs(bytes);
    }
  }
};

// One output (Y, Cb or Cr) of eight pixels, in the high 16 bits of each 32-bit lane: the three
// channels' fixed-point products added as 16-bit words. The high word of each product is its
// value shifted down by 16 (floored on its own, as each table entry is rounded on its own), and
// 16-bit additions carry nothing from the low words into it; the sum of the three fits 16 bits.
// The low words are left over from the products.
__attribute__((target("avx2"), always_inline)) inline __m256i Product(__m256i pairs,
                                                                      const int32_t* k) {
  return _mm256_madd_epi16(pairs, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k)));
}

__attribute__((target("avx2"), always_inline)) inline __m256i OutputHigh(const __m256i* pairs,
                                                                         const int32_t (*k)[8]) {
  const __m256i b = Product(pairs[kBlue], k[kBlue]);
  const __m256i g = Product(pairs[kGreen], k[kGreen]);
  const __m256i r = Product(pairs[kRed], k[kRed]);
  return _mm256_add_epi16(_mm256_add_epi16(b, g), r);
}

// The same for a chrominance output whose value for channel `half` is 32 L: the pair's high
// word L + 1 shifted left by 5 gives 32 L + 32 there (the 32 is taken out again in Mean).
template <int half>
__attribute__((target("avx2"), always_inline)) inline __m256i ChromaHigh(const __m256i* pairs,
                                                                         const int32_t (*k)[8]) {
  constexpr int first = half == kBlue ? kGreen : kBlue;
  constexpr int second = half == kRed ? kGreen : kRed;
  const __m256i a = Product(pairs[first], k[first]);
  const __m256i b = Product(pairs[second], k[second]);
  return _mm256_add_epi16(_mm256_add_epi16(a, b), _mm256_slli_epi16(pairs[half], kHalfShift));
}

// Two sets of eight 32-bit samples (within 16 bits) to 16 bits, stored at `first` and `second`.
__attribute__((target("avx2"), always_inline)) inline void Store8x2(int16_t* first, int16_t* second,
                                                                    __m256i a, __m256i b) {
  const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(first), _mm256_castsi256_si128(packed));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(second), _mm256_extracti128_si256(packed, 1));
}

// The sums of the H x V pixels of each of the eight chrominance samples of one sample row, in
// order, from the per-pixel sums (over the V rows) of the H groups of eight pixels. The values
// are held as value x 2^16 (the low words cleared), so that 32-bit additions are exact.
template <int H>
__attribute__((target("avx2"), always_inline)) inline __m256i SampleSums(const __m256i* groups) {
  if constexpr (H == 1) {
    return groups[0];
  } else if constexpr (H == 2) {
    // Pairs of pixels 0..7 and 8..15: samples 0 1 4 5 | 2 3 6 7.
    return _mm256_permute4x64_epi64(_mm256_hadd_epi32(groups[0], groups[1]), 0xD8);
  } else {
    // Fours of pixels 0..31: samples 0 2 4 6 | 1 3 5 7.
    const __m256i fours = _mm256_hadd_epi32(_mm256_hadd_epi32(groups[0], groups[1]),
                                            _mm256_hadd_epi32(groups[2], groups[3]));
    return _mm256_permutevar8x32_epi32(fours, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
  }
}

// The mean at 7 fraction bits of H x V values with 6, as the table path forms it (x 2, as it is,
// (s + 1) >> 1), from the sum x 2^16 with 32 added per pixel (ChromaHigh).
template <int kShare>
__attribute__((target("avx2"), always_inline)) inline __m256i Mean(__m256i sum) {
  constexpr int32_t kExcess = kShare << (kHalfShift + kTermShift);
  if constexpr (kShare == 1) {
    return _mm256_srai_epi32(_mm256_sub_epi32(sum, _mm256_set1_epi32(kExcess)), kTermShift - 1);
  } else if constexpr (kShare == 2) {
    return _mm256_srai_epi32(_mm256_sub_epi32(sum, _mm256_set1_epi32(kExcess)), kTermShift);
  } else {
    return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32((1 << kTermShift) - kExcess)),
                             kTermShift + 1);
  }
}

// Two rows of eight samples, in 32-bit lanes, to 16 bits at `out` (the first row) and out + 8.
__attribute__((target("avx2"), always_inline)) inline void StoreRows(int16_t* out, __m256i first,
                                                                     __m256i second) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), 0xD8));
}

// Cb and Cr of one sample row from the per-pixel sums of its H groups of eight pixels.
template <int H, int kShare>
__attribute__((target("avx2"), always_inline)) inline void StoreChroma(int16_t* cb, int16_t* cr,
                                                                       __m256i* cbSums,
                                                                       __m256i* crSums) {
  const __m256i high = _mm256_set1_epi32(static_cast<int32_t>(0xFFFF0000u));
#pragma GCC unroll 4
  for (int g = 0; g < H; ++g) {
    cbSums[g] = _mm256_and_si256(cbSums[g], high);
    crSums[g] = _mm256_and_si256(crSums[g], high);
  }
  Store8x2(cb, cr, Mean<kShare>(SampleSums<H>(cbSums)), Mean<kShare>(SampleSums<H>(crSums)));
}

// One MCU into the same blocks as ConvertColour, two pixel rows at a time (two chrominance sample
// rows, or with V = 2 the two pixel rows of one), each in groups of eight pixels. The
// chrominance sum of a sample's two rows (V = 2) is formed in the high words too (two pixels'
// values, within 16 bits: SumsFit).
template <int Layout, int H, int V>
__attribute__((target("avx2"), always_inline)) inline void ConvertColourVector(
    const VectorTerms* terms, const uint8_t* const* rows, uint32_t offset, int16_t* blocks) {
  const PixelLoader<Layout> loader;
  const int32_t(*k)[3][8] = terms->Pair;
  int16_t* cb = blocks + H * V * 64;
  int16_t* cr = cb + 64;
  for (int y = 0; y < 8 * V; y += 2) {
    const uint8_t* row0 = rows[y] + offset;
    const uint8_t* row1 = rows[y + 1] + offset;
    int16_t* yRows = blocks + ((y >> 3) * H) * 64 + (y & 7) * 8;
    __m256i cbSums[2][H], crSums[2][H];
#pragma GCC unroll 4
    for (int g = 0; g < H; ++g) {
      __m256i pairs0[3], pairs1[3];
      loader.Load(row0 + 8 * g * PixelLoader<Layout>::kBytes, pairs0);
      loader.Load(row1 + 8 * g * PixelLoader<Layout>::kBytes, pairs1);
      StoreRows(yRows + g * 64, _mm256_srai_epi32(OutputHigh(pairs0, k[0]), kTermShift),
                _mm256_srai_epi32(OutputHigh(pairs1, k[0]), kTermShift));
      cbSums[0][g] = ChromaHigh<kBlue>(pairs0, k[1]);
      cbSums[1][g] = ChromaHigh<kBlue>(pairs1, k[1]);
      crSums[0][g] = ChromaHigh<kRed>(pairs0, k[2]);
      crSums[1][g] = ChromaHigh<kRed>(pairs1, k[2]);
    }
    if constexpr (V == 2) {
#pragma GCC unroll 4
      for (int g = 0; g < H; ++g) {
        cbSums[0][g] = _mm256_add_epi16(cbSums[0][g], cbSums[1][g]);
        crSums[0][g] = _mm256_add_epi16(crSums[0][g], crSums[1][g]);
      }
      StoreChroma<H, 4>(cb + (y / 2) * 8, cr + (y / 2) * 8, cbSums[0], crSums[0]);
    } else {
      StoreChroma<H, H>(cb + y * 8, cr + y * 8, cbSums[0], crSums[0]);
      StoreChroma<H, H>(cb + (y + 1) * 8, cr + (y + 1) * 8, cbSums[1], crSums[1]);
    }
  }
}

template <int Layout>
__attribute__((target("avx2"), always_inline)) inline void ConvertLayoutVector(
    const EncoderState* e, const uint8_t* const* rows, uint32_t offset, int16_t* blocks) {
  const VectorTerms* terms = &vectorTerms;
  const int16_t h = e->Params.HSampling[0];
  const int16_t v = e->Params.VSampling[0];
  if (h == 1 && v == 1) {
    ConvertColourVector<Layout, 1, 1>(terms, rows, offset, blocks);
  } else if (h == 2 && v == 1) {
    ConvertColourVector<Layout, 2, 1>(terms, rows, offset, blocks);
  } else if (h == 2 && v == 2) {
    ConvertColourVector<Layout, 2, 2>(terms, rows, offset, blocks);
  } else {
    ConvertColourVector<Layout, 4, 1>(terms, rows, offset, blocks);
  }
}

bool VectorPathFor(const EncoderState* e) {
  return e->Layout != LAYOUT_GREY && vectorTerms.Exact != 0;
}

// Built twice, as the transform is: for AVX2 and for the baseline instruction set. With AVX2 the
// colour layouts take the vector conversion when their values have exact fixed-point forms.
__attribute__((target("avx2"))) void ConvertAvx2(const EncoderState* e, const uint8_t* const* rows,
                                                 uint32_t offset, int16_t* blocks) {
  if (VectorPathFor(e)) {
    switch (e->Layout) {
      case LAYOUT_16:
        ConvertLayoutVector<LAYOUT_16>(e, rows, offset, blocks);
        return;
      case LAYOUT_24:
        ConvertLayoutVector<LAYOUT_24>(e, rows, offset, blocks);
        return;
      default:
        ConvertLayoutVector<LAYOUT_32>(e, rows, offset, blocks);
        return;
    }
  }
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
      const int level = value - 128;
      const uint64_t y = static_cast<uint64_t>(TableTerm(0, channel, level) + kYBias[channel]);
      const uint64_t cb = static_cast<uint64_t>(TableTerm(1, channel, level) + kCBias);
      const uint64_t cr = static_cast<uint64_t>(TableTerm(2, channel, level) + kCBias);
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

void ConvertMcuTables(const EncoderState* e, const uint8_t* const* rows, uint32_t offset,
                      int16_t* blocks) {
  ConvertBaseline(e, rows, offset, blocks);
}

bool ConvertMcuVectorised(const EncoderState* e) {
#if defined(__x86_64__) || defined(__i386__)
  return convertChosen == ConvertAvx2 && VectorPathFor(e);
#else
  (void)e;
  return false;
#endif
}
