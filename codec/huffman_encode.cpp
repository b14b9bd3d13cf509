// Baseline Huffman coding of quantised blocks (T.81 F.1.2), the bit writer with byte stuffing,
// restart markers, and the code tables of T.81 Annex C.
//
// Bits gather most significant first in a 64-bit accumulator. The fast path moves them into the
// output buffer four bytes at a time and tests the buffer end only once per block (the caller
// guarantees room for the largest block); the checked path moves them byte by byte and hands a
// full buffer to WriteBuffer before going on. Either way every coded 0xFF byte is followed by a
// stuffed 0x00 while stuffing is on.
#include <bit>
#include <cstring>

#include "codec/encoder_internal.h"
#include "core/status.h"

namespace {

inline __attribute__((always_inline)) int BitLength(uint32_t magnitude) {
  return magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
}

// True when one of the four bytes of `word` is 0xFF.
inline __attribute__((always_inline)) bool HasFfByte(uint32_t word) {
  const uint32_t x = ~word;
  return ((x - 0x01010101u) & ~x & 0x80808080u) != 0;
}

struct FastWriter {
  uint64_t acc;
  int32_t count;
  uint8_t* p;
  bool stuffing;

  inline __attribute__((always_inline)) void Put(uint32_t bits, int n) {
    acc = (acc << n) | bits;
    count += n;
    if (count >= 32) {
      count -= 32;
      const uint32_t word = static_cast<uint32_t>(acc >> count);
      if (!HasFfByte(word) || !stuffing) {
        const uint32_t bigEndian =
            std::endian::native == std::endian::little ? __builtin_bswap32(word) : word;
        std::memcpy(p, &bigEndian, 4);
        p += 4;
      } else {
        for (int shift = 24; shift >= 0; shift -= 8) {
          const uint8_t byte = static_cast<uint8_t>(word >> shift);
          *p++ = byte;
          if (byte == 0xFF) *p++ = 0x00;
        }
      }
    }
  }
};

// Raw bits, for a run of blocks coded on a worker: whole 32-bit words most significant byte
// first, no stuffing (the calling thread stuffs them when it appends them to the output).
struct RawWriter {
  uint64_t acc;
  int32_t count;
  uint8_t* p;

  inline __attribute__((always_inline)) void Put(uint32_t bits, int n) {
    acc = (acc << n) | bits;
    count += n;
    if (count >= 32) {
      count -= 32;
      const uint32_t word = static_cast<uint32_t>(acc >> count);
      const uint32_t bigEndian =
          std::endian::native == std::endian::little ? __builtin_bswap32(word) : word;
      std::memcpy(p, &bigEndian, 4);
      p += 4;
    }
  }
};

struct CheckedWriter {
  EncoderState* e;

  inline __attribute__((always_inline)) void Put(uint32_t bits, int n) {
    if (e->Error != 0) return;
    e->Accumulator = (e->Accumulator << n) | bits;
    e->BitCount += n;
    while (e->BitCount >= 8) {
      e->BitCount -= 8;
      const uint8_t byte = static_cast<uint8_t>(e->Accumulator >> e->BitCount);
      int16_t status = OutputByte(e, byte);
      if (status == 0 && byte == 0xFF && e->Stuffing) status = OutputByte(e, 0x00);
      if (status != 0) {
        e->Error = status;
        return;
      }
    }
  }
};

// Value bits of a coefficient of category s: v itself, or v - 1 for a negative v, low s bits.
inline __attribute__((always_inline)) uint32_t ValueBits(int32_t v, int s) {
  const int32_t bits = v < 0 ? v - 1 : v;
  return static_cast<uint32_t>(bits) & ((1u << s) - 1u);
}

// The AC coefficients are visited through the mask of non-zero positions: each set bit is one
// coded value, and the count of clear bits before it is its run of zeros.
// `kTransposed`: the block is in the transform's transposed order and is read in zigzag order
// through kZigzagToTransposed; otherwise it is in zigzag order already.
template <bool kTransposed, typename Writer>
inline __attribute__((always_inline)) void CodeBlock(Writer& w, const int16_t* zz, uint64_t nonZero,
                                                     int16_t* prediction, const HuffmanDerived* dc,
                                                     const HuffmanDerived* ac) {
  const int32_t diff = zz[0] - *prediction;
  *prediction = zz[0];
  const int dcSize = BitLength(static_cast<uint32_t>(diff < 0 ? -diff : diff));
  w.Put(dc->Code[dcSize] | ValueBits(diff, dcSize), dc->Length[dcSize]);

  uint64_t rest = nonZero & ~uint64_t{1};
  int last = 0;  // position of the last coded coefficient
  while (rest != 0) {
    const int k = __builtin_ctzll(rest);
    rest &= rest - 1;
    int run = k - last - 1;
    last = k;
    while (run > 15) {
      w.Put(ac->Code[0xF0], ac->Length[0xF0]);
      run -= 16;
    }
    const int32_t v = kTransposed ? zz[kZigzagToTransposed[k]] : zz[k];
    const int size = 32 - __builtin_clz(static_cast<uint32_t>(v < 0 ? -v : v));  // v is not 0
    const int symbol = (run << 4) | size;
    w.Put(ac->Code[symbol] | ValueBits(v, size), ac->Length[symbol]);
  }
  if (last != 63) w.Put(ac->Code[0x00], ac->Length[0x00]);
}

}  // namespace

