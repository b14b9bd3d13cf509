// CCITT modified Huffman coding as TIFF compression 2 uses it: the one-dimensional run-length
// codes of ITU-T T.4 (section 4.1), without EOL codes, every line starting on a byte boundary
// with a white run (possibly of length 0), pixels 1 = black.
//
// The codes are listed as the bit strings of T.4 tables 1, 2 and 3: terminating codes for runs
// 0..63, make-up codes for 64..1728 in steps of 64, and the extended make-up codes 1792..2560
// shared by both colours; 104 codes per colour. No code is longer than 13 bits, so a table of
// 2^13 entries indexed by the next 13 input bits finds any code in one look-up.
#include <cstring>

#include "core/status.h"
#include "formats/tiff.h"

namespace {

constexpr int kLookupBits = 13;
constexpr uint32_t kLookupEntries = 1u << kLookupBits;
constexpr uint8_t kInvalid = 255;
constexpr int kCodesPerColour = 104;
constexpr int kTerminatingCodes = 64;

// T.4 table 1: white terminating codes, runs 0..63.
constexpr const char* kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};

// T.4 table 1: black terminating codes, runs 0..63.
constexpr const char* kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};

// T.4 table 2: white make-up codes, runs 64..1728.
constexpr const char* kWhiteMakeUp[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};

// T.4 table 2: black make-up codes, runs 64..1728.
constexpr const char* kBlackMakeUp[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};

// T.4 table 3: extended make-up codes of both colours, runs 1792..2560.
constexpr const char* kExtendedMakeUp[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

const char* CodeString(bool black, int index) {
  if (index < kTerminatingCodes) {
    return black ? kBlackTerminating[index] : kWhiteTerminating[index];
  }
  if (index < kTerminatingCodes + 27) {
    return black ? kBlackMakeUp[index - kTerminatingCodes]
                 : kWhiteMakeUp[index - kTerminatingCodes];
  }
  return kExtendedMakeUp[index - kTerminatingCodes - 27];
}

int CodeLength(bool black, int index) {
  return static_cast<int>(std::strlen(CodeString(black, index)));
}

void FillTable(uint8_t* table, bool black) {
  std::memset(table, kInvalid, kLookupEntries);
  for (int k = 0; k < kCodesPerColour; ++k) {
    const char* bits = CodeString(black, k);
    int length = 0;
    uint32_t value = 0;
    for (; bits[length] != '\0'; ++length)
      value = value << 1 | static_cast<uint32_t>(bits[length] - '0');
    uint32_t span = 1u << (kLookupBits - length);
    for (uint32_t i = 0; i < span; ++i)
      table[value * span + i] = static_cast<uint8_t>(k);
  }
}

// The 13 bits from bit `position` on, most significant first, zeros past the end of the input.
uint32_t Peek13(const uint8_t* in, uint32_t inBytes, uint32_t position) {
  uint32_t byte = position >> 3;
  uint32_t window = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    window = window << 8 | (byte + i < inBytes ? in[byte + i] : 0u);
  }
  return (window >> (24 - kLookupBits - (position & 7))) & (kLookupEntries - 1);
}

void SetBlack(uint8_t* line, uint32_t from, uint32_t count) {
  for (uint32_t x = from; x < from + count; ++x)
    line[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

}  // namespace

void BuildCcittTables(uint8_t* tables) {
  FillTable(tables, false);
  FillTable(tables + kLookupEntries, true);
}

int16_t DecodeCcittLine(const uint8_t* in, uint32_t inBytes, uint32_t* bitPosition, uint8_t* line,
                        uint32_t width, const uint8_t* tables) {
  std::memset(line, 0, (width + 7) / 8);
  uint64_t inBits = uint64_t{inBytes} * 8;
  uint32_t position = *bitPosition;
  uint32_t x = 0;
  uint32_t run = 0;
  bool black = false;
  bool makeUpPending = false;
  while (x < width || makeUpPending) {
    if (position >= inBits) return ERR_FORMAT;
    const uint8_t* table = tables + (black ? kLookupEntries : 0);
    uint8_t index = table[Peek13(in, inBytes, position)];
    if (index == kInvalid) return ERR_FORMAT;
    int length = CodeLength(black, index);
    if (position + static_cast<uint32_t>(length) > inBits) return ERR_FORMAT;
    position += static_cast<uint32_t>(length);
    if (index >= kTerminatingCodes) {
      run += static_cast<uint32_t>(index - 63) * 64;
      makeUpPending = true;
      if (run > width - x) return ERR_FORMAT;
      continue;
    }
    run += index;
    if (run > width - x) return ERR_FORMAT;
    if (black) SetBlack(line, x, run);
    x += run;
    run = 0;
    makeUpPending = false;
    black = !black;
  }
  *bitPosition = (position + 7) & ~7u;
  return SUCCESS;
}
