// The tables the encoder and the decoder share: the zigzag order of T.81 Figure A.6, the Annex K
// quantisation tables (K.1 luminance, K.2 chrominance, natural row-major order) and Huffman
// tables (K.3 to K.6, each its 16 code-length counts followed by its symbol values), the table
// sets that assign them to components, and the quality scaling of quantisation tables.
#pragma once

#include <cstdint>

// kZigzagToNatural[k] is the natural (row-major) index of zigzag position k.
extern const uint8_t kZigzagToNatural[64];

extern const uint8_t kLuminanceQuant[64];    // K.1
extern const uint8_t kChrominanceQuant[64];  // K.2

inline constexpr uint16_t kDcTableBytes = 16 + 12;   // K.3, K.4
inline constexpr uint16_t kAcTableBytes = 16 + 162;  // K.5, K.6
extern const uint8_t kDcLuminance[kDcTableBytes];    // K.3
extern const uint8_t kDcChrominance[kDcTableBytes];  // K.4
extern const uint8_t kAcLuminance[kAcTableBytes];    // K.5
extern const uint8_t kAcChrominance[kAcTableBytes];  // K.6

// Number of symbol values of a Huffman table: the sum of its 16 counts.
uint16_t HuffmanValueCount(const uint8_t* table);

// Table sets.
inline constexpr int16_t TABLE_SET_COLOUR = 0;  // Y, Cb, Cr: luminance, chrominance, chrominance
inline constexpr int16_t TABLE_SET_GREY = 1;    // one component, luminance tables
inline constexpr int16_t kTableSetCount = 4;    // sets 2 and 3 exist and are empty

struct TableSet {
  int16_t Components;       // 0 for an empty set
  const uint8_t* Quant[4];  // base quantisation tables, natural order; null beyond Components
  const uint8_t* Dc[4];
  const uint8_t* Ac[4];
};

// The set `set` (0..3) in `*tables`; 0, or ERR_TABLE_SET for any other set.
int16_t GetTableSet(int16_t set, const TableSet** tables);

// Scales a base table (natural order) by quality q: zigzag entry k = q x base[zigzag[k]] / 50,
// limited to 2..255, written to the 64 bytes of `destination` in zigzag order. 0, or
// ERR_QUALITY for q of 0 or above 255 (destination untouched).
int16_t ScaleQuantTable(const uint8_t* base, int16_t quality, uint8_t* destination);
