// Huffman decoding of the decoder core: the two-level lookup tables built from a DHT table (16
// code-length counts and the symbol values, T.81 Annex C), and the decoding of one block's DC
// difference and AC run/size codes (T.81 F.2.2) with DC prediction, dequantisation and the move
// from zigzag to natural order folded in.
//
// A DC lookup has 2048 first-level entries indexed by the top 11 bits of the window, then
// sub-tables of 32 entries indexed by the next 5 bits; an AC lookup has 1024 entries for the top
// 10 bits and sub-tables of 64 entries for the next 6. A final entry holds
// (code length << 8) | symbol (for DC the symbol is the magnitude category, for AC
// run << 4 | size); an entry with bit 15 set names its sub-table in the low bits; 0 is no code.
#pragma once

#include <cstdint>

#include "codec/bit_reader.h"

struct HuffmanLookup {
  int16_t* Entries;   // first level, then the sub-tables
  int16_t FirstBits;  // 11 (DC) or 10 (AC)
  int16_t SubTables;
  // Optional (work memory): for each value of the next 10 bits whose code and value bits both
  // lie inside them, the bits they take (low byte), the run of zeros before the value (next
  // byte; 0 for DC; kFastEndOfBlock for the end-of-block code) and the value itself (high 16
  // bits, for DC the difference); 0 where the long way must be taken. One lookup then decodes a
  // coefficient.
  const int32_t* Fast;
};

inline constexpr int32_t kFastEndOfBlock = 0x80;
// The bits a fast table is indexed by.
inline constexpr int kFastBits = 10;

// Builds the fast table of a lookup in work memory; without the memory the lookup stays without
// one (the same coefficients come out either way).
void BuildFastLookup(HuffmanLookup* lookup);

// Builds the lookup of `table` (16 counts, then the symbols) in a codec table block. 0;
// ERR_DC_TABLE / ERR_AC_TABLE for a table whose codes do not fit in 16 bits, that has no codes
// or more values than a slot holds (12 DC, 162 AC), or a symbol that baseline coding cannot use
// (a DC category above 11; an AC size above 10, or size 0 other than end-of-block and ZRL);
// ERR_NO_MEMORY.
int16_t BuildDcLookup(const uint8_t* table, HuffmanLookup* lookup);
int16_t BuildAcLookup(const uint8_t* table, HuffmanLookup* lookup);

// Dequantisation folded into one factor per coefficient (natural order): the derived table's
// multiplier m and shift s as m << s, so that v' = (v x factor + 2^14) >> 15 = (m (v << s) +
// 2^14) >> 15.
struct DequantTable {
  int32_t Factor[64];
};

// From a quantisation table in zigzag order (entries of 0 are taken as 1).
void BuildDequantTable(const uint8_t* zigzagTable, DequantTable* table);
// The multiplier and shift of the derived table for quantisation value q at natural position
// (u horizontal, v vertical): b = 7 - floor(log2 q) (7 for q of 0 or 1), multiplier =
// trunc(0.5 + 128 x 2^b x q x S(u) x S(v)) at most 32767, shift = 11 - b.
void DequantEntry(uint8_t q, int u, int v, uint16_t* multiplier, uint16_t* shift);

// Decodes one block into `block` (natural order, dequantised, every other coefficient 0).
// `*predictor` is the component's DC prediction. Returns the index of the last non-zero
// coefficient in zigzag order (0: only the DC term), or ERR_FORMAT for a code that no table
// entry matches, an AC run past coefficient 63, or a DC value outside 16 bits.
int16_t DecodeBlock(BitReader* reader, const HuffmanLookup& dc, const HuffmanLookup& ac,
                    const DequantTable& dequant, int16_t* predictor, int16_t block[64]);

// The blocks of one MCU in coding order, for DecodeMcuPacked: each one's tables and the DC
// prediction of its component.
struct McuCoding {
  const HuffmanLookup* Dc[6];
  const HuffmanLookup* Ac[6];
  int16_t* Predictor[6];
  int16_t Blocks;
};

// Decodes the blocks of one MCU as DecodeBlock does, but packed one after another from `words`
// for the hand-over of a band's blocks to other threads, and not yet dequantised: per block a
// first word with the count of AC words in its low 16 bits and the coded DC value in its high 16
// bits, then one word per AC coefficient in the order they were decoded, the natural position in
// the low byte and the coded value in the high 16 bits (a block with only its DC term is its
// first word alone). Placing DequantiseCoefficient of each value at its position in a block of
// zeros gives the block DecodeBlock makes. `*end` receives the word after the last. 0 or the
// status of the block that failed.
int16_t DecodeMcuPacked(BitReader* reader, const McuCoding& coding, uint32_t* words,
                        uint32_t** end);

// MCUs one after another as DecodeMcuPacked decodes them, at most `count`, from word `*used` of
// `area` on, each one's first word offset into `starts`, while the top-up before each MCU (the
// one FillBits gives) stays plain: the run stops in front of an MCU whose top-up would meet a
// marker or the end of the chunk, which the caller then takes the careful way. Returns the MCUs
// decoded; `*used` is left after them. `*status` is 0, or the status of MCU number (the return
// value) that failed, which then takes no words.
uint32_t DecodeMcuRunPacked(BitReader* reader, const McuCoding& coding, uint32_t* area,
                            uint32_t* used, uint32_t count, uint32_t* starts, int16_t* status);

// Dequantisation of a coded value with its derived factor: (v x factor + 2^14) >> 15, held in
// 16 bits.
inline int16_t DequantiseCoefficient(int32_t v, int32_t factor) {
  int64_t r = (static_cast<int64_t>(v) * factor + 16384) >> 15;
  if (r > 32767) r = 32767;
  if (r < -32768) r = -32768;
  return static_cast<int16_t>(r);
}