int16_t BuildHuffmanDerived(const uint8_t* table, HuffmanDerived* derived) {
  // A symbol the table lacks has no code: only its value bits would be written.
  for (int symbol = 0; symbol < 256; ++symbol) {
    derived->Code[symbol] = 0;
    derived->Length[symbol] = static_cast<uint8_t>(symbol & 15);
  }
  const uint8_t* values = table + 16;
  uint32_t code = 0;
  int k = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < table[length - 1]; ++i) {
      const uint8_t symbol = values[k++];
      const int valueBits = symbol & 15;
      derived->Code[symbol] = code << valueBits;
      derived->Length[symbol] = static_cast<uint8_t>(length + valueBits);
      ++code;
    }
    // Annex C: the codes of one length must fit in that many bits, the all-ones code excluded.
    if (code >= (1u << length)) return -1;
    code <<= 1;
  }
  return 0;
}

namespace {

inline __attribute__((always_inline)) void CodeBlocksFast(EncoderState* e, const int16_t* quantised,
                                                          const uint64_t* nonZero,
                                                          const int16_t* component, int16_t count) {
  FastWriter w{e->Accumulator, e->BitCount, e->Position, e->Stuffing != 0};
  for (int16_t i = 0; i < count; ++i) {
    const int16_t c = component[i];
    CodeBlock<true>(w, quantised + 64 * i, nonZero[i], &e->Prediction[c],
                    e->DcCodes[e->DcNumber[c]], e->AcCodes[e->AcNumber[c]]);
  }
  e->Accumulator = w.acc;
  e->BitCount = w.count;
  e->Position = w.p;
}

inline __attribute__((always_inline)) void CodeBlocksRaw(const EncoderState* e,
                                                         const int16_t* quantised,
                                                         const uint64_t* nonZero,
                                                         const int16_t* component, int16_t count,
                                                         int16_t* prediction, RawBitWriter* bits) {
  RawWriter w{bits->Accumulator, bits->Count, bits->Position};
  for (int16_t i = 0; i < count; ++i) {
    const int16_t c = component[i];
    CodeBlock<true>(w, quantised + 64 * i, nonZero[i], &prediction[c], e->DcCodes[e->DcNumber[c]],
                    e->AcCodes[e->AcNumber[c]]);
  }
  bits->Accumulator = w.acc;
  bits->Count = w.count;
  bits->Position = w.p;
}

// Appends whole words of raw bits through the fast writer while the buffer has room for each
// of them stuffed, and through the checked writer near its end, so that the buffer fills to its
// last byte before it is handed on, as when the blocks are coded here.
inline __attribute__((always_inline)) int16_t AppendWords(EncoderState* e, const uint8_t* words,
                                                          uint32_t count) {
  while (count > 0) {
    const uint32_t room = static_cast<uint32_t>(e->BufferEnd - e->Position);
    uint32_t fast = room > 16 ? (room - 16) / 8 : 0;
    if (fast > count) fast = count;
    if (fast > 0) {
      FastWriter w{e->Accumulator, e->BitCount, e->Position, e->Stuffing != 0};
      for (uint32_t i = 0; i < fast; ++i) {
        uint32_t word;
        std::memcpy(&word, words + 4 * i, 4);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
        w.Put(word, 32);
      }
      e->Accumulator = w.acc;
      e->BitCount = w.count;
      e->Position = w.p;
      words += 4 * fast;
      count -= fast;
      continue;
    }
    uint32_t word;
    std::memcpy(&word, words, 4);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
    CheckedWriter w{e};
    w.Put(word >> 16, 16);
    w.Put(word & 0xFFFFu, 16);
    if (e->Error != 0) return e->Error;
    words += 4;
    --count;
  }
  return 0;
}

using CodeBlocksFn = void (*)(EncoderState*, const int16_t*, const uint64_t*, const int16_t*,
                              int16_t);
using CodeBlocksRawFn = void (*)(const EncoderState*, const int16_t*, const uint64_t*,
                                 const int16_t*, int16_t, int16_t*, RawBitWriter*);
using AppendWordsFn = int16_t (*)(EncoderState*, const uint8_t*, uint32_t);

// Built twice: with BMI1 and BMI2 (shifts by a register count without the CL register, masks in
// one instruction), and for the baseline instruction set.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("bmi,bmi2"))) void CodeBlocksBmi2(EncoderState* e, const int16_t* q,
                                                        const uint64_t* n, const int16_t* c,
                                                        int16_t count) {
  CodeBlocksFast(e, q, n, c, count);
}
__attribute__((target("bmi,bmi2"))) void CodeBlocksRawBmi2(const EncoderState* e, const int16_t* q,
                                                           const uint64_t* n, const int16_t* c,
                                                           int16_t count, int16_t* prediction,
                                                           RawBitWriter* bits) {
  CodeBlocksRaw(e, q, n, c, count, prediction, bits);
}
__attribute__((target("bmi,bmi2"))) int16_t AppendWordsBmi2(EncoderState* e, const uint8_t* words,
                                                            uint32_t count) {
  return AppendWords(e, words, count);
}
#endif
void CodeBlocksBaseline(EncoderState* e, const int16_t* q, const uint64_t* n, const int16_t* c,
                        int16_t count) {
  CodeBlocksFast(e, q, n, c, count);
}
void CodeBlocksRawBaseline(const EncoderState* e, const int16_t* q, const uint64_t* n,
                           const int16_t* c, int16_t count, int16_t* prediction,
                           RawBitWriter* bits) {
  CodeBlocksRaw(e, q, n, c, count, prediction, bits);
}
int16_t AppendWordsBaseline(EncoderState* e, const uint8_t* words, uint32_t count) {
  return AppendWords(e, words, count);
}

