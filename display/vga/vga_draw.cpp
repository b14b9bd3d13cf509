// Scan-line drawing and reading on the banked screen and on the mode 13h screen, and the
// conversion of BitMap rows to the screen's pixels (8-bit indices or 15-bit colour words).
//
// A line starts at linear offset y x L + x of video memory; the bank holding that offset is
// selected and the bytes are moved with one block copy, or two when the line runs over the end
// of the bank (the rest then starts at offset 0 of the next bank). Nothing is written outside the
// line (x + count is cut at L), outside the screen (0 <= y < H) or outside the 64 KB window.
#include <algorithm>
#include <cstring>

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
  const uint32_t linear = static_cast<uint32_t>(y16) * static_cast<uint32_t>(lineBytes) +
                          static_cast<uint32_t>(x);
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

void WriteScreenRow13(const uint8_t* bytes, int16_t y, int16_t x, int16_t count,
                      int16_t lineBytes, int16_t lines) {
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

void ToHiColor(uint16_t* out, const uint8_t* pixels, int16_t count, int16_t bytesPerPixel,
               int16_t bgrOrder) {
  uint8_t* bytes = reinterpret_cast<uint8_t*>(out);
  for (int32_t i = 0; i < count; ++i, pixels += bytesPerPixel) {
    const uint8_t red = bgrOrder != 0 ? pixels[2] : pixels[0];
    const uint8_t blue = bgrOrder != 0 ? pixels[0] : pixels[2];
    PutWord(bytes + 2 * i, FifteenBits(red, pixels[1], blue));
  }
}
