// Huffman decoding: lookup construction (T.81 Annex C canonical codes) and block decoding.
#include "codec/huffman_decode.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "codec/codec_state.h"
#include "codec/idct.h"
#include "codec/tables.h"
#include "core/status.h"

namespace {

struct LookupShape {
  int16_t FirstBits;
  int16_t MaxValues;
  int16_t BadTable;
};

constexpr LookupShape kDcShape{11, 12, ERR_DC_TABLE};
constexpr LookupShape kAcShape{10, 162, ERR_AC_TABLE};

bool UsableSymbol(uint8_t symbol, bool dc) {
  if (dc) return symbol <= 11;
  const uint8_t size = symbol & 0x0F;
  if (size == 0) return symbol == 0x00 || symbol == 0xF0;
  return size <= 10;
}

int16_t BuildLookup(const uint8_t* table, const LookupShape& shape, HuffmanLookup* lookup) {
  *lookup = HuffmanLookup{};
  const bool dc = shape.FirstBits == 11;
  const int subBits = 16 - shape.FirstBits;
  const uint16_t values = HuffmanValueCount(table);
  if (values == 0 || values > shape.MaxValues) return shape.BadTable;
  const uint8_t* symbols = table + 16;
  for (uint16_t i = 0; i < values; ++i) {
    if (!UsableSymbol(symbols[i], dc)) return shape.BadTable;
  }

  // Canonical codes (T.81 Figure C.2): codes of one length are consecutive; the next length
  // starts at twice the value after the last code. A code must fit its length.
  uint16_t codes[162];
  uint8_t lengths[162];
  uint32_t code = 0;
  int k = 0;
  int subTables = 0;
  uint32_t lastPrefix = 0xFFFFFFFF;
  for (int length = 1; length <= 16; ++length) {
    for (int n = 0; n < table[length - 1]; ++n) {
      if (code >= (1u << length)) return shape.BadTable;
      codes[k] = static_cast<uint16_t>(code);
      lengths[k] = static_cast<uint8_t>(length);
      if (length > shape.FirstBits) {
        uint32_t prefix = code >> (length - shape.FirstBits);
        if (prefix != lastPrefix) ++subTables;  // codes ascend, so equal prefixes are adjacent
        lastPrefix = prefix;
      }
      ++k;
      ++code;
    }
    code <<= 1;
  }

  const uint32_t firstEntries = 1u << shape.FirstBits;
  const uint32_t entries = firstEntries + static_cast<uint32_t>(subTables) * (1u << subBits);
  auto* e = static_cast<int16_t*>(AllocateCodecTable(entries * sizeof(int16_t)));
  if (e == nullptr) return ERR_NO_MEMORY;
  std::memset(e, 0, entries * sizeof(int16_t));

  int nextSub = 0;
  for (int i = 0; i < k; ++i) {
    const int length = lengths[i];
    const int16_t final = static_cast<int16_t>(length << 8 | symbols[i]);
    if (length <= shape.FirstBits) {
      // Every first-level entry whose top `length` bits are the code.
      const uint32_t first = static_cast<uint32_t>(codes[i]) << (shape.FirstBits - length);
      const uint32_t count = 1u << (shape.FirstBits - length);
      for (uint32_t j = 0; j < count; ++j)
        e[first + j] = final;
    } else {
      const uint32_t prefix = codes[i] >> (length - shape.FirstBits);
      if (e[prefix] == 0) e[prefix] = static_cast<int16_t>(0x8000 | nextSub++);
      int16_t* sub = e + firstEntries + (e[prefix] & 0x7FFF) * (1u << subBits);
      const int rest = length - shape.FirstBits;  // bits of the code inside the sub-table
      const uint32_t low = codes[i] & ((1u << rest) - 1);
      const uint32_t first = low << (subBits - rest);
      const uint32_t count = 1u << (subBits - rest);
      for (uint32_t j = 0; j < count; ++j)
        sub[first + j] = final;
    }
  }
  lookup->Entries = e;
  lookup->FirstBits = shape.FirstBits;
  lookup->SubTables = static_cast<int16_t>(subTables);
  return 0;
}

// The entry for the next code; the window holds at least 16 bits.
inline int16_t LookUp(const HuffmanLookup& t, uint32_t window16, int firstBits) {
  const int subBits = 16 - firstBits;
  int16_t e = t.Entries[window16 >> subBits];
  if (e < 0) {
    e = t.Entries[(1u << firstBits) + (e & 0x7FFF) * (1u << subBits) +
                  (window16 & ((1u << subBits) - 1))];
  }
  return e;
}

// The s-bit value field as a signed number (T.81 F.2.2.1 EXTEND).
inline int32_t Extend(uint32_t v, int s) {
  return v < (1u << (s - 1)) ? static_cast<int32_t>(v) + 1 - (1 << s) : static_cast<int32_t>(v);
}

}  // namespace

