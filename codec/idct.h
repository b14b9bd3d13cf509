// Inverse DCT of the decoder: one 8 x 8 block of dequantised coefficients to samples.
//
// The coefficients arrive in natural (row-major) order, scaled by the dequantiser so that the
// coefficient (u, v) holds F(u, v) x 8 x S(u) x S(v), S(0) = cos(pi/4), S(k) = cos(k pi / 16). With
// that prescaling the 8-point transform needs only five multiplications per pass (the
// Arai-Agui-Nakajima factorisation), and the outputs come out as samples x 32.
//
// The samples written to the plane are signed with 8 fractional bits and centred on 0 (sample x
// 256, the level shift of 128 not yet applied), saturated to -32768..32767.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Fixed-point rotation constants, value x 16384: sqrt(2), 2 cos(pi/8), 2 sin(pi/8).
inline constexpr int32_t kIdctK1 = 23170;
inline constexpr int32_t kIdctK2 = 30274;
inline constexpr int32_t kIdctK3 = 12540;

// The column pass runs in place over `block` (which is left changed); the row pass writes `plane`.
void InverseDct(int16_t block[64], int16_t plane[64]);

// Two blocks at once, each with the results InverseDct gives it (one pass over both where the
// processor has 256-bit vectors). The blocks may be left changed.
void InverseDctPair(int16_t a[64], int16_t b[64], int16_t planeA[64], int16_t planeB[64]);

// The same transform written for any target (the vector form must agree with it).
void InverseDctPortable(int16_t block[64], int16_t plane[64]);

// The plane of a block whose only non-zero coefficient is the DC term `dc` (as dequantised).
void InverseDctFlat(int16_t dc, int16_t plane[64]);

// Zeroes a block of coefficients. Eight vector stores: a memset of this size compiles to a
// string store, whose start-up costs more than the stores themselves on some processors.
inline void ClearBlock(int16_t block[64]) {
#if defined(__SSE2__)
  // Written out: as a loop the compiler takes the stores for a memset again.
  const __m128i zero = _mm_setzero_si128();
  __m128i* v = reinterpret_cast<__m128i*>(block);
  _mm_storeu_si128(v + 0, zero);
  _mm_storeu_si128(v + 1, zero);
  _mm_storeu_si128(v + 2, zero);
  _mm_storeu_si128(v + 3, zero);
  _mm_storeu_si128(v + 4, zero);
  _mm_storeu_si128(v + 5, zero);
  _mm_storeu_si128(v + 6, zero);
  _mm_storeu_si128(v + 7, zero);
#else
  std::memset(block, 0, 64 * sizeof(int16_t));
#endif
}
