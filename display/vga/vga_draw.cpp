// Scan-line drawing and reading on the banked screen and on the mode 13h screen, and the
// conversion of BitMap rows to the screen's pixels (8-bit indices or 15-bit colour words).
//
// A line starts at linear offset y x L + x of video memory; the bank holding that offset is
// selected and the bytes are moved with one block copy, or two when the line runs over the end
// of the bank (the rest then starts at offset 0 of the next bank). Nothing is written outside the
// line (x + count is cut at L), outside the screen (0 <= y < H) or outside the 64 KB window.
#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include "display/vga/vga.h"
#include "display/vga/vga_internal.h"

namespace {

constexpr int32_t kRowBuffer = 3096;
constexpr uint32_t kWindowBytes = 65536;
// A board window (the TARGA's 32 KB) may cover the first half of A000h while it is switched on;
// the copies never cross its end, so each part lands wholly in one device's memory.
constexpr uint32_t kHalfWindow = 32768;

template <bool kToScreen>
void Move(uint16_t segment, uint32_t offset, uint8_t* bytes, uint32_t count) {
  while (count > 0) {
    uint32_t part = count;
    if (offset < kHalfWindow && offset + part > kHalfWindow) part = kHalfWindow - offset;
    uint8_t* screen = RealAddress(segment, static_cast<uint16_t>(offset));
    if (kToScreen) {
      std::memcpy(screen, bytes, part);
    } else {
      std::memcpy(bytes, screen, part);
    }
    bytes += part;
    offset += part;
    count -= part;
  }
}

// The part of a line that lies on the screen: false when nothing does.
bool ClipLine(int32_t* x, int32_t* count, int32_t* skip, int32_t y, int32_t lineBytes,
              int32_t lines) {
  *skip = 0;
  if (*x < 0) {
    *skip = -*x;
    *count += *x;
    *x = 0;
  }
  if (*x + *count > lineBytes) *count = lineBytes - *x;
  return *count > 0 && y >= 0 && y < lines;
}

template <bool kToScreen>
void BankedLine(uint8_t* bytes, int16_t y16, int16_t x16, int16_t count16, int16_t lineBytes,
                int16_t lines) {
  const VgaWindow* w = GetVgaWindow();
  if (w->selectBank == nullptr) return;  // no window set up: there is no bank to aim at
  int32_t x = x16, count = count16, skip = 0;
  if (!ClipLine(&x, &count, &skip, y16, lineBytes, lines)) return;
  const uint32_t linear =
      static_cast<uint32_t>(y16) * static_cast<uint32_t>(lineBytes) + static_cast<uint32_t>(x);
  const int16_t bank = static_cast<int16_t>(linear >> 16);
  const uint32_t offset = linear & 0xFFFF;
  SelectVgaBank(bank);
  const uint32_t first = std::min<uint32_t>(static_cast<uint32_t>(count), kWindowBytes - offset);
  Move<kToScreen>(w->videoSegment, offset, bytes + skip, first);
  if (static_cast<uint32_t>(count) > first) {
    SelectVgaBank(static_cast<int16_t>(bank + 1));
    Move<kToScreen>(w->videoSegment, 0, bytes + skip + first, static_cast<uint32_t>(count) - first);
  }
}

template <bool kToScreen>
void Mode13Line(uint8_t* bytes, int16_t y, int16_t x16, int16_t count16, int16_t lineBytes,
                int16_t lines) {
  int32_t x = x16, count = count16, skip = 0;
  if (!ClipLine(&x, &count, &skip, y, lineBytes, lines)) return;
  const uint32_t offset = static_cast<uint32_t>(y) * 320 + static_cast<uint32_t>(x);
  if (offset >= kWindowBytes) return;
  const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(count), kWindowBytes - offset);
  Move<kToScreen>(0xA000, offset, bytes + skip, n);
}

void PutWord(uint8_t* out, uint16_t word) {
  out[0] = static_cast<uint8_t>(word);
  out[1] = static_cast<uint8_t>(word >> 8);
}

uint16_t FifteenBits(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint16_t>((blue >> 3) | ((green & 0xF8) << 2) | ((red & 0xF8) << 7));
}

// The palette index of pixel i of a 1-, 4- or 8-bit row.
uint8_t IndexAt(const uint8_t* row, int16_t bits, int32_t i) {
  if (bits == 1) return (row[i / 8] >> (7 - i % 8)) & 1;
  if (bits == 4) return (i % 2 == 0) ? row[i / 2] >> 4 : row[i / 2] & 0x0F;
  return row[i];
}

}  // namespace