int16_t BuildDcLookup(const uint8_t* table, HuffmanLookup* lookup) {
  return BuildLookup(table, kDcShape, lookup);
}

int16_t BuildAcLookup(const uint8_t* table, HuffmanLookup* lookup) {
  return BuildLookup(table, kAcShape, lookup);
}

void BuildFastLookup(HuffmanLookup* lookup) {
  constexpr int kBits = kFastBits;
  const bool dc = lookup->FirstBits == 11;
  auto* fast = static_cast<int32_t*>(AllocateCodecWork((1u << kBits) * sizeof(int32_t)));
  if (fast == nullptr) return;
  for (uint32_t bits = 0; bits < (1u << kBits); ++bits) {
    // The code these bits start with, if it is no longer than they are: the lookup of a window
    // whose bits after them are 0.
    const int16_t e = LookUp(*lookup, bits << (16 - kBits), lookup->FirstBits);
    fast[bits] = 0;
    if (e == 0 || (e >> 8) > kBits) continue;  // no code, or one longer than these bits
    const int length = e >> 8;
    const int run = dc ? 0 : (e >> 4) & 0x0F;
    const int size = dc ? e & 0xFF : e & 0x0F;  // DC: the magnitude category
    if (size == 0 && !dc) {
      if (run == 0) fast[bits] = length | (kFastEndOfBlock << 8);  // end of block
      continue;                                                    // ZRL: the long way
    }
    if (length + size > kBits) continue;
    const uint32_t v = (bits >> (kBits - length - size)) & ((1u << size) - 1u);
    const int32_t value = size == 0 ? 0 : Extend(v, size);
    fast[bits] = (length + size) | (run << 8) |
                 static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(value)) << 16);
  }
  lookup->Fast = fast;
}

void DequantEntry(uint8_t q, int u, int v, uint16_t* multiplier, uint16_t* shift) {
  int b = 7;
  if (q >= 2) {
    int log2 = 0;
    while ((q >> (log2 + 1)) != 0)
      ++log2;
    b = 7 - log2;
  }
  auto scale = [](int k) {
    return k == 0 ? std::cos(std::numbers::pi / 4) : std::cos(k * std::numbers::pi / 16);
  };
  double m = std::trunc(0.5 + 128.0 * (1 << b) * q * scale(u) * scale(v));
  if (m > 32767) m = 32767;
  *multiplier = static_cast<uint16_t>(m);
  *shift = static_cast<uint16_t>(11 - b);
}

void BuildDequantTable(const uint8_t* zigzagTable, DequantTable* table) {
  for (int k = 0; k < 64; ++k) {
    const int natural = kZigzagToNatural[k];
    uint16_t m = 0;
    uint16_t s = 0;
    DequantEntry(zigzagTable[k] == 0 ? 1 : zigzagTable[k], natural % 8, natural / 8, &m, &s);
    table->Factor[natural] = static_cast<int32_t>(m) << s;
  }
}

