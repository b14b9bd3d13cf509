// Colour stage: YCbCr to RGB by table lookup, packing into the output pixel formats.
//
// Per pixel (JFIF / CCIR 601 equations, R = Y + 1.402 Cr, G = Y - 0.3437 Cb - 0.7143 Cr,
// B = Y + 1.77 Cb):
//   y     = Y / 2 + 16384: the luminance with 7 fractional bits, level-shifted by 128;
//   index = the chroma sample with 2 fractional bits as a 10-bit two's-complement number;
//   blue  = y + CbTable[Cb][0], green = y + CbTable[Cb][1] + CrTable[Cr][0], red = y +
//   CrTable[Cr][1]; each channel = its sum >> 7, limited to 0..255.
// The sums are formed in 32 bits and limited by comparison: a 16-bit bit test on bits 15 and 14
// would take sums below -16384 (a dark pixel with strongly negative chroma) for overflow.
#include "codec/colour_inverse.h"

#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

constexpr double ChromaOfIndex(int i) {
  return (i >= 512 ? i - 1024 : i) / 4.0;
}

// Truncation toward zero, as the conversion of a double to an integer does.
constexpr int16_t Trunc(double v) {
  return static_cast<int16_t>(v);
}

constexpr ChromaTable MakeCbTable() {
  ChromaTable t{};
  for (int i = 0; i < 1024; ++i) {
    double c = ChromaOfIndex(i);
    t[i][0] = Trunc((64 + 1.77 * c * 128));
    t[i][1] = Trunc((64 - 0.3437 * c * 128));
  }
  return t;
}

constexpr ChromaTable MakeCrTable() {
  ChromaTable t{};
  for (int i = 0; i < 1024; ++i) {
    double c = ChromaOfIndex(i);
    t[i][0] = Trunc((-0.7143 * c * 128));
    t[i][1] = Trunc((64 + 1.402 * c * 128));
  }
  return t;
}

}  // namespace

constinit const ChromaTable CbTable = MakeCbTable();
constinit const ChromaTable CrTable = MakeCrTable();

namespace {

inline int ChromaIndex(int16_t sample) {
  return (sample >> 6) & 1023;
}

[[maybe_unused]] inline uint8_t Limit(int32_t sum) {
  int32_t v = sum >> 7;
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

template <int Bpp>
inline void PutPixel(uint8_t* p, uint8_t b, uint8_t g, uint8_t r) {
  if constexpr (Bpp == 2) {
    uint16_t w = static_cast<uint16_t>((b >> 3) | ((g >> 3) << 5) | ((r >> 3) << 10));
    p[0] = static_cast<uint8_t>(w);
    p[1] = static_cast<uint8_t>(w >> 8);
  } else {
    p[0] = b;
    p[1] = g;
    p[2] = r;
    if constexpr (Bpp == 4) p[3] = 0;
  }
}

#if defined(__SSE2__)

// The channel bytes of eight pixels from their luminance and chroma terms, packed. The terms
// fit 16 bits (green's two parts together stay within +-17400), and so does every sum below
// 32768; a sum above it can only give 255, so the sums saturate at 16 bits with the results of
// the 32-bit limiting.
template <int Bpp>
inline void ConvertEight(uint8_t* out, __m128i luma, __m128i blueTerm, __m128i greenTerm,
                         __m128i redTerm, bool lastOfLine) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i y = _mm_xor_si128(_mm_srli_epi16(luma, 1), _mm_set1_epi16(0x4000));
  const __m128i b = _mm_max_epi16(_mm_srai_epi16(_mm_adds_epi16(y, blueTerm), 7), zero);
  const __m128i g = _mm_max_epi16(_mm_srai_epi16(_mm_adds_epi16(y, greenTerm), 7), zero);
  const __m128i r = _mm_max_epi16(_mm_srai_epi16(_mm_adds_epi16(y, redTerm), 7), zero);
  if constexpr (Bpp == 2) {
    const __m128i w =
        _mm_or_si128(_mm_or_si128(_mm_srli_epi16(b, 3), _mm_slli_epi16(_mm_srli_epi16(g, 3), 5)),
                     _mm_slli_epi16(_mm_srli_epi16(r, 3), 10));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), w);
  } else {
    const __m128i bg = _mm_or_si128(b, _mm_slli_epi16(g, 8));
    const __m128i px[2] = {_mm_unpacklo_epi16(bg, r), _mm_unpackhi_epi16(bg, r)};  // B G R 0
    if constexpr (Bpp == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), px[0]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), px[1]);
    } else {
      // Four bytes per pixel at 3-byte steps, each store's spare byte overwritten by the next
      // pixel's; the line's last pixel gets three single bytes.
      for (int half = 0; half < 2; ++half) {
        __m128i v = px[half];
        for (int i = 0; i < 4; ++i) {
          const uint32_t p = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
          uint8_t* o = out + 3 * (half * 4 + i);
          if (lastOfLine && half == 1 && i == 3) {
            o[0] = static_cast<uint8_t>(p);
            o[1] = static_cast<uint8_t>(p >> 8);
            o[2] = static_cast<uint8_t>(p >> 16);
          } else {
            std::memcpy(o, &p, 4);
          }
          v = _mm_srli_si128(v, 4);
        }
      }
    }
  }
}

