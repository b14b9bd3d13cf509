// Inverse DCT: the scaled Arai-Agui-Nakajima 8-point transform in 16-bit fixed point.
//
// Both passes run the same butterfly on eight independent lanes at once: the eight columns, and
// after a transpose the eight rows. Every intermediate is an int16 (wrapping like the 16-bit
// original); only the products use 32 bits. With SSE2 a lane is one element of a vector
// register; the portable form below gives the same results and serves other targets and the
// tests.
#include "codec/idct.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// x * K / 16384, rounded: (2 x K + 2^14) >> 15 on a 32-bit product.
inline int16_t FixMul(int16_t x, int32_t k) {
  return static_cast<int16_t>((2 * static_cast<int32_t>(x) * k + 16384) >> 15);
}

// One 8-point pass over eight lanes: in[k * 8 + lane] is input k of a lane, out[n * 8 + lane]
// receives output sample n.
inline void Pass(const int16_t* in, int16_t* out) {
  for (int lane = 0; lane < 8; ++lane) {
    int16_t x0 = in[0 * 8 + lane], x1 = in[1 * 8 + lane], x2 = in[2 * 8 + lane];
    int16_t x3 = in[3 * 8 + lane], x4 = in[4 * 8 + lane], x5 = in[5 * 8 + lane];
    int16_t x6 = in[6 * 8 + lane], x7 = in[7 * 8 + lane];
    // Stage 1: sums and differences of the mirrored frequency pairs.
    int16_t t0 = static_cast<int16_t>(x0 + x4);
    int16_t t4 = static_cast<int16_t>(x0 - x4);
    int16_t t1 = static_cast<int16_t>(x1 + x7);
    int16_t t7 = FixMul(static_cast<int16_t>(x1 - x7), kIdctK2);
    int16_t t2 = static_cast<int16_t>(x2 + x6);
    int16_t t6 = FixMul(static_cast<int16_t>(x2 - x6), kIdctK1);
    int16_t t3 = static_cast<int16_t>(x3 + x5);
    int16_t t5 = FixMul(static_cast<int16_t>(x3 - x5), kIdctK3);
    // Stage 2: the even half.
    int16_t u0 = static_cast<int16_t>(t0 + t2);
    int16_t u2 = static_cast<int16_t>(t0 - t2);
    int16_t e = static_cast<int16_t>(t6 - t2);
    int16_t u4 = static_cast<int16_t>(t4 + e);
    int16_t u6 = static_cast<int16_t>(t4 - e);
    // Stage 3: the odd half.
    int16_t a = static_cast<int16_t>(t7 - t1);
    int16_t b = static_cast<int16_t>(t5 - t3);
    int16_t u7 = static_cast<int16_t>(a + b);
    int16_t u5 = FixMul(static_cast<int16_t>(a - b), kIdctK1);
    int16_t u1 = static_cast<int16_t>(t1 + t3);
    int16_t u3 = FixMul(static_cast<int16_t>(t1 - t3), kIdctK1);
    int16_t f = static_cast<int16_t>(u5 - u1);
    int16_t g = static_cast<int16_t>(u3 - u7);
    // Stage 4: the samples.
    out[0 * 8 + lane] = static_cast<int16_t>(u0 + u1);
    out[7 * 8 + lane] = static_cast<int16_t>(u0 - u1);
    out[3 * 8 + lane] = static_cast<int16_t>(u2 + f);
    out[4 * 8 + lane] = static_cast<int16_t>(u2 - f);
    out[1 * 8 + lane] = static_cast<int16_t>(u4 + u7);
    out[6 * 8 + lane] = static_cast<int16_t>(u4 - u7);
    out[2 * 8 + lane] = static_cast<int16_t>(u6 + g);
    out[5 * 8 + lane] = static_cast<int16_t>(u6 - g);
  }
}

// The row pass's outputs are samples x 32; the plane holds samples x 256. Values beyond the
// 8-bit sample range (x 32: -4096..4095) saturate instead of wrapping.
inline int16_t SaturateSample(int16_t v) {
  if (v > 4095) return 32767;
  if (v < -4096) return -32768;
  return static_cast<int16_t>(v * 8);
}

#if defined(__SSE2__)

