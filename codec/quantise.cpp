// Quantisation by threshold and multiplier.
//
// For coefficient (u, v) with scaled quantisation entry Q, the transform delivers
// c = S(u) S(v) F(u, v) (fdct.cpp), and the quantised value is the integer nearest to
// F / Q = c x m / 2^20 with m = 2^20 / (S(u) S(v) Q) taken to the nearest integer. Values whose
// product stays below half a unit (|c| below the threshold t = ceil(2^19 / m)) quantise to 0.
//
// Since c x m is about (F / Q) x 2^20 and |F / Q| <= 1024 / 2, the product fits in 31 bits, and
// the rounding of m moves the result by at most |c| / 2^21 < 0.04: each result is within 1 of
// (and almost always equal to) the integer nearest to F / Q. The products are formed for every
// coefficient, in the transform's own (transposed) order and without branches, so that the
// compiler can use vector registers; below the threshold the rounding gives exactly 0, as the
// skip would. The values stay in transposed order: the Huffman coder reads them in zigzag order
// through kZigzagToTransposed, guided by the mask of non-zero zigzag positions.
#include <array>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "codec/encoder_internal.h"
#include "codec/tables.h"

namespace {

constexpr int kMultiplierBits = 20;
constexpr int32_t kHalf = int32_t{1} << (kMultiplierBits - 1);

}  // namespace

void BuildQuantDerived(const uint8_t* scaledZigzag, QuantDerived* derived) {
  for (int k = 0; k < 64; ++k) {
    const int natural = kZigzagToNatural[k];
    const int u = natural & 7;  // horizontal frequency
    const int v = natural >> 3;
    const double q = scaledZigzag[k] == 0 ? 1.0 : scaledZigzag[k];
    const double m = std::ldexp(1.0, kMultiplierBits) / (DctOutputScale(u) * DctOutputScale(v) * q);
    uint32_t multiplier = static_cast<uint32_t>(std::lround(m));
    if (multiplier == 0) multiplier = 1;
    const int t = kZigzagToTransposed[k];
    derived->Multiplier[t] = multiplier;
    derived->Threshold[t] =
        static_cast<uint32_t>((static_cast<uint32_t>(kHalf) + multiplier - 1) / multiplier);
  }
}

namespace {

// kMaskToZigzag[i][b]: the zigzag positions of the bits b of byte i of a mask in transposed
// order (bit t for transposed position t). Eight lookups move a whole mask into zigzag order.
using MaskTable = std::array<std::array<uint64_t, 256>, 8>;

constexpr MaskTable BuildMaskTable() {
  uint8_t zigzagOf[64] = {};
  for (int k = 0; k < 64; ++k)
    zigzagOf[kZigzagToTransposed[k]] = static_cast<uint8_t>(k);
  MaskTable table{};
  for (int i = 0; i < 8; ++i) {
    for (int b = 0; b < 256; ++b) {
      uint64_t mask = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if ((b >> bit) & 1) mask |= uint64_t{1} << zigzagOf[8 * i + bit];
      }
      table[i][b] = mask;
    }
  }
  return table;
}

constexpr MaskTable kMaskToZigzag = BuildMaskTable();

inline __attribute__((always_inline)) uint64_t ZigzagMask(uint64_t transposed) {
  uint64_t mask = 0;
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i)
    mask |= kMaskToZigzag[i][(transposed >> (8 * i)) & 0xFF];
  return mask;
}

// Bit t set for every non-zero value t.
inline uint64_t NonZeroMask(const int16_t* values) {
#if defined(__SSE2__)
  uint64_t zero = 0;
  const __m128i nothing = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 16) {
    const __m128i a =
        _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i)), nothing);
    const __m128i b =
        _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i + 8)), nothing);
    zero |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b))))
            << i;
  }
  return ~zero;
#else
  uint64_t mask = 0;
  for (int k = 0; k < 64; ++k)
    mask |= static_cast<uint64_t>(values[k] != 0) << k;
  return mask;
#endif
}

inline __attribute__((always_inline)) uint64_t QuantiseBlock(const int32_t* coefficients,
                                                             const QuantDerived* derived,
                                                             int16_t* quantised) {
  for (int t = 0; t < 64; ++t) {
    const int32_t c = coefficients[t];
    const int32_t magnitude = c < 0 ? -c : c;
    const int32_t q =
        (magnitude * static_cast<int32_t>(derived->Multiplier[t]) + kHalf) >> kMultiplierBits;
    quantised[t] = static_cast<int16_t>(c < 0 ? -q : q);
  }
  return ZigzagMask(NonZeroMask(quantised));
}

#if defined(__x86_64__) || defined(__i386__)
// The same in AVX2 registers, two rows of eight at a time: |c| x m rounded and shifted, the sign
// of c put back (vpsignd), packed to 16 bits; the zero tests come from the packed values before
// they are stored.
__attribute__((target("avx2"))) uint64_t QuantiseAvx2(const int32_t* c, const QuantDerived* d,
                                                      int16_t* q) {
  const __m256i half = _mm256_set1_epi32(kHalf);
  const __m256i nothing = _mm256_setzero_si256();
  __m256i zero[4];
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    __m256i part[2];
#pragma GCC unroll 2
    for (int j = 0; j < 2; ++j) {
      const int at = 16 * i + 8 * j;
      const __m256i value = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + at));
      const __m256i multiplier =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d->Multiplier + at));
      const __m256i product = _mm256_mullo_epi32(_mm256_abs_epi32(value), multiplier);
      const __m256i magnitude = _mm256_srai_epi32(_mm256_add_epi32(product, half), kMultiplierBits);
      part[j] = _mm256_sign_epi32(magnitude, value);
    }
    // packs interleaves the 128-bit halves of its operands; the permute restores their order.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(part[0], part[1]), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q + 16 * i), packed);
    zero[i] = _mm256_cmpeq_epi16(packed, nothing);
  }
  const __m256i low = _mm256_permute4x64_epi64(_mm256_packs_epi16(zero[0], zero[1]), 0xD8);
  const __m256i high = _mm256_permute4x64_epi64(_mm256_packs_epi16(zero[2], zero[3]), 0xD8);
  const uint64_t zeros =
      static_cast<uint32_t>(_mm256_movemask_epi8(low)) |
      (static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(high))) << 32);
  return ZigzagMask(~zeros);
}
#endif
uint64_t QuantiseBaseline(const int32_t* c, const QuantDerived* d, int16_t* q) {
  return QuantiseBlock(c, d, q);
}

using QuantiseFn = uint64_t (*)(const int32_t*, const QuantDerived*, int16_t*);

QuantiseFn ChooseQuantise() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();  // among the static constructors: the features may not be read yet
  if (__builtin_cpu_supports("avx2")) return QuantiseAvx2;
#endif
  return QuantiseBaseline;
}

// Chosen once, when the program starts.
const QuantiseFn quantiseChosen = ChooseQuantise();

}  // namespace

uint64_t Quantise(const int32_t* coefficients, const QuantDerived* derived, int16_t* quantised) {
  return quantiseChosen(coefficients, derived, quantised);
}