namespace {

// Where a decoded block goes: every coefficient in place in a natural-order block, or the
// coefficients one after another as (natural position, value) pairs.
struct DenseBlock {
  int16_t* Block;
  const DequantTable* Dequant;
  void Start() { ClearBlock(Block); }
  void PutDc(int32_t value) { Put(0, value); }
  void Put(int natural, int32_t value) {
    Block[natural] = DequantiseCoefficient(value, Dequant->Factor[natural]);
  }
};

// The block's first word (the AC count and the DC value) is written once its count is known; the
// count is kept here, not behind a pointer, where each word stored might change it.
struct PackedBlock {
  uint32_t* Words;  // the AC words, after the block's first word
  uint32_t Count;
  uint32_t Dc;
  void Start() { Count = 0; }
  void PutDc(int32_t value) { Dc = static_cast<uint32_t>(static_cast<uint16_t>(value)) << 16; }
  void Put(int natural, int32_t value) {
    Words[Count++] =
        static_cast<uint32_t>(natural) | static_cast<uint32_t>(static_cast<uint16_t>(value)) << 16;
  }
  uint32_t FirstWord() const { return Count | Dc; }
};

// The reader's state as values, for the top-up that goes through the reader itself.
struct BitState {
  uint64_t Window;
  int32_t Bits;
  const uint8_t* Position;
  int16_t Status;
};

// FillBits on the reader from the given state; the state it leaves. Out of line and by value, so
// that the caller's copy of the state never has its address taken and can stay in registers.
[[gnu::noinline]] BitState FillThroughReader(BitReader* reader, uint64_t window, int32_t bits,
                                             const uint8_t* position) {
  reader->Window = window;
  reader->Bits = bits;
  reader->Input->Position = position;
  const int16_t status = FillBits(reader);
  return BitState{reader->Window, reader->Bits, reader->Input->Position, status};
}

// The reader's window, count and chunk position held in locals while blocks are decoded: the
// coefficients and words stored on the way are of types that may alias the reader's counters,
// which would otherwise be reloaded after every store. Store() before anything else looks at
// the reader.
struct LocalBits {
  BitReader* Reader;
  uint64_t Window;
  int32_t Bits;
  const uint8_t* Position;

  explicit LocalBits(BitReader* reader)
      : Reader(reader),
        Window(reader->Window),
        Bits(reader->Bits),
        Position(reader->Input->Position) {}
  void Store() const {
    Reader->Window = Window;
    Reader->Bits = Bits;
    Reader->Input->Position = Position;
  }
  uint32_t Peek16() const { return static_cast<uint32_t>(Window >> 48); }
  void Consume(int32_t n) {
    Window <<= n;
    Bits -= n;
  }
  uint32_t Take(int32_t n) {
    const uint32_t v = static_cast<uint32_t>(Window >> (64 - n));
    Consume(n);
    return v;
  }
  // The plain top-up of FillBits with the locals; false (the locals still good) where FillBits
  // would go the careful way.
  bool FillPlain() {
    const DecodeInput* in = Reader->Input;
    return !Reader->MarkerHit && in->End - Position >= 16 &&
           FillBitsPlain(&Window, &Bits, &Position);
  }
  // FillBits with the locals: the fast top-up here, anything else by the reader itself.
  [[gnu::always_inline]] int16_t Fill() {
    const DecodeInput* in = Reader->Input;
    if (!Reader->MarkerHit && in->End - Position >= 16 && FillBitsFast(&Window, &Bits, &Position))
      return 0;
    const BitState s = FillThroughReader(Reader, Window, Bits, Position);
    Window = s.Window;
    Bits = s.Bits;
    Position = s.Position;
    return s.Status;
  }
};

// AC: run/size symbols for zigzag positions 1..63, with the fast table or without one (chosen
// once per block rather than per coefficient).
template <bool kFast, typename Output>
[[gnu::always_inline]] inline int16_t DecodeAc(LocalBits& r, const HuffmanLookup& ac, Output& out) {
  int last = 0;
  for (int k = 1; k <= 63;) {
    if (r.Bits < 32) {
      int16_t status = r.Fill();
      if (status < 0) return status;
    }
    if constexpr (kFast) {
      // A short code with its value bits in one lookup (a run past position 63 is left to the
      // long way, which stops there as it always has).
      const int32_t f = ac.Fast[r.Peek16() >> (16 - kFastBits)];
      const int run = (f >> 8) & 0xFF;
      if (f != 0 && run == kFastEndOfBlock) {
        r.Consume(f & 0xFF);
        break;
      }
      if (f != 0 && k + run <= 63) {
        r.Consume(f & 0xFF);
        k += run;
        const int natural = kZigzagToNatural[k];
        out.Put(natural, f >> 16);
        last = k;
        ++k;
        continue;
      }
    }
    const int16_t e = LookUp(ac, r.Peek16(), 10);
    if (e == 0) return ERR_FORMAT;
    r.Consume(e >> 8);
    const int run = (e >> 4) & 0x0F;
    const int size = e & 0x0F;
    if (size == 0) {
      if (run == 0) break;  // end of block
      k += 16;              // ZRL: sixteen zeros
      if (k > 64) return ERR_FORMAT;
      continue;
    }
    k += run;
    if (k > 63) return ERR_FORMAT;
    const int natural = kZigzagToNatural[k];
    out.Put(natural, Extend(r.Take(size), size));
    last = k;
    ++k;
  }
  return static_cast<int16_t>(last);
}

template <typename Output>
[[gnu::always_inline]] inline int16_t DecodeInto(LocalBits& r, const HuffmanLookup& dc,
                                                 const HuffmanLookup& ac, int16_t* predictor,
                                                 Output& out) {
  out.Start();
  if (r.Bits < 32) {
    int16_t status = r.Fill();
    if (status < 0) return status;
  }
  // DC: category s, then s bits of the difference (a short code with its bits in one lookup).
  int32_t value = *predictor;
  const int32_t f = dc.Fast != nullptr ? dc.Fast[r.Peek16() >> (16 - kFastBits)] : 0;
  if (f != 0) {
    r.Consume(f & 0xFF);
    value += f >> 16;
  } else {
    const int16_t e = LookUp(dc, r.Peek16(), 11);
    if (e == 0) return ERR_FORMAT;
    r.Consume(e >> 8);
    const int s = e & 0xFF;
    if (s != 0) value += Extend(r.Take(s), s);
  }
  if (value < -32768 || value > 32767) return ERR_FORMAT;
  *predictor = static_cast<int16_t>(value);
  out.PutDc(value);
  return ac.Fast != nullptr ? DecodeAc<true>(r, ac, out) : DecodeAc<false>(r, ac, out);
}

}  // namespace