// The terms of the eight chroma samples of one chroma row, built in registers element by
// element (eight narrow stores read back as one vector would stall the load).
template <int I>
inline void InsertTerms(const int16_t* cb, const int16_t* cr, __m128i& blue, __m128i& green,
                        __m128i& red) {
  const auto& cbe = CbTable[ChromaIndex(cb[I])];
  const auto& cre = CrTable[ChromaIndex(cr[I])];
  blue = _mm_insert_epi16(blue, cbe[0], I);
  green = _mm_insert_epi16(green, static_cast<int16_t>(cbe[1] + cre[0]), I);
  red = _mm_insert_epi16(red, cre[1], I);
}

inline void ChromaTerms(const int16_t* cb, const int16_t* cr, __m128i& blue, __m128i& green,
                        __m128i& red) {
  blue = green = red = _mm_setzero_si128();
  InsertTerms<0>(cb, cr, blue, green, red);
  InsertTerms<1>(cb, cr, blue, green, red);
  InsertTerms<2>(cb, cr, blue, green, red);
  InsertTerms<3>(cb, cr, blue, green, red);
  InsertTerms<4>(cb, cr, blue, green, red);
  InsertTerms<5>(cb, cr, blue, green, red);
  InsertTerms<6>(cb, cr, blue, green, red);
  InsertTerms<7>(cb, cr, blue, green, red);
}

#if defined(__x86_64__) || defined(__i386__)
// One chroma term of eight samples computed instead of looked up: with c4 the chroma index as a
// signed number (the sample >> 6, -512..511), the table entry is (c4 M + B) / 2^S truncated
// toward zero, for the constants below; every one of the 1024 entries comes out equal (the
// tests go through them all). The product fits 32 bits: |c4 M| < 2^28.
template <int32_t M, int32_t B, int S>
__attribute__((target("avx2"))) inline __m256i TermAvx2(__m256i c4) {
  const __m256i p =
      _mm256_add_epi32(_mm256_mullo_epi32(c4, _mm256_set1_epi32(M)), _mm256_set1_epi32(B));
  return _mm256_sign_epi32(_mm256_srai_epi32(_mm256_abs_epi32(p), S), p);
}

// The terms of eight chroma samples by the arithmetic above, eight lanes at a time: cheaper than
// two gathers from the tables.
__attribute__((target("avx2"))) inline void ChromaTermsAvx2(const int16_t* cb, const int16_t* cr,
                                                            __m128i& blue, __m128i& green,
                                                            __m128i& red) {
  const __m256i cb4 = _mm256_srai_epi32(
      _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb))), 6);
  const __m256i cr4 = _mm256_srai_epi32(
      _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr))), 6);
  const __m256i b = TermAvx2<463995, 524288, 13>(cb4);                   // 64 + 1.77 c 128
  const __m256i g = _mm256_add_epi32(TermAvx2<-45051, 262144, 12>(cb4),  // 64 - 0.3437 c 128
                                     TermAvx2<-374499, 0, 14>(cr4));     // -0.7143 c 128
  const __m256i r = TermAvx2<183763, 262144, 12>(cr4);                   // 64 + 1.402 c 128
  // [blue | red] and [green | green], the 32-bit lanes narrowed in order.
  const __m256i br = _mm256_permute4x64_epi64(_mm256_packs_epi32(b, r), 0xD8);
  const __m256i gg = _mm256_permute4x64_epi64(_mm256_packs_epi32(g, g), 0xD8);
  blue = _mm256_castsi256_si128(br);
  green = _mm256_castsi256_si128(gg);
  red = _mm256_extracti128_si256(br, 1);
}
#endif