int16_t DrawVgaRow(BitMap* bitMap, const uint8_t* row, int16_t imageWidth, int16_t imageHeight,
                   int16_t a, int16_t kind, int16_t screenWidth, int16_t screenHeight) {
  const int32_t y = int32_t{screenHeight} - imageHeight - bitMap->YPosition + a;
  const int16_t bits = bitMap->BitsPerPixel;
  const bool wide = GetDisplaySettings()->displayBits > 8;
  uint8_t buffer[kRowBuffer];
  const uint8_t* source = buffer;
  int32_t count = 0;
  if (!wide) {
    if (bits > 8) return 0;
    if (bits == 8) {
      source = row;
      count = imageWidth;
    } else {
      count = std::min<int32_t>({imageWidth, kRowBuffer, screenWidth});
      for (int32_t i = 0; i < count; ++i)
        buffer[i] = IndexAt(row, bits, i);
    }
  } else if (bits == 16) {
    source = row;
    count = 2 * int32_t{imageWidth};
  } else if (bits == 24 || bits == 32) {
    const int32_t pixels = std::min<int32_t>({imageWidth, kRowBuffer / 2, screenWidth});
    ToHiColor(reinterpret_cast<uint16_t*>(buffer), row, static_cast<int16_t>(pixels),
              static_cast<int16_t>(bits / 8), bitMap->BgrOrder);
    count = 2 * pixels;
  } else {
    const int32_t pixels = std::min<int32_t>({imageWidth, kRowBuffer / 2, screenWidth});
    for (int32_t i = 0; i < pixels; ++i) {
      const uint8_t* entry = bitMap->Palette + 3 * IndexAt(row, bits, i);
      PutWord(buffer + 2 * i, FifteenBits(entry[0], entry[1], entry[2]));
    }
    count = 2 * pixels;
  }
  int32_t x = bitMap->XPosition;
  int32_t lineBytes = screenWidth;
  if (wide) {
    x *= 2;
    lineBytes *= 2;
  }
  uint8_t* bytes = const_cast<uint8_t*>(source);
  if (x < 0) {  // left of the screen: the row's first pixels are not shown
    bytes -= x;
    count += x;
    x = 0;
  }
  count = std::min<int32_t>(count, lineBytes - x);
  if (y < 0 || y >= screenHeight || count <= 0) return 1;
  if (kind == VGA_KIND_SUPER) {
    BankedLine<true>(bytes, static_cast<int16_t>(y), static_cast<int16_t>(x),
                     static_cast<int16_t>(count), static_cast<int16_t>(lineBytes), screenHeight);
  } else if (kind == VGA_KIND_VGA) {
    Mode13Line<true>(bytes, static_cast<int16_t>(y), static_cast<int16_t>(x),
                     static_cast<int16_t>(count), static_cast<int16_t>(lineBytes), screenHeight);
  }
  return 1;
}

void WriteScreenRow(const uint8_t* bytes, int16_t y, int16_t x, int16_t count, int16_t lineBytes,
                    int16_t lines) {
  BankedLine<true>(const_cast<uint8_t*>(bytes), y, x, count, lineBytes, lines);
}

void WriteScreenRow13(const uint8_t* bytes, int16_t y, int16_t x, int16_t count, int16_t lineBytes,
                      int16_t lines) {
  Mode13Line<true>(const_cast<uint8_t*>(bytes), y, x, count, lineBytes, lines);
}

void ReadScreenRow(uint8_t* bytes, int16_t y, int16_t x, int16_t count, int16_t lineBytes,
                   int16_t lines) {
  BankedLine<false>(bytes, y, x, count, lineBytes, lines);
}

void ReadScreenRow13(uint8_t* bytes, int16_t y, int16_t x, int16_t count, int16_t lineBytes,
                     int16_t lines) {
  Mode13Line<false>(bytes, y, x, count, lineBytes, lines);
}

void WriteVgaWindow(uint16_t offset, const uint8_t* bytes, uint32_t count) {
  count = std::min<uint32_t>(count, kWindowBytes - offset);
  Move<true>(GetVgaWindow()->videoSegment, offset, const_cast<uint8_t*>(bytes), count);
}