int16_t DecodeBlock(BitReader* reader, const HuffmanLookup& dc, const HuffmanLookup& ac,
                    const DequantTable& dequant, int16_t* predictor, int16_t block[64]) {
  DenseBlock out{block, &dequant};
  LocalBits r(reader);
  const int16_t last = DecodeInto(r, dc, ac, predictor, out);
  r.Store();
  return last;
}

namespace {

// The blocks of one MCU packed from `*w`, which is left after them. 0 or the status of the block
// that failed.
[[gnu::always_inline]] inline int16_t DecodeMcuWords(LocalBits& r, const McuCoding& coding,
                                                     uint32_t*& w) {
  for (int16_t b = 0; b < coding.Blocks; ++b) {
    PackedBlock out{w + 1, 0, 0};
    const int16_t last = DecodeInto(r, *coding.Dc[b], *coding.Ac[b], coding.Predictor[b], out);
    if (last < 0) return last;
    w[0] = out.FirstWord();
    w += 1 + out.Count;
  }
  return 0;
}

}  // namespace

int16_t DecodeMcuPacked(BitReader* reader, const McuCoding& coding, uint32_t* words,
                        uint32_t** end) {
  LocalBits r(reader);
  const int16_t status = DecodeMcuWords(r, coding, words);
  r.Store();
  if (status < 0) return status;
  *end = words;
  return 0;
}

uint32_t DecodeMcuRunPacked(BitReader* reader, const McuCoding& coding, uint32_t* area,
                            uint32_t* used, uint32_t count, uint32_t* starts, int16_t* status) {
  LocalBits r(reader);
  uint32_t* w = area + *used;
  *status = 0;
  uint32_t i = 0;
  for (; i < count && r.FillPlain(); ++i) {
    uint32_t* first = w;
    starts[i] = static_cast<uint32_t>(first - area);
    const int16_t s = DecodeMcuWords(r, coding, w);
    if (s < 0) {
      *status = s;
      w = first;
      break;
    }
  }
  r.Store();
  *used = static_cast<uint32_t>(w - area);
  return i;
}