using ChromaTermsFn = void (*)(const int16_t*, const int16_t*, __m128i&, __m128i&, __m128i&);

ChromaTermsFn ChooseChromaTerms() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();  // among the static constructors: the features may not be read yet
  if (__builtin_cpu_supports("avx2")) return ChromaTermsAvx2;
#endif
  return ChromaTerms;
}

// Chosen once, when the program starts.
const ChromaTermsFn chromaTermsChosen = ChooseChromaTerms();

// Each term serving `Rep` neighbouring pixels: the eight terms spread over Rep vectors.
template <int Rep>
inline void Spread(__m128i v, __m128i* out) {
  if constexpr (Rep == 1) {
    out[0] = v;
  } else if constexpr (Rep == 2) {
    out[0] = _mm_unpacklo_epi16(v, v);
    out[1] = _mm_unpackhi_epi16(v, v);
  } else {
    const __m128i lo = _mm_unpacklo_epi16(v, v);
    const __m128i hi = _mm_unpackhi_epi16(v, v);
    out[0] = _mm_unpacklo_epi32(lo, lo);
    out[1] = _mm_unpackhi_epi32(lo, lo);
    out[2] = _mm_unpacklo_epi32(hi, hi);
    out[3] = _mm_unpackhi_epi32(hi, hi);
  }
}

template <int Bpp, int BlocksAcross, int BlocksDown>
void ConvertColour(uint8_t* const* rows, const int16_t* mcu) {
  constexpr int kLuma = BlocksAcross * BlocksDown;
  const int16_t* cbPlane = mcu + kLuma * 64;
  const int16_t* crPlane = cbPlane + 64;
  for (int chromaRow = 0; chromaRow < 8; ++chromaRow) {
    __m128i blue, green, red;
    chromaTermsChosen(cbPlane + chromaRow * 8, crPlane + chromaRow * 8, blue, green, red);
    __m128i bt[BlocksAcross], gt[BlocksAcross], rt[BlocksAcross];
    Spread<BlocksAcross>(blue, bt);
    Spread<BlocksAcross>(green, gt);
    Spread<BlocksAcross>(red, rt);
    for (int sub = 0; sub < BlocksDown; ++sub) {
      const int r = chromaRow * BlocksDown + sub;  // the output row
      const int16_t* lumaRow = mcu + (r / 8) * BlocksAcross * 64 + (r % 8) * 8;
      for (int blk = 0; blk < BlocksAcross; ++blk) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lumaRow + blk * 64));
        ConvertEight<Bpp>(rows[r] + blk * 8 * Bpp, l, bt[blk], gt[blk], rt[blk],
                          blk == BlocksAcross - 1);
      }
    }
  }
}

#else

// Luminance of MCU row r gathered into one contiguous line of `blocksAcross` x 8 samples.
inline void GatherLuma(const int16_t* mcu, int firstBlock, int blocksAcross, int r, int16_t* line) {
  for (int b = 0; b < blocksAcross; ++b) {
    std::memcpy(line + b * 8, mcu + (firstBlock + b) * 64 + r * 8, 8 * sizeof(int16_t));
  }
}

// One MCU row of `Width` pixels: the channel sums of each pixel (luminance plus the chroma terms
// of the pixel's chroma sample) limited to bytes, then packed.
template <int Bpp, int Width>
inline void ConvertLine(uint8_t* out, const int16_t* luma, const int16_t* blueTerm,
                        const int16_t* greenTerm, const int16_t* redTerm) {
  for (int x = 0; x < Width; ++x) {
    const int32_t y = (static_cast<uint16_t>(luma[x]) >> 1) ^ 0x4000;
    PutPixel<Bpp>(out + x * Bpp, Limit(y + blueTerm[x]), Limit(y + greenTerm[x]),
                  Limit(y + redTerm[x]));
  }
}

