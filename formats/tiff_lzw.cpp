// TIFF LZW (TIFF 6.0 section 13) and horizontal differencing (section 14).
//
// Codes are read most significant bit first, 9 to 12 bits wide; 256 is Clear, 257 EndOfInformation,
// 258 the first string code. Unlike GIF, the width grows one code early: when the next free code
// reaches 511, 1023 and 2047.
//
// A string is kept as blocks of 8 bytes: each table entry holds the string's last 1..8 bytes (its
// tail, ((length - 1) mod 8) + 1 of them, right-aligned in 8 bytes) and the code of the string
// before them (its head, whose length is a multiple of 8). A new entry, old + one byte, shifts the
// byte into old's tail, or starts a tail of its own with old as its head when old's is full. A
// string is written back to front one 8-byte store per block, so the cost of the chain walk is
// one table read per 8 bytes rather than per byte.
#include <bit>
#include <cstring>

#include "formats/tiff.h"

namespace {

constexpr int kClear = 256;
constexpr int kEndOfInformation = 257;
constexpr int kFirstFree = 258;
constexpr int kMaxCodes = 4096;

// The 8-byte tails are moved as 64-bit words: byte i of a tail is bits 8i..8i+7.
static_assert(std::endian::native == std::endian::little);

struct Entry {
  uint8_t tail[8];  // the last bytes of the string, right-aligned
  uint16_t length;
  uint16_t head;  // the code of the string without its tail (length > 8 only)
};
static_assert(sizeof(Entry) == 12);
static_assert(sizeof(Entry) * kMaxCodes + kMaxCodes == kTiffLzwTableBytes);

struct Table {
  Entry* entries;
  uint8_t* first;  // the first byte of each string
};

Table TableIn(uint8_t* bytes) {
  return Table{reinterpret_cast<Entry*>(bytes), bytes + sizeof(Entry) * kMaxCodes};
}

int WidthFor(int nextFree) {
  if (nextFree >= 2047) return 12;
  if (nextFree >= 1023) return 11;
  if (nextFree >= 511) return 10;
  return 9;
}

uint64_t Load8(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

void Store8(uint8_t* p, uint64_t v) {
  std::memcpy(p, &v, 8);
}

uint32_t TailLength(uint32_t length) {
  return ((length - 1) & 7) + 1;
}

// Writes the whole string of `code` at `out`; `room` bytes from `out` on may be written (at
// least the string's length): a string of up to 8 bytes is stored with one 8-byte store when
// room allows, the bytes past it being rewritten by the strings that follow.
void WriteString(const Entry* table, int code, uint8_t* out, uint32_t room) {
  const Entry* e = &table[code];
  const uint32_t length = e->length;
  const uint32_t t = TailLength(length);
  if (length <= 8) {
    const uint64_t bytes = Load8(e->tail) >> (8 * (8 - t));
    if (room >= 8) {
      Store8(out, bytes);
    } else {
      for (uint32_t i = 0; i < t; ++i)
        out[i] = static_cast<uint8_t>(bytes >> (8 * i));
    }
    return;
  }
  // The tail ends the string; the 8-byte store reaches back into the head's bytes, written next.
  Store8(out + length - 8, Load8(e->tail));
  uint8_t* p = out + length - t;  // the end of the head's bytes
  e = &table[e->head];
  for (;;) {
    p -= 8;
    Store8(p, Load8(e->tail));
    if (e->length == 8) break;
    e = &table[e->head];
  }
}

// Writes `count` bytes of the string of `code`, from byte `from` of it on, at `out`.
void WriteStringPart(const Entry* table, int code, uint32_t from, uint32_t count, uint8_t* out) {
  uint8_t whole[kMaxCodes + 8];
  WriteString(table, code, whole, sizeof(whole));
  std::memcpy(out, whole + from, count);
}

void InitialiseRoots(const Table& table) {
  for (int i = 0; i < 256; ++i) {
    Entry& e = table.entries[i];
    std::memset(e.tail, 0, 8);
    e.tail[7] = static_cast<uint8_t>(i);
    e.length = 1;
    e.head = 0;
    table.first[i] = static_cast<uint8_t>(i);
  }
}

// Enters old + `byte` as code `code`.
void AddEntry(const Table& table, int code, int old, uint8_t byte) {
  const Entry& o = table.entries[old];
  Entry& e = table.entries[code];
  e.length = static_cast<uint16_t>(o.length + 1);
  if (TailLength(o.length) < 8) {
    Store8(e.tail, (Load8(o.tail) >> 8) | static_cast<uint64_t>(byte) << 56);
    e.head = o.head;
  } else {
    Store8(e.tail, static_cast<uint64_t>(byte) << 56);
    e.head = static_cast<uint16_t>(old);
  }
  table.first[code] = table.first[old];
}

}  // namespace

void StartTiffLzw(TiffLzwStream* s, uint8_t* table, uint32_t stripBytes) {
  *s = TiffLzwStream{};
  s->Table = table;
  s->Limit = stripBytes;
  s->NextFree = kFirstFree;
  s->Old = -1;
  InitialiseRoots(TableIn(table));
}

// One loop over the codes with the stream's state held in locals; a string that does not fit
// the rest of `out` is handed out in parts (PendingCode, PendingFrom, PendingLeft).
uint32_t DecodeTiffLzwPart(TiffLzwStream* s, TiffLzwInput* input, uint8_t* out, uint32_t count) {
  const Table t = TableIn(s->Table);
  const Entry* table = t.entries;
  s->NeedInput = false;
  uint32_t done = 0;
  if (s->PendingLeft > 0) {
    const uint32_t n = s->PendingLeft < count ? s->PendingLeft : count;
    WriteStringPart(table, s->PendingCode, s->PendingFrom, n, out);
    s->PendingFrom += n;
    s->PendingLeft -= n;
    done = n;
  }
  if (s->Ended) return done;
  uint64_t bits = s->Bits;
  int have = s->Count;
  int nextFree = s->NextFree;
  int old = s->Old;
  int width = WidthFor(nextFree);
  uint32_t room = s->Limit - s->Produced;  // string bytes the strip can still take
  const uint8_t* data = input->Data;
  uint32_t position = input->Position;
  const uint32_t size = input->Size;
  bool ended = false;
  while (done < count && room > 0) {
    if (have < width && size - position >= 8) {
      // As many whole bytes as the 64-bit window takes, in one load (the bytes most significant
      // first, as the codes are packed).
      const int take = (63 - have) / 8;
      uint64_t next;
      std::memcpy(&next, data + position, 8);
      next = __builtin_bswap64(next);
      bits = bits << (8 * take) | next >> (64 - 8 * take);
      position += static_cast<uint32_t>(take);
      have += 8 * take;
    }
    while (have < width) {
      if (position == size) break;
      bits = bits << 8 | data[position++];
      have += 8;
    }
    if (have < width) {
      if (input->Final) {
        ended = true;
      } else {
        s->NeedInput = true;
      }
      break;
    }
    have -= width;
    const int code = static_cast<int>((bits >> have) & ((1u << width) - 1));
    if (code == kEndOfInformation) {
      ended = true;
      break;
    }
    if (code == kClear) {
      nextFree = kFirstFree;
      width = 9;
      old = -1;
      continue;
    }
    if (old < 0) {
      if (code > 255) {  // a string code with an empty table cannot occur
        ended = true;
        break;
      }
    } else {
      if (nextFree >= kMaxCodes) {  // the encoder must have sent Clear before this
        ended = true;
        break;
      }
      uint8_t first;
      if (code < nextFree) {
        first = t.first[code];
      } else if (code == nextFree) {
        first = t.first[old];  // the string old + its own first byte, defined by this code
      } else {
        ended = true;
        break;
      }
      AddEntry(t, nextFree, old, first);
      ++nextFree;
      width = WidthFor(nextFree);
    }
    old = code;
    // What the strip cannot take of the string is dropped.
    uint32_t length = table[code].length;
    if (length > room) length = room;
    room -= length;
    if (length == table[code].length && length <= count - done) {
      if (length <= 8 && count - done >= 8) {
        // Most strings: one store, its bytes past the string rewritten by the next ones.
        Store8(out + done, Load8(table[code].tail) >> (8 * (8 - length)));
      } else {
        WriteString(table, code, out + done, count - done);
      }
      done += length;
      continue;
    }
    const uint32_t n = length < count - done ? length : count - done;
    WriteStringPart(table, code, 0, n, out + done);
    done += n;
    s->PendingCode = code;
    s->PendingFrom = n;
    s->PendingLeft = length - n;
  }
  s->Bits = bits;
  s->Count = have;
  s->NextFree = nextFree;
  s->Old = old;
  s->Produced = s->Limit - room;
  s->Ended = ended;
  input->Position = position;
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