// x * K / 16384 rounded, per lane, without widening: with the 32-bit product split into its high
// half h and low half l, (p + 2^13) >> 14 = 4 h + ((l >> 13) + 1) / 2 (the rounding bit and the
// two top bits of l; the average with zero adds the 1 and halves), all wrapping at 16 bits as
// the narrowing of the 32-bit result does.
inline __m128i FixMulLanes(__m128i x, int16_t k) {
  const __m128i kv = _mm_set1_epi16(k);
  const __m128i lo = _mm_mullo_epi16(x, kv);
  const __m128i hi = _mm_mulhi_epi16(x, kv);
  return _mm_add_epi16(_mm_slli_epi16(hi, 2),
                       _mm_avg_epu16(_mm_srli_epi16(lo, 13), _mm_setzero_si128()));
}

inline void PassLanes(const __m128i* x, __m128i* y) {
  const __m128i t0 = _mm_add_epi16(x[0], x[4]);
  const __m128i t4 = _mm_sub_epi16(x[0], x[4]);
  const __m128i t1 = _mm_add_epi16(x[1], x[7]);
  const __m128i t7 = FixMulLanes(_mm_sub_epi16(x[1], x[7]), kIdctK2);
  const __m128i t2 = _mm_add_epi16(x[2], x[6]);
  const __m128i t6 = FixMulLanes(_mm_sub_epi16(x[2], x[6]), kIdctK1);
  const __m128i t3 = _mm_add_epi16(x[3], x[5]);
  const __m128i t5 = FixMulLanes(_mm_sub_epi16(x[3], x[5]), kIdctK3);
  const __m128i u0 = _mm_add_epi16(t0, t2);
  const __m128i u2 = _mm_sub_epi16(t0, t2);
  const __m128i e = _mm_sub_epi16(t6, t2);
  const __m128i u4 = _mm_add_epi16(t4, e);
  const __m128i u6 = _mm_sub_epi16(t4, e);
  const __m128i a = _mm_sub_epi16(t7, t1);
  const __m128i b = _mm_sub_epi16(t5, t3);
  const __m128i u7 = _mm_add_epi16(a, b);
  const __m128i u5 = FixMulLanes(_mm_sub_epi16(a, b), kIdctK1);
  const __m128i u1 = _mm_add_epi16(t1, t3);
  const __m128i u3 = FixMulLanes(_mm_sub_epi16(t1, t3), kIdctK1);
  const __m128i f = _mm_sub_epi16(u5, u1);
  const __m128i g = _mm_sub_epi16(u3, u7);
  y[0] = _mm_add_epi16(u0, u1);
  y[7] = _mm_sub_epi16(u0, u1);
  y[3] = _mm_add_epi16(u2, f);
  y[4] = _mm_sub_epi16(u2, f);
  y[1] = _mm_add_epi16(u4, u7);
  y[6] = _mm_sub_epi16(u4, u7);
  y[2] = _mm_add_epi16(u6, g);
  y[5] = _mm_sub_epi16(u6, g);
}