// The chroma terms are looked up once per chroma sample and replicated over the BlocksAcross
// pixels it serves; in the 2 x 2 case the same terms serve both rows of a pair.
template <int Bpp, int BlocksAcross, int BlocksDown>
void ConvertColour(uint8_t* const* rows, const int16_t* mcu) {
  constexpr int kLuma = BlocksAcross * BlocksDown;
  constexpr int kWidth = BlocksAcross * 8;
  const int16_t* cbPlane = mcu + kLuma * 64;
  const int16_t* crPlane = cbPlane + 64;
  int16_t blueTerm[kWidth], greenTerm[kWidth], redTerm[kWidth];
  int16_t line[kWidth];
  for (int chromaRow = 0; chromaRow < 8; ++chromaRow) {
    for (int c = 0; c < 8; ++c) {
      const auto& cb = CbTable[ChromaIndex(cbPlane[chromaRow * 8 + c])];
      const auto& cr = CrTable[ChromaIndex(crPlane[chromaRow * 8 + c])];
      const int16_t b = cb[0];
      const int16_t g = static_cast<int16_t>(cb[1] + cr[0]);
      const int16_t r = cr[1];
      for (int k = 0; k < BlocksAcross; ++k) {
        blueTerm[c * BlocksAcross + k] = b;
        greenTerm[c * BlocksAcross + k] = g;
        redTerm[c * BlocksAcross + k] = r;
      }
    }
    for (int sub = 0; sub < BlocksDown; ++sub) {
      const int r = chromaRow * BlocksDown + sub;  // the output row
      const int16_t* y;
      if constexpr (BlocksAcross == 1) {
        y = mcu + (r / 8) * 64 + (r % 8) * 8;
      } else {
        GatherLuma(mcu, (r / 8) * BlocksAcross, BlocksAcross, r % 8, line);
        y = line;
      }
      ConvertLine<Bpp, kWidth>(rows[r], y, blueTerm, greenTerm, redTerm);
    }
  }
}

#endif

template <int BlocksAcross, int BlocksDown>
void ConvertColourAnyDepth(uint8_t* const* rows, const int16_t* mcu, int16_t bytesPerPixel) {
  switch (bytesPerPixel) {
    case 2:
      ConvertColour<2, BlocksAcross, BlocksDown>(rows, mcu);
      break;
    case 3:
      ConvertColour<3, BlocksAcross, BlocksDown>(rows, mcu);
      break;
    case 4:
      ConvertColour<4, BlocksAcross, BlocksDown>(rows, mcu);
      break;
    default:
      break;  // refused when the colour stage is prepared
  }
}

template <int Bpp>
void ConvertGrey(uint8_t* const* rows, const int16_t* mcu) {
  for (int r = 0; r < 8; ++r) {
    uint8_t* out = rows[r];
    for (int x = 0; x < 8; ++x) {
      // The top byte of the sample, level-shifted (truncated, not rounded).
      uint8_t grey = static_cast<uint8_t>((mcu[r * 8 + x] >> 8) + 128);
      if constexpr (Bpp == 1) {
        out[x] = grey;
      } else if constexpr (Bpp == 2) {
        uint16_t g5 = grey >> 3;
        uint16_t w = static_cast<uint16_t>(g5 | (g5 << 5) | (g5 << 10));
        out[x * 2] = static_cast<uint8_t>(w);
        out[x * 2 + 1] = static_cast<uint8_t>(w >> 8);
      } else {
        PutPixel<Bpp>(out + x * Bpp, grey, grey, grey);
      }
    }
  }
}

}  // namespace

int16_t McuWidth(McuShape shape) {
  switch (shape) {
    case McuShape::S2x1:
    case McuShape::S2x2:
      return 16;
    case McuShape::S4x1:
      return 32;
    default:
      return 8;
  }
}

int16_t McuHeight(McuShape shape) {
  return shape == McuShape::S2x2 ? 16 : 8;
}

int16_t McuLumaBlocks(McuShape shape) {
  switch (shape) {
    case McuShape::S2x1:
      return 2;
    case McuShape::S2x2:
    case McuShape::S4x1:
      return 4;
    default:
      return 1;
  }
}

