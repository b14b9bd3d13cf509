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
// coefficient, in natural order and without branches, so that the compiler can use vector
// registers; below the threshold the rounding gives exactly 0, as the skip would.
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codec/encoder_internal.h"
#include "codec/tables.h"

namespace {

constexpr int kMultiplierBits = 20;
constexpr int32_t kHalf = int32_t{1} << (kMultiplierBits - 1);

}  // namespace

const uint8_t kZigzagToTransposed[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63};

void BuildQuantDerived(const uint8_t* scaledZigzag, QuantDerived* derived) {
  for (int k = 0; k < 64; ++k) {
    const int natural = kZigzagToNatural[k];
    const int u = natural & 7;  // horizontal frequency
    const int v = natural >> 3;
    const double q = scaledZigzag[k] == 0 ? 1.0 : scaledZigzag[k];
    const double m = std::ldexp(1.0, kMultiplierBits) / (DctOutputScale(u) * DctOutputScale(v) * q);
    uint32_t multiplier = static_cast<uint32_t>(std::lround(m));
    if (multiplier == 0) multiplier = 1;
    derived->Multiplier[k] = multiplier;
    derived->Threshold[k] =
        static_cast<uint32_t>((static_cast<uint32_t>(kHalf) + multiplier - 1) / multiplier);
  }
}

namespace {

// Bit k set for every non-zero zigzag value k.
inline uint64_t NonZeroMask(const int16_t* zigzag) {
#if defined(__SSE2__)
  uint64_t zero = 0;
  const __m128i nothing = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 16) {
    const __m128i a =
        _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(zigzag + i)), nothing);
    const __m128i b =
        _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(zigzag + i + 8)), nothing);
    zero |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b))))
            << i;
  }
  return ~zero;
#else
  uint64_t mask = 0;
  for (int k = 0; k < 64; ++k)
    mask |= static_cast<uint64_t>(zigzag[k] != 0) << k;
  return mask;
#endif
}

// The derived tables are held in zigzag order, so that the coefficients are gathered once and
// everything after runs over consecutive values.
inline __attribute__((always_inline)) uint64_t QuantiseBlock(const int32_t* coefficients,
                                                             const QuantDerived* derived,
                                                             int16_t* zigzag) {
  int32_t ordered[64];
  for (int k = 0; k < 64; ++k)
    ordered[k] = coefficients[kZigzagToTransposed[k]];
  for (int k = 0; k < 64; ++k) {
    const int32_t c = ordered[k];
    const int32_t magnitude = c < 0 ? -c : c;
    const int32_t q =
        (magnitude * static_cast<int32_t>(derived->Multiplier[k]) + kHalf) >> kMultiplierBits;
    zigzag[k] = static_cast<int16_t>(c < 0 ? -q : q);
  }
  return NonZeroMask(zigzag);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) uint64_t QuantiseAvx2(const int32_t* c, const QuantDerived* d,
                                                      int16_t* z) {
  return QuantiseBlock(c, d, z);
}
#endif
uint64_t QuantiseBaseline(const int32_t* c, const QuantDerived* d, int16_t* z) {
  return QuantiseBlock(c, d, z);
}

using QuantiseFn = uint64_t (*)(const int32_t*, const QuantDerived*, int16_t*);

QuantiseFn ChooseQuantise() {
#if defined(__x86_64__) || defined(__i386__)
  if (__builtin_cpu_supports("avx2")) return QuantiseAvx2;
#endif
  return QuantiseBaseline;
}

}  // namespace

uint64_t Quantise(const int32_t* coefficients, const QuantDerived* derived, int16_t* zigzag) {
  static const QuantiseFn quantise = ChooseQuantise();
  return quantise(coefficients, derived, zigzag);
}
