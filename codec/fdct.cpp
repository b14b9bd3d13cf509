// Forward DCT: the separable 8-point DCT-II in the butterfly form of Arai, Agui and Nakajima,
// over the columns and then over the rows, in 32-bit integers.
//
// Samples come in with 7 fraction bits and are shifted right by 5 on entry (2 fraction bits
// remain). The butterflies leave each output scaled: out(u, v) = S(u) S(v) F(u, v), where F is
// the T.81 coefficient of the samples and S(0) = 4 sqrt 2, S(k) = 8 cos(k pi / 16) for
// k = 1..7 (sqrt 32 times the AAN scale factors: sqrt 8 for the unnormalised sums, sqrt 4 for the
// 2 fraction bits). The derived quantisation table divides the scale out again (quantise.cpp), so
// the transform needs only five multiplications per pass. The rotation constants are fixed-point
// fractions of cos(pi/4), cos(3 pi/8), sqrt 2 cos(3 pi/8) and sqrt 2 cos(pi/8) with 14 fraction
// bits (the 16-bit factors 46340, 25080, ... divided by 4, so that every product fits 32 bits);
// each product is taken to the nearest integer.
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "codec/encoder_internal.h"

namespace {

constexpr int kFractionBits = 14;
constexpr int32_t kRound = 1 << (kFractionBits - 1);
constexpr int32_t kCos4 = 11585;       // cos(pi/4) x 2^14 (46340 / 4)
constexpr int32_t kCos6 = 6270;        // cos(3 pi/8) x 2^14 (25080 / 4)
constexpr int32_t kCos6Root2 = 8867;   // sqrt 2 cos(3 pi/8) x 2^14
constexpr int32_t kCos2Root2 = 21407;  // sqrt 2 cos(pi/8) x 2^14

// Products stay in 32 bits: the inputs carry 2 fraction bits (|x| <= 512), so no butterfly sum
// of the second pass exceeds 2^15 and no product 2^30.
inline int32_t Mul(int32_t x, int32_t c) {
  return (x * c + kRound) >> kFractionBits;
}

// Eight 8-point transforms side by side: in[i][lane] is input i of transform `lane`. Written
// lane-wise so that the compiler can run the eight transforms in vector registers.
inline __attribute__((always_inline)) void Pass(const int32_t (*in)[8], int32_t (*out)[8]) {
  for (int l = 0; l < 8; ++l) {
    const int32_t tmp0 = in[0][l] + in[7][l], tmp7 = in[0][l] - in[7][l];
    const int32_t tmp1 = in[1][l] + in[6][l], tmp6 = in[1][l] - in[6][l];
    const int32_t tmp2 = in[2][l] + in[5][l], tmp5 = in[2][l] - in[5][l];
    const int32_t tmp3 = in[3][l] + in[4][l], tmp4 = in[3][l] - in[4][l];

    // Even part.
    const int32_t e10 = tmp0 + tmp3, e13 = tmp0 - tmp3;
    const int32_t e11 = tmp1 + tmp2, e12 = tmp1 - tmp2;
    out[0][l] = e10 + e11;
    out[4][l] = e10 - e11;
    const int32_t z1 = Mul(e12 + e13, kCos4);
    out[2][l] = e13 + z1;
    out[6][l] = e13 - z1;

    // Odd part: the rotation of (tmp4 + tmp5, tmp6 + tmp7) by 3 pi / 8.
    const int32_t o10 = tmp4 + tmp5, o11 = tmp5 + tmp6, o12 = tmp6 + tmp7;
    const int32_t z5 = Mul(o10 - o12, kCos6);
    const int32_t z2 = Mul(o10, kCos6Root2) + z5;
    const int32_t z4 = Mul(o12, kCos2Root2) + z5;
    const int32_t z3 = Mul(o11, kCos4);
    const int32_t z11 = tmp7 + z3, z13 = tmp7 - z3;
    out[5][l] = z13 + z2;
    out[3][l] = z13 - z2;
    out[1][l] = z11 + z4;
    out[7][l] = z11 - z4;
  }
}

// Samples (7 fraction bits) to the transform's input (2 fraction bits).
inline __attribute__((always_inline)) void LoadScalar(const int16_t* samples, int32_t (*a)[8]) {
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x)
      a[y][x] = samples[8 * y + x] >> 5;
  }
}