inline void TransposeLanes(__m128i* m) {
  const __m128i a0 = _mm_unpacklo_epi16(m[0], m[1]);
  const __m128i a1 = _mm_unpackhi_epi16(m[0], m[1]);
  const __m128i a2 = _mm_unpacklo_epi16(m[2], m[3]);
  const __m128i a3 = _mm_unpackhi_epi16(m[2], m[3]);
  const __m128i a4 = _mm_unpacklo_epi16(m[4], m[5]);
  const __m128i a5 = _mm_unpackhi_epi16(m[4], m[5]);
  const __m128i a6 = _mm_unpacklo_epi16(m[6], m[7]);
  const __m128i a7 = _mm_unpackhi_epi16(m[6], m[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
  const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
  const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
  const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
  const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
  m[0] = _mm_unpacklo_epi64(b0, b4);
  m[1] = _mm_unpackhi_epi64(b0, b4);
  m[2] = _mm_unpacklo_epi64(b1, b5);
  m[3] = _mm_unpackhi_epi64(b1, b5);
  m[4] = _mm_unpacklo_epi64(b2, b6);
  m[5] = _mm_unpackhi_epi64(b2, b6);
  m[6] = _mm_unpacklo_epi64(b3, b7);
  m[7] = _mm_unpackhi_epi64(b3, b7);
}

#endif

#if defined(__x86_64__) || defined(__i386__)

// Two blocks at once where the processor has AVX2: block a in the low half of every register,
// block b in the high half. The butterfly's operations are the 16-lane forms of those above, and
// the transpose's unpacks work within each half, so each half goes through exactly the steps of
// InverseDct.
__attribute__((target("avx2"))) inline __m256i FixMulLanes2(__m256i x, int16_t k) {
  const __m256i kv = _mm256_set1_epi16(k);
  const __m256i lo = _mm256_mullo_epi16(x, kv);
  const __m256i hi = _mm256_mulhi_epi16(x, kv);
  return _mm256_add_epi16(_mm256_slli_epi16(hi, 2),
                          _mm256_avg_epu16(_mm256_srli_epi16(lo, 13), _mm256_setzero_si256()));
}

__attribute__((target("avx2"))) inline void PassLanes2(const __m256i* x, __m256i* y) {
  const __m256i t0 = _mm256_add_epi16(x[0], x[4]);
  const __m256i t4 = _mm256_sub_epi16(x[0], x[4]);
  const __m256i t1 = _mm256_add_epi16(x[1], x[7]);
  const __m256i t7 = FixMulLanes2(_mm256_sub_epi16(x[1], x[7]), kIdctK2);
  const __m256i t2 = _mm256_add_epi16(x[2], x[6]);
  const __m256i t6 = FixMulLanes2(_mm256_sub_epi16(x[2], x[6]), kIdctK1);
  const __m256i t3 = _mm256_add_epi16(x[3], x[5]);
  const __m256i t5 = FixMulLanes2(_mm256_sub_epi16(x[3], x[5]), kIdctK3);
  const __m256i u0 = _mm256_add_epi16(t0, t2);
  const __m256i u2 = _mm256_sub_epi16(t0, t2);
  const __m256i e = _mm256_sub_epi16(t6, t2);
  const __m256i u4 = _mm256_add_epi16(t4, e);
  const __m256i u6 = _mm256_sub_epi16(t4, e);
  const __m256i a = _mm256_sub_epi16(t7, t1);
  const __m256i b = _mm256_sub_epi16(t5, t3);
  const __m256i u7 = _mm256_add_epi16(a, b);
  const __m256i u5 = FixMulLanes2(_mm256_sub_epi16(a, b), kIdctK1);
  const __m256i u1 = _mm256_add_epi16(t1, t3);
  const __m256i u3 = FixMulLanes2(_mm256_sub_epi16(t1, t3), kIdctK1);
  const __m256i f = _mm256_sub_epi16(u5, u1);
  const __m256i g = _mm256_sub_epi16(u3, u7);
  y[0] = _mm256_add_epi16(u0, u1);
  y[7] = _mm256_sub_epi16(u0, u1);
  y[3] = _mm256_add_epi16(u2, f);
  y[4] = _mm256_sub_epi16(u2, f);
  y[1] = _mm256_add_epi16(u4, u7);
  y[6] = _mm256_sub_epi16(u4, u7);
  y[2] = _mm256_add_epi16(u6, g);
  y[5] = _mm256_sub_epi16(u6, g);
}

__attribute__((target("avx2"))) inline void TransposeLanes2(__m256i* m) {
  const __m256i a0 = _mm256_unpacklo_epi16(m[0], m[1]);
  const __m256i a1 = _mm256_unpackhi_epi16(m[0], m[1]);
  const __m256i a2 = _mm256_unpacklo_epi16(m[2], m[3]);
  const __m256i a3 = _mm256_unpackhi_epi16(m[2], m[3]);
  const __m256i a4 = _mm256_unpacklo_epi16(m[4], m[5]);
  const __m256i a5 = _mm256_unpackhi_epi16(m[4], m[5]);
  const __m256i a6 = _mm256_unpacklo_epi16(m[6], m[7]);
  const __m256i a7 = _mm256_unpackhi_epi16(m[6], m[7]);
  const __m256i b0 = _mm256_unpacklo_epi32(a0, a2);
  const __m256i b1 = _mm256_unpackhi_epi32(a0, a2);
  const __m256i b2 = _mm256_unpacklo_epi32(a1, a3);
  const __m256i b3 = _mm256_unpackhi_epi32(a1, a3);
  const __m256i b4 = _mm256_unpacklo_epi32(a4, a6);
  const __m256i b5 = _mm256_unpackhi_epi32(a4, a6);
  const __m256i b6 = _mm256_unpacklo_epi32(a5, a7);
  const __m256i b7 = _mm256_unpackhi_epi32(a5, a7);
  m[0] = _mm256_unpacklo_epi64(b0, b4);
  m[1] = _mm256_unpackhi_epi64(b0, b4);
  m[2] = _mm256_unpacklo_epi64(b1, b5);
  m[3] = _mm256_unpackhi_epi64(b1, b5);
  m[4] = _mm256_unpacklo_epi64(b2, b6);
  m[5] = _mm256_unpackhi_epi64(b2, b6);
  m[6] = _mm256_unpacklo_epi64(b3, b7);
  m[7] = _mm256_unpackhi_epi64(b3, b7);
}

__attribute__((target("avx2"))) void InverseDctPairAvx2(int16_t* a, int16_t* b, int16_t* planeA,
                                                        int16_t* planeB) {
  __m256i m[8];
  for (int k = 0; k < 8; ++k) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * k));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * k));
    m[k] = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
  }
  __m256i t[8];
  PassLanes2(m, t);  // columns
  TransposeLanes2(t);
  PassLanes2(t, m);  // rows
  TransposeLanes2(m);
  for (int r = 0; r < 8; ++r) {
    __m256i v = _mm256_adds_epi16(m[r], m[r]);
    v = _mm256_adds_epi16(v, v);
    v = _mm256_adds_epi16(v, v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(planeA + 8 * r), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(planeB + 8 * r), _mm256_extracti128_si256(v, 1));
  }
}