void ConvertGreyMcu(uint8_t* const* rows, const int16_t* mcu, int16_t bytesPerPixel) {
  switch (bytesPerPixel) {
    case 1:
      ConvertGrey<1>(rows, mcu);
      break;
    case 2:
      ConvertGrey<2>(rows, mcu);
      break;
    case 3:
      ConvertGrey<3>(rows, mcu);
      break;
    case 4:
      ConvertGrey<4>(rows, mcu);
      break;
    default:
      break;
  }
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
namespace {

__attribute__((target("avx2"))) inline __m256i Halves(__m128i low, __m128i high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// Two groups of eight pixels into 3-byte pixels at once, one group in each half of the
// registers (the unpacks, shuffles and byte shifts work within each half): the same sums as
// ConvertEight, then the four-byte pixels closed up to three bytes by one byte shuffle per four
// pixels, so that each group is two stores of exactly 24 bytes, the first group to out0 and the
// second to out1.
__attribute__((target("avx2"))) inline void ConvertSixteenBgr24Avx2(uint8_t* out0, uint8_t* out1,
                                                                    __m256i luma, __m256i blueTerm,
                                                                    __m256i greenTerm,
                                                                    __m256i redTerm) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i close = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
                                         1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i y = _mm256_xor_si256(_mm256_srli_epi16(luma, 1), _mm256_set1_epi16(0x4000));
  const __m256i b = _mm256_max_epi16(_mm256_srai_epi16(_mm256_adds_epi16(y, blueTerm), 7), zero);
  const __m256i g = _mm256_max_epi16(_mm256_srai_epi16(_mm256_adds_epi16(y, greenTerm), 7), zero);
  const __m256i red = _mm256_max_epi16(_mm256_srai_epi16(_mm256_adds_epi16(y, redTerm), 7), zero);
  const __m256i bg = _mm256_or_si256(b, _mm256_slli_epi16(g, 8));
  const __m256i first = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(bg, red), close);
  const __m256i second = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(bg, red), close);
  const __m256i head = _mm256_or_si256(first, _mm256_slli_si256(second, 12));  // 16 bytes
  const __m256i tail = _mm256_srli_si256(second, 4);                           // 8 bytes
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out0), _mm256_castsi256_si128(head));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out0 + 16), _mm256_castsi256_si128(tail));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out1), _mm256_extracti128_si256(head, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out1 + 16), _mm256_extracti128_si256(tail, 1));
}

inline __m128i LoadEight(const int16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Any colour MCU shape into 3-byte pixels, the commonest output, with AVX2: the chroma terms
// of a chroma row computed once and spread over the pixels they serve, as ConvertColour does;
// the groups of eight pixels go two at a time (neighbouring blocks of a row, or with one block
// per MCU two rows).
template <int BlocksAcross, int BlocksDown>
__attribute__((target("avx2"))) void ConvertBgr24Avx2(uint8_t* const* rows, const int16_t* mcu) {
  constexpr int kLuma = BlocksAcross * BlocksDown;
  const int16_t* cbPlane = mcu + kLuma * 64;
  const int16_t* crPlane = cbPlane + 64;
  if constexpr (kLuma == 1) {
    for (int r = 0; r < 8; r += 2) {
      __m128i b0, g0, r0, b1, g1, r1;
      ChromaTermsAvx2(cbPlane + r * 8, crPlane + r * 8, b0, g0, r0);
      ChromaTermsAvx2(cbPlane + r * 8 + 8, crPlane + r * 8 + 8, b1, g1, r1);
      ConvertSixteenBgr24Avx2(rows[r], rows[r + 1],
                              Halves(LoadEight(mcu + r * 8), LoadEight(mcu + r * 8 + 8)),
                              Halves(b0, b1), Halves(g0, g1), Halves(r0, r1));
    }
    return;
  } else {
    static_assert(BlocksAcross % 2 == 0, "blocks go in pairs along a row");
    for (int chromaRow = 0; chromaRow < 8; ++chromaRow) {
      __m128i blue, green, red;
      ChromaTermsAvx2(cbPlane + chromaRow * 8, crPlane + chromaRow * 8, blue, green, red);
      __m128i bt[BlocksAcross], gt[BlocksAcross], rt[BlocksAcross];
      Spread<BlocksAcross>(blue, bt);
      Spread<BlocksAcross>(green, gt);
      Spread<BlocksAcross>(red, rt);
      for (int sub = 0; sub < BlocksDown; ++sub) {
        const int r = chromaRow * BlocksDown + sub;  // the output row
        const int16_t* lumaRow = mcu + (r / 8) * BlocksAcross * 64 + (r % 8) * 8;
        for (int blk = 0; blk < BlocksAcross; blk += 2) {
          ConvertSixteenBgr24Avx2(
              rows[r] + blk * 24, rows[r] + blk * 24 + 24,
              Halves(LoadEight(lumaRow + blk * 64), LoadEight(lumaRow + blk * 64 + 64)),
              Halves(bt[blk], bt[blk + 1]), Halves(gt[blk], gt[blk + 1]),
              Halves(rt[blk], rt[blk + 1]));
        }
      }
    }
  }
}

bool ChooseBgr24Avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

const bool bgr24Avx2 = ChooseBgr24Avx2();

}  // namespace
#endif