// 8 x 8 transposition of 32-bit values: out[j][i] = in[i][j].
inline __attribute__((always_inline)) void TransposeScalar(const int32_t (*in)[8],
                                                           int32_t (*out)[8]) {
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j)
      out[j][i] = in[i][j];
  }
}

#if defined(__x86_64__) || defined(__i386__)
// LoadScalar with each row widened and shifted in one register and stored whole, so that the
// pass reads it back straight from the store (a row stored in halves cannot be forwarded to the
// pass's whole-row load, which would wait for the stores to retire).
__attribute__((target("avx2"))) void LoadAvx2(const int16_t* samples, int32_t (*a)[8]) {
#pragma GCC unroll 8
  for (int y = 0; y < 8; ++y) {
    const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 8 * y));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a[y]),
                        _mm256_srai_epi32(_mm256_cvtepi16_epi32(row), 5));
  }
}

// TransposeScalar with AVX2 unpacks and lane permutes: three rounds of 8 instructions.
__attribute__((target("avx2"))) void TransposeAvx2(const int32_t (*in)[8], int32_t (*out)[8]) {
  __m256i r[8];
  for (int i = 0; i < 8; ++i)
    r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[i]));
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
  const __m256i o[8] = {
      _mm256_permute2x128_si256(u0, u4, 0x20), _mm256_permute2x128_si256(u1, u5, 0x20),
      _mm256_permute2x128_si256(u2, u6, 0x20), _mm256_permute2x128_si256(u3, u7, 0x20),
      _mm256_permute2x128_si256(u0, u4, 0x31), _mm256_permute2x128_si256(u1, u5, 0x31),
      _mm256_permute2x128_si256(u2, u6, 0x31), _mm256_permute2x128_si256(u3, u7, 0x31)};
  for (int i = 0; i < 8; ++i)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[i]), o[i]);
}
#endif

// The columns are transformed first (the lanes are then the x positions, in place), the rows
// second after one transposition, so the result comes out transposed: coefficients[u * 8 + v]
// for horizontal frequency u and vertical frequency v (kZigzagToTransposed reads it in zigzag
// order).
template <bool kAvx2>
inline __attribute__((always_inline)) void Transform(const int16_t* samples,
                                                     int32_t* coefficients) {
  int32_t a[8][8];
  int32_t b[8][8];
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (kAvx2) {
    LoadAvx2(samples, a);
  } else {
    LoadScalar(samples, a);
  }
#else
  LoadScalar(samples, a);
#endif
  Pass(a, b);  // b[v][x]
#if defined(__x86_64__) || defined(__i386__)
  if constexpr (kAvx2) {
    TransposeAvx2(b, a);
  } else {
    TransposeScalar(b, a);
  }
#else
  TransposeScalar(b, a);
#endif
  Pass(a, reinterpret_cast<int32_t(*)[8]>(coefficients));  // coefficients[u][v]
}

// Built twice: for AVX2, where one register holds the eight lanes, and for the baseline
// instruction set. The one the processor runs is chosen at start-up.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void TransformAvx2(const int16_t* s, int32_t* c) {
  Transform<true>(s, c);
}
#endif
void TransformBaseline(const int16_t* s, int32_t* c) {
  Transform<false>(s, c);
}