#endif

void InverseDctPairSeparately(int16_t* a, int16_t* b, int16_t* planeA, int16_t* planeB) {
  InverseDct(a, planeA);
  InverseDct(b, planeB);
}

using PairFn = void (*)(int16_t*, int16_t*, int16_t*, int16_t*);

PairFn ChoosePair() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();  // among the static constructors: the features may not be read yet
  if (__builtin_cpu_supports("avx2")) return InverseDctPairAvx2;
#endif
  return InverseDctPairSeparately;
}

// Chosen once, when the program starts.
const PairFn pairChosen = ChoosePair();

inline void Transpose(const int16_t* in, int16_t* out) {
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c)
      out[c * 8 + r] = in[r * 8 + c];
  }
}

}  // namespace

void InverseDctPortable(int16_t block[64], int16_t plane[64]) {
  // Columns: lane = column, input k = coefficient row k (vertical frequency).
  Pass(block, block);
  // Rows: transposed, lane = row, input k = horizontal frequency k.
  int16_t rows[64];
  Transpose(block, rows);
  int16_t samples[64];
  Pass(rows, samples);  // samples[n * 8 + r] = sample n of row r
  for (int r = 0; r < 8; ++r) {
    for (int n = 0; n < 8; ++n)
      plane[r * 8 + n] = SaturateSample(samples[n * 8 + r]);
  }
}

void InverseDctFlat(int16_t dc, int16_t plane[64]) {
  int16_t v = SaturateSample(dc);
  for (int i = 0; i < 64; ++i)
    plane[i] = v;
}

void InverseDct(int16_t block[64], int16_t plane[64]) {
#if defined(__SSE2__)
  __m128i m[8];
  for (int k = 0; k < 8; ++k)
    m[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * k));
  __m128i t[8];
  PassLanes(m, t);  // columns
  for (int k = 0; k < 8; ++k)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * k), t[k]);
  TransposeLanes(t);
  PassLanes(t, m);  // rows: m[n] holds sample n of each row
  TransposeLanes(m);
  for (int r = 0; r < 8; ++r) {
    // Saturating doubling three times: x 8, with values beyond -4096..4095 pinned to the ends.
    __m128i v = _mm_adds_epi16(m[r], m[r]);
    v = _mm_adds_epi16(v, v);
    v = _mm_adds_epi16(v, v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plane + 8 * r), v);
  }
#else
  InverseDctPortable(block, plane);
#endif
}

void InverseDctPair(int16_t a[64], int16_t b[64], int16_t planeA[64], int16_t planeB[64]) {
  pairChosen(a, b, planeA, planeB);
}