// The pixel conversion is the one per-pixel cost of a high-colour view, so it handles two pixels
// per step in one 64-bit word: the two pixels' channel bytes are placed 32 bits apart, every
// channel is shifted and masked into its 5-bit field in both halves at once, and the two
// 15-bit words are stored together.
template <int kStep, bool kBgr>
void ConvertPixels(uint8_t* out, const uint8_t* pixels, int32_t count) {
  int32_t i = 0;
  // Eight bytes are loaded per pair: with 3-byte pixels the pair may start only where eight
  // bytes of the row remain.
  for (; i + (kStep == 3 ? 2 : 1) < count; i += 2) {
    uint64_t w;
    std::memcpy(&w, pixels + kStep * i, 8);
    const uint64_t t = (w & 0xFFFFFF) | (((w >> (8 * kStep)) & 0xFFFFFF) << 32);
    uint64_t r;
    if (kBgr) {  // byte 0 blue, byte 2 red
      r = ((t >> 3) & 0x0000001F0000001Full) | ((t >> 6) & 0x000003E0000003E0ull) |
          ((t >> 9) & 0x00007C0000007C00ull);
    } else {  // byte 0 red, byte 2 blue
      r = ((t << 7) & 0x00007C0000007C00ull) | ((t >> 6) & 0x000003E0000003E0ull) |
          ((t >> 19) & 0x0000001F0000001Full);
    }
    const uint32_t pair = static_cast<uint32_t>(r | (r >> 16));
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out + 2 * i, &pair, 4);  // the screen stores words little-endian too
    } else {
      for (int k = 0; k < 4; ++k)
        out[2 * i + k] = static_cast<uint8_t>(pair >> (8 * k));
    }
  }
  for (; i < count; ++i) {
    const uint8_t* p = pixels + kStep * i;
    const uint8_t red = kBgr ? p[2] : p[0];
    const uint8_t blue = kBgr ? p[0] : p[2];
    const uint16_t word = FifteenBits(red, p[1], blue);
    out[2 * i] = static_cast<uint8_t>(word);
    out[2 * i + 1] = static_cast<uint8_t>(word >> 8);
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen 3-byte pixels per step with SSSE3 byte shuffles: the 48 bytes are sorted into a
// plane per channel, widened to 16-bit lanes, and each lane is shifted and masked into its
// field. Used when the processor has SSSE3 (nearly every x86 processor since 2006).
struct PlaneMasks {
  uint8_t m[3][3][16];  // [channel][source block][output byte]
};

constexpr PlaneMasks MakePlaneMasks() {
  PlaneMasks p{};
  for (int c = 0; c < 3; ++c)
    for (int block = 0; block < 3; ++block)
      for (int j = 0; j < 16; ++j) {
        const int at = 3 * j + c - 16 * block;
        p.m[c][block][j] = static_cast<uint8_t>(at >= 0 && at < 16 ? at : 0x80);
      }
  return p;
}
constexpr PlaneMasks kPlaneMasks = MakePlaneMasks();

__attribute__((target("ssse3"))) __m128i Plane(__m128i a0, __m128i a1, __m128i a2, int c) {
  const __m128i* m = reinterpret_cast<const __m128i*>(kPlaneMasks.m[c]);
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a0, _mm_loadu_si128(m)),
                                   _mm_shuffle_epi8(a1, _mm_loadu_si128(m + 1))),
                      _mm_shuffle_epi8(a2, _mm_loadu_si128(m + 2)));
}

__attribute__((target("ssse3"))) __m128i Words(__m128i red, __m128i green, __m128i blue) {
  const __m128i f8 = _mm_set1_epi16(0xF8);
  return _mm_or_si128(
      _mm_or_si128(_mm_srli_epi16(blue, 3), _mm_slli_epi16(_mm_and_si128(green, f8), 2)),
      _mm_slli_epi16(_mm_and_si128(red, f8), 7));
}

// Returns the pixels converted (a multiple of 16).
__attribute__((target("ssse3"))) int32_t ConvertSixteens(uint8_t* out, const uint8_t* pixels,
                                                         int32_t count, bool bgr) {
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i* in = reinterpret_cast<const __m128i*>(pixels + 3 * i);
    const __m128i a0 = _mm_loadu_si128(in);
    const __m128i a1 = _mm_loadu_si128(in + 1);
    const __m128i a2 = _mm_loadu_si128(in + 2);
    const __m128i first = Plane(a0, a1, a2, 0);
    const __m128i green = Plane(a0, a1, a2, 1);
    const __m128i third = Plane(a0, a1, a2, 2);
    const __m128i red = bgr ? third : first;
    const __m128i blue = bgr ? first : third;
    __m128i* o = reinterpret_cast<__m128i*>(out + 2 * i);
    _mm_storeu_si128(o, Words(_mm_unpacklo_epi8(red, zero), _mm_unpacklo_epi8(green, zero),
                              _mm_unpacklo_epi8(blue, zero)));
    _mm_storeu_si128(o + 1, Words(_mm_unpackhi_epi8(red, zero), _mm_unpackhi_epi8(green, zero),
                                  _mm_unpackhi_epi8(blue, zero)));
  }
  return i;
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

void ToHiColor(uint16_t* out, const uint8_t* pixels, int16_t count, int16_t bytesPerPixel,
               int16_t bgrOrder) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
#if defined(__x86_64__) || defined(__i386__)
  if (bytesPerPixel == 3 && HasSsse3()) {
    const int32_t done = ConvertSixteens(bytes, pixels, count, bgrOrder != 0);
    bytes += 2 * done;
    pixels += 3 * done;
    count = static_cast<int16_t>(count - done);
  }
#endif
  if (bytesPerPixel == 4) {
    if (bgrOrder != 0)
      ConvertPixels<4, true>(bytes, pixels, count);
    else
      ConvertPixels<4, false>(bytes, pixels, count);
  } else if (bgrOrder != 0) {
    ConvertPixels<3, true>(bytes, pixels, count);
  } else {
    ConvertPixels<3, false>(bytes, pixels, count);
  }
}