#if defined(__x86_64__) || defined(__i386__)
// Two blocks at once, block A in the low and block B in the high 128 bits of each register: the
// column pass in 16-bit lanes, sixteen at a time, then each block's row pass in 32 bits as
// above. The column pass fits 16 bits: its inputs are at most 1024 in magnitude (16-bit samples
// shifted right by 5), every value it forms stays below 10300 and every factor of a product
// below 8192, so that twice the factor fits too. A product is taken with vpmulhrsw, which rounds
// (a b + 2^14) >> 15 exactly: with a = 2x that is (x c + 2^13) >> 14, the rounded product of
// Mul, so both passes give the 32-bit results bit for bit.
__attribute__((target("avx2"), always_inline)) inline __m256i Mul16(__m256i x, int16_t c) {
  return _mm256_mulhrs_epi16(_mm256_add_epi16(x, x), _mm256_set1_epi16(c));
}

__attribute__((target("avx2"), always_inline)) inline void ColumnPass16(const __m256i* in,
                                                                        __m256i* out) {
  const __m256i tmp0 = _mm256_add_epi16(in[0], in[7]), tmp7 = _mm256_sub_epi16(in[0], in[7]);
  const __m256i tmp1 = _mm256_add_epi16(in[1], in[6]), tmp6 = _mm256_sub_epi16(in[1], in[6]);
  const __m256i tmp2 = _mm256_add_epi16(in[2], in[5]), tmp5 = _mm256_sub_epi16(in[2], in[5]);
  const __m256i tmp3 = _mm256_add_epi16(in[3], in[4]), tmp4 = _mm256_sub_epi16(in[3], in[4]);

  const __m256i e10 = _mm256_add_epi16(tmp0, tmp3), e13 = _mm256_sub_epi16(tmp0, tmp3);
  const __m256i e11 = _mm256_add_epi16(tmp1, tmp2), e12 = _mm256_sub_epi16(tmp1, tmp2);
  out[0] = _mm256_add_epi16(e10, e11);
  out[4] = _mm256_sub_epi16(e10, e11);
  const __m256i z1 = Mul16(_mm256_add_epi16(e12, e13), kCos4);
  out[2] = _mm256_add_epi16(e13, z1);
  out[6] = _mm256_sub_epi16(e13, z1);

  const __m256i o10 = _mm256_add_epi16(tmp4, tmp5);
  const __m256i o11 = _mm256_add_epi16(tmp5, tmp6);
  const __m256i o12 = _mm256_add_epi16(tmp6, tmp7);
  const __m256i z5 = Mul16(_mm256_sub_epi16(o10, o12), kCos6);
  const __m256i z2 = _mm256_add_epi16(Mul16(o10, kCos6Root2), z5);
  const __m256i z4 = _mm256_add_epi16(Mul16(o12, kCos2Root2), z5);
  const __m256i z3 = Mul16(o11, kCos4);
  const __m256i z11 = _mm256_add_epi16(tmp7, z3), z13 = _mm256_sub_epi16(tmp7, z3);
  out[5] = _mm256_add_epi16(z13, z2);
  out[3] = _mm256_sub_epi16(z13, z2);
  out[1] = _mm256_add_epi16(z11, z4);
  out[7] = _mm256_sub_epi16(z11, z4);
}