void Convert1x1Mcu(uint8_t* const* rows, const int16_t* mcu, int16_t bytesPerPixel) {
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
  if (bytesPerPixel == 3 && bgr24Avx2) {
    ConvertBgr24Avx2<1, 1>(rows, mcu);
    return;
  }
#endif
  ConvertColourAnyDepth<1, 1>(rows, mcu, bytesPerPixel);
}

void Convert2x1Mcu(uint8_t* const* rows, const int16_t* mcu, int16_t bytesPerPixel) {
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
  if (bytesPerPixel == 3 && bgr24Avx2) {
    ConvertBgr24Avx2<2, 1>(rows, mcu);
    return;
  }
#endif
  ConvertColourAnyDepth<2, 1>(rows, mcu, bytesPerPixel);
}

void Convert2x2Mcu(uint8_t* const* rows, const int16_t* mcu, int16_t bytesPerPixel) {
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
  if (bytesPerPixel == 3 && bgr24Avx2) {
    ConvertBgr24Avx2<2, 2>(rows, mcu);
    return;
  }
#endif
  ConvertColourAnyDepth<2, 2>(rows, mcu, bytesPerPixel);
}

void Convert4x1Mcu(uint8_t* const* rows, const int16_t* mcu, int16_t bytesPerPixel) {
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
  if (bytesPerPixel == 3 && bgr24Avx2) {
    ConvertBgr24Avx2<4, 1>(rows, mcu);
    return;
  }
#endif
  ConvertColourAnyDepth<4, 1>(rows, mcu, bytesPerPixel);
}

namespace {

// A sample (value x 256, centred on 0; the inverse DCT keeps it within -32768..32767) rounded to
// the nearest level and shifted by 128.
inline uint8_t Level(int16_t sample) {
  const int32_t v = ((static_cast<int32_t>(sample) + 128) >> 8) + 128;
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

template <int Bpp>
void ConvertRgb(uint8_t* const* rows, const int16_t* mcu) {
  const int16_t* red = mcu;
  const int16_t* green = mcu + 64;
  const int16_t* blue = mcu + 128;
  for (int y = 0; y < 8; ++y) {
    uint8_t* out = rows[y];
    for (int x = 0; x < 8; ++x, out += Bpp) {
      const int i = y * 8 + x;
      PutPixel<Bpp>(out, Level(blue[i]), Level(green[i]), Level(red[i]));
    }
  }
}

}  // namespace

void ConvertRgbMcu(uint8_t* const* rows, const int16_t* mcu, int16_t bytesPerPixel) {
  switch (bytesPerPixel) {
    case 2:
      ConvertRgb<2>(rows, mcu);
      break;
    case 4:
      ConvertRgb<4>(rows, mcu);
      break;
    default:
      ConvertRgb<3>(rows, mcu);
      break;
  }
}

McuConverter ConverterFor(McuShape shape) {
  switch (shape) {
    case McuShape::Grey:
      return ConvertGreyMcu;
    case McuShape::S1x1:
      return Convert1x1Mcu;
    case McuShape::S2x1:
      return Convert2x1Mcu;
    case McuShape::S2x2:
      return Convert2x2Mcu;
    case McuShape::S4x1:
      return Convert4x1Mcu;
  }
  return ConvertGreyMcu;
}

void StoreMcu(uint8_t* const* destination, const uint8_t* source, uint16_t stride,
              uint16_t rowCount, uint16_t byteCount) {
  for (uint16_t r = 0; r < rowCount; ++r) {
    std::memcpy(destination[r], source + static_cast<uint32_t>(r) * stride, byteCount);
  }
}
