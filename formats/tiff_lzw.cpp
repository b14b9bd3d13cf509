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

// Writes `count` bytes of the string of `code`, from byte `from` of it on, at `out`: the chain
// of prefixes is walked from the string's last byte, past the bytes beyond the part.
void WriteStringPart(const Entry* table, int code, uint32_t from, uint32_t count, uint8_t* out) {
  for (uint32_t skip = table[code].length - from - count; skip > 0; --skip)
    code = table[code].prefix;
  for (uint8_t* p = out + count; p != out;) {
    *--p = table[code].last;
    code = table[code].prefix;
  }
}

void InitialiseRoots(Entry* table) {
  for (int i = 0; i < 256; ++i) {
    table[i] = Entry{0, 1, static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
  }
}

// The next code of `width` bits from the input, or -1 when the input has no more bytes now.
int NextCode(TiffLzwStream* s, TiffLzwInput* input, int width) {
  while (s->Count < width) {
    if (input->Position == input->Size) return -1;
    s->Bits = s->Bits << 8 | input->Data[input->Position++];
    s->Count += 8;
  }
  s->Count -= width;
  return static_cast<int>((s->Bits >> s->Count) & ((1u << width) - 1));
}

// Takes the next code and enters its string as the pending output; false when the strip has
// ended (or the input has no more bytes now: then NeedInput is set).
bool TakeCode(TiffLzwStream* s, TiffLzwInput* input) {
  auto* table = reinterpret_cast<Entry*>(s->Table);
  for (;;) {
    const int code = NextCode(s, input, WidthFor(s->NextFree));
    if (code < 0) {
      if (input->Final) {
        s->Ended = true;
      } else {
        s->NeedInput = true;
      }
      return false;
    }
    if (code == kEndOfInformation) {
      s->Ended = true;
      return false;
    }
    if (code == kClear) {
      s->NextFree = kFirstFree;
      s->Old = -1;
      continue;
    }
    if (s->Old < 0) {
      if (code > 255) {  // a string code with an empty table cannot occur
        s->Ended = true;
        return false;
      }
    } else {
      if (s->NextFree >= kMaxCodes) {  // the encoder must have sent Clear before this
        s->Ended = true;
        return false;
      }
      uint8_t first;
      if (code < s->NextFree) {
        first = table[code].first;
      } else if (code == s->NextFree) {
        first = table[s->Old].first;  // the string old + its own first byte, defined by this code
      } else {
        s->Ended = true;
        return false;
      }
      Entry& added = table[s->NextFree];
      added.prefix = static_cast<uint16_t>(s->Old);
      added.length = static_cast<uint16_t>(table[s->Old].length + 1);
      added.last = first;
      added.first = table[s->Old].first;
      ++s->NextFree;
    }
    // What the strip cannot take of the string is dropped.
    uint32_t length = table[code].length;
    if (length > s->Limit - s->Produced) length = s->Limit - s->Produced;
    s->Produced += length;
    s->PendingCode = code;
    s->PendingFrom = 0;
    s->PendingLeft = length;
    s->Old = code;
    return true;
  }
}

}  // namespace

void StartTiffLzw(TiffLzwStream* s, uint8_t* table, uint32_t stripBytes) {
  *s = TiffLzwStream{};
  s->Table = table;
  s->Limit = stripBytes;
  s->NextFree = kFirstFree;
  s->Old = -1;
  InitialiseRoots(reinterpret_cast<Entry*>(table));
}

uint32_t DecodeTiffLzwPart(TiffLzwStream* s, TiffLzwInput* input, uint8_t* out, uint32_t count) {
  const auto* table = reinterpret_cast<const Entry*>(s->Table);
  s->NeedInput = false;
  uint32_t done = 0;
  while (done < count) {
    if (s->PendingLeft > 0) {
      const uint32_t n = s->PendingLeft < count - done ? s->PendingLeft : count - done;
      if (n == table[s->PendingCode].length) {
        // The whole string at once, written back to front.
        int code = s->PendingCode;
        for (uint8_t* p = out + done + n; p != out + done;) {
          *--p = table[code].last;
          code = table[code].prefix;
        }
      } else {
        WriteStringPart(table, s->PendingCode, s->PendingFrom, n, out + done);
      }
      s->PendingFrom += n;
      s->PendingLeft -= n;
      done += n;
      continue;
    }
    if (s->Ended || s->Produced >= s->Limit || !TakeCode(s, input)) break;
  }
  return done;
}

uint32_t DecodeTiffLzw(const uint8_t* in, uint32_t inBytes, uint8_t* out, uint32_t outBytes,
                       uint8_t* tableBytes) {
  TiffLzwStream s;
  StartTiffLzw(&s, tableBytes, outBytes);
  TiffLzwInput input{in, inBytes, 0, true};
  return DecodeTiffLzwPart(&s, &input, out, outBytes);
}

void UndoTiffPredictor(uint8_t* row, uint32_t rowBytes, uint16_t bitsPerPixel) {
  uint32_t step = bitsPerPixel == 24 ? 3 : bitsPerPixel == 8 ? 1 : 0;
  if (step == 0) return;
  for (uint32_t i = step; i < rowBytes; ++i)
    row[i] = static_cast<uint8_t>(row[i] + row[i - step]);
}