// 8 x 8 transposition of 16-bit values within each 128-bit half: out[j] lane i = in[i] lane j.
__attribute__((target("avx2"), always_inline)) inline void Transpose16(const __m256i* r,
                                                                       __m256i* o) {
  const __m256i t0 = _mm256_unpacklo_epi16(r[0], r[1]), t1 = _mm256_unpackhi_epi16(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi16(r[2], r[3]), t3 = _mm256_unpackhi_epi16(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi16(r[4], r[5]), t5 = _mm256_unpackhi_epi16(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi16(r[6], r[7]), t7 = _mm256_unpackhi_epi16(r[6], r[7]);
  const __m256i u0 = _mm256_unpacklo_epi32(t0, t2), u1 = _mm256_unpackhi_epi32(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi32(t1, t3), u3 = _mm256_unpackhi_epi32(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi32(t4, t6), u5 = _mm256_unpackhi_epi32(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi32(t5, t7), u7 = _mm256_unpackhi_epi32(t5, t7);
  o[0] = _mm256_unpacklo_epi64(u0, u4);
  o[1] = _mm256_unpackhi_epi64(u0, u4);
  o[2] = _mm256_unpacklo_epi64(u1, u5);
  o[3] = _mm256_unpackhi_epi64(u1, u5);
  o[4] = _mm256_unpacklo_epi64(u2, u6);
  o[5] = _mm256_unpackhi_epi64(u2, u6);
  o[6] = _mm256_unpacklo_epi64(u3, u7);
  o[7] = _mm256_unpackhi_epi64(u3, u7);
}

__attribute__((target("avx2"))) void TransformPairAvx2(const int16_t* first, const int16_t* second,
                                                       int32_t* firstOut, int32_t* secondOut) {
  __m256i r[8];
#pragma GCC unroll 8
  for (int y = 0; y < 8; ++y) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 8 * y));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 8 * y));
    r[y] = _mm256_srai_epi16(_mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1), 5);
  }
  __m256i columns[8];
  ColumnPass16(r, columns);  // columns[v]: lanes x
  Transpose16(columns, r);   // r[x]: lanes v
  int32_t a[8][8];
#pragma GCC unroll 8
  for (int x = 0; x < 8; ++x) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a[x]),
                        _mm256_cvtepi16_epi32(_mm256_castsi256_si128(r[x])));
  }
  Pass(a, reinterpret_cast<int32_t(*)[8]>(firstOut));
#pragma GCC unroll 8
  for (int x = 0; x < 8; ++x) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(a[x]),
                        _mm256_cvtepi16_epi32(_mm256_extracti128_si256(r[x], 1)));
  }
  Pass(a, reinterpret_cast<int32_t(*)[8]>(secondOut));
}

__attribute__((target("avx2"))) void TransformBlocksAvx2(const int16_t* samples, int count,
                                                         int32_t* coefficients) {
  int i = 0;
  for (; i + 1 < count; i += 2) {
    TransformPairAvx2(samples + 64 * i, samples + 64 * (i + 1), coefficients + 64 * i,
                      coefficients + 64 * (i + 1));
  }
  if (i < count) TransformAvx2(samples + 64 * i, coefficients + 64 * i);
}
#endif

void TransformBlocksBaseline(const int16_t* samples, int count, int32_t* coefficients) {
  for (int i = 0; i < count; ++i)
    TransformBaseline(samples + 64 * i, coefficients + 64 * i);
}

using TransformFn = void (*)(const int16_t*, int32_t*);
using TransformBlocksFn = void (*)(const int16_t*, int, int32_t*);

TransformBlocksFn ChooseTransformBlocks() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();  // among the static constructors: the features may not be read yet
  if (__builtin_cpu_supports("avx2")) return TransformBlocksAvx2;
#endif
  return TransformBlocksBaseline;
}

// Chosen once, when the program starts.
const TransformBlocksFn transformBlocksChosen = ChooseTransformBlocks();

TransformFn ChooseTransform() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();  // among the static constructors: the features may not be read yet
  if (__builtin_cpu_supports("avx2")) return TransformAvx2;
#endif
  return TransformBaseline;
}

// Chosen once, when the program starts.
const TransformFn transformChosen = ChooseTransform();

}  // namespace

void ForwardDct(const int16_t* samples, int32_t* coefficients) {
  transformChosen(samples, coefficients);
}

void ForwardDctBlocks(const int16_t* samples, int count, int32_t* coefficients) {
  transformBlocksChosen(samples, count, coefficients);
}

double DctOutputScale(int u) {
  // AAN scale sqrt 2 cos(u pi / 16) (1 for u = 0), times sqrt 8 for the unnormalised sums and
  // sqrt 4 for the 2 fraction bits of the input: S(u) S(v) = 32 a(u) a(v).
  const double pi = 3.14159265358979323846;
  const double aan = u == 0 ? 1.0 : std::sqrt(2.0) * std::cos(u * pi / 16.0);
  return std::sqrt(32.0) * aan;
}
