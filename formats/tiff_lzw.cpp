// TIFF LZW (TIFF 6.0 section 13) and horizontal differencing (section 14).
//
// Codes are read most significant bit first, 9 to 12 bits wide; 256 is Clear, 257 EndOfInformation,
// 258 the first string code. Unlike GIF, the width grows one code early: when the next free code
// reaches 511, 1023 and 2047. Every table entry keeps its prefix code, its length and its last
// and first bytes, so a string is written back to front straight into the output.
#include <cstring>

#include "formats/tiff.h"

namespace {

constexpr int kClear = 256;
constexpr int kEndOfInformation = 257;
constexpr int kFirstFree = 258;
constexpr int kMaxCodes = 4096;

struct Entry {
  uint16_t prefix;
  uint16_t length;
  uint8_t last;
  uint8_t first;
  uint16_t unused;
};
static_assert(sizeof(Entry) * kMaxCodes == kTiffLzwTableBytes);

int WidthFor(int nextFree) {
  if (nextFree >= 2047) return 12;
  if (nextFree >= 1023) return 11;
  if (nextFree >= 511) return 10;
  return 9;
}

struct BitReader {
  const uint8_t* in;
  uint32_t size;
  uint32_t position = 0;
  uint32_t bits = 0;
  int count = 0;

  // The next code of `width` bits, or -1 at the end of the input.
  int Next(int width) {
    while (count < width) {
      if (position == size) return -1;
      bits = bits << 8 | in[position++];
      count += 8;
    }
    count -= width;
    return static_cast<int>((bits >> count) & ((1u << width) - 1));
  }
};

// Writes the string of `code` at out + at, dropping what lies beyond `outBytes`.
void WriteString(const Entry* table, int code, uint8_t* out, uint32_t at, uint32_t outBytes) {
  uint32_t length = table[code].length;
  uint8_t* end = out + at + length;
  if (at + length > outBytes) {
    // The part beyond the strip is skipped first.
    for (uint32_t skip = at + length - outBytes; skip > 0; --skip)
      code = table[code].prefix;
    end = out + outBytes;
    length = outBytes - at;
  }
  for (uint8_t* p = end; p != end - length;) {
    *--p = table[code].last;
    code = table[code].prefix;
  }
}

void InitialiseRoots(Entry* table) {
  for (int i = 0; i < 256; ++i) {
    table[i] = Entry{0, 1, static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
  }
}

}  // namespace

uint32_t DecodeTiffLzw(const uint8_t* in, uint32_t inBytes, uint8_t* out, uint32_t outBytes,
                       uint8_t* tableBytes) {
  auto* table = reinterpret_cast<Entry*>(tableBytes);
  InitialiseRoots(table);
  BitReader reader{in, inBytes};
  int nextFree = kFirstFree;
  int old = -1;  // no previous code: at the start and after a Clear
  uint32_t produced = 0;
  while (produced < outBytes) {
    int code = reader.Next(WidthFor(nextFree));
    if (code < 0 || code == kEndOfInformation) break;
    if (code == kClear) {
      nextFree = kFirstFree;
      old = -1;
      continue;
    }
    if (old < 0) {
      if (code > 255) break;  // a string code with an empty table cannot occur
      out[produced++] = static_cast<uint8_t>(code);
      old = code;
      continue;
    }
    if (nextFree >= kMaxCodes) break;  // the encoder must have sent Clear before this
    uint8_t first;
    if (code < nextFree) {
      first = table[code].first;
    } else if (code == nextFree) {
      first = table[old].first;  // the string old + its own first byte, defined by this code
    } else {
      break;
    }
    Entry& added = table[nextFree];
    added.prefix = static_cast<uint16_t>(old);
    added.length = static_cast<uint16_t>(table[old].length + 1);
    added.last = first;
    added.first = table[old].first;
    ++nextFree;
    WriteString(table, code, out, produced, outBytes);
    uint32_t length = table[code].length;
    produced = length > outBytes - produced ? outBytes : produced + length;
    old = code;
  }
  return produced;
}

void UndoTiffPredictor(uint8_t* row, uint32_t rowBytes, uint16_t bitsPerPixel) {
  uint32_t step = bitsPerPixel == 24 ? 3 : bitsPerPixel == 8 ? 1 : 0;
  if (step == 0) return;
  for (uint32_t i = step; i < rowBytes; ++i)
    row[i] = static_cast<uint8_t>(row[i] + row[i - step]);
}