bool HasBmi2() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();  // among the static constructors: the features may not be read yet
  return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#else
  return false;
#endif
}

CodeBlocksFn ChooseCodeBlocks() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();  // among the static constructors: the features may not be read yet
  if (__builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")) return CodeBlocksBmi2;
#endif
  return CodeBlocksBaseline;
}

// Chosen once, when the program starts.
const CodeBlocksFn codeBlocksChosen = ChooseCodeBlocks();
#if defined(__x86_64__) || defined(__i386__)
const CodeBlocksRawFn codeBlocksRawChosen = HasBmi2() ? CodeBlocksRawBmi2 : CodeBlocksRawBaseline;
const AppendWordsFn appendWordsChosen = HasBmi2() ? AppendWordsBmi2 : AppendWordsBaseline;
#else
const CodeBlocksRawFn codeBlocksRawChosen = CodeBlocksRawBaseline;
const AppendWordsFn appendWordsChosen = AppendWordsBaseline;
#endif

}  // namespace

void EncodeBlocksFast(EncoderState* e, const int16_t* quantised, const uint64_t* nonZero,
                      const int16_t* component, int16_t count) {
  codeBlocksChosen(e, quantised, nonZero, component, count);
}

void EncodeBlocksRaw(const EncoderState* e, const int16_t* quantised, const uint64_t* nonZero,
                     const int16_t* component, int16_t count, int16_t* prediction,
                     RawBitWriter* bits) {
  codeBlocksRawChosen(e, quantised, nonZero, component, count, prediction, bits);
}

void FinishRawBits(RawBitWriter* bits, RawBitString* string) {
  string->End = bits->Position;
  string->TailCount = bits->Count;
  string->Tail =
      bits->Count == 0
          ? 0u
          : static_cast<uint32_t>(bits->Accumulator & ((uint64_t{1} << bits->Count) - 1u));
}

int16_t AppendRawBits(EncoderState* e, const uint8_t* start, const RawBitString& string) {
  const int16_t status =
      appendWordsChosen(e, start, static_cast<uint32_t>(string.End - start) / 4u);
  if (status != 0 || string.TailCount == 0) return status;
  if (static_cast<uint32_t>(e->BufferEnd - e->Position) > 16) {
    FastWriter w{e->Accumulator, e->BitCount, e->Position, e->Stuffing != 0};
    w.Put(string.Tail, string.TailCount);
    e->Accumulator = w.acc;
    e->BitCount = w.count;
    e->Position = w.p;
    return 0;
  }
  CheckedWriter w{e};
  w.Put(string.Tail, string.TailCount);
  return e->Error;
}

int16_t EncodeBlockChecked(EncoderState* e, const int16_t* zigzag, uint64_t nonZero,
                           int16_t component) {
  CheckedWriter w{e};
  CodeBlock<false>(w, zigzag, nonZero, &e->Prediction[component],
                   e->DcCodes[e->DcNumber[component]], e->AcCodes[e->AcNumber[component]]);
  return e->Error;
}

int16_t FlushBits(EncoderState* e, int fillOnes) {
  CheckedWriter w{e};
  const int pad = (8 - (e->BitCount & 7)) & 7;
  if (pad != 0) w.Put(fillOnes ? (1u << pad) - 1u : 0u, pad);
  w.Put(0, 0);
  e->Accumulator = 0;
  return e->Error;
}

int16_t WriteRestartMarker(EncoderState* e) {
  int16_t status = FlushBits(e, 1);
  if (status != 0) return status;
  status = OutputByte(e, 0xFF);
  if (status == 0) status = OutputByte(e, static_cast<uint8_t>(0xD0 + e->RestartNumber));
  e->RestartNumber = static_cast<uint8_t>((e->RestartNumber + 1) & 7);
  return status;
}
