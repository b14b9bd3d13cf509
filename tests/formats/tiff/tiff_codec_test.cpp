// The strip codecs of TIFF on hand-made inputs: LZW (with the early code-width change and the
// string defined by its own code), horizontal differencing, PackBits and CCITT modified Huffman.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/tiff.h"
#include "tests/formats/tiff/tiff_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

using tiff_fixture::EncodeLzw;

Bytes Decode(const Bytes& in, uint32_t expected) {
  Bytes out(expected + 4, 0xEE);
  std::vector<uint8_t> table(kTiffLzwTableBytes);
  uint32_t n = DecodeTiffLzw(in.data(), static_cast<uint32_t>(in.size()), out.data(), expected,
                             table.data());
  EXPECT_EQ(out[expected], 0xEE) << "wrote past the output";
  out.resize(n);
  return out;
}

TEST(TiffLzw, DecodesEveryCodeWidthAndTableReset) {
  // Pseudo-random bytes of a small alphabet fill the table past 4094 entries, so the stream uses
  // 9 to 12 bits and a Clear in the middle.
  Bytes data(60000);
  uint32_t seed = 12345;
  for (auto& b : data) {
    seed = seed * 1103515245 + 12345;
    b = static_cast<uint8_t>((seed >> 16) % 7);
  }
  EXPECT_EQ(Decode(EncodeLzw(data), static_cast<uint32_t>(data.size())), data);
  EXPECT_EQ(Decode(EncodeLzw(data, false), static_cast<uint32_t>(data.size())), data);
}

TEST(TiffLzw, CodeDefinedByItself) {
  // "aaaa": codes 97, 258 (= "aa", not yet in the decoder's table when it arrives), 97.
  Bytes data = {'a', 'a', 'a', 'a'};
  Bytes stream = EncodeLzw(data);
  EXPECT_EQ(Decode(stream, 4), data);
}

TEST(TiffLzw, StopsAtTheExpectedSizeAndOnBadCodes) {
  Bytes data(300, 'x');
  Bytes stream = EncodeLzw(data);
  EXPECT_EQ(Decode(stream, 100), Bytes(100, 'x'));  // a strip that decodes to more than its rows
  // A code beyond the next free code after a Clear and one literal: 9 bits each, MSB first.
  // 256, 65, 300 -> 100000000 001000001 100101100
  Bytes bad = {0x80, 0x10, 0x65, 0x80};
  EXPECT_EQ(Decode(bad, 10), Bytes({65}));
  EXPECT_TRUE(Decode({}, 10).empty());
}

// A strip decoded a row at a time from input that arrives in small pieces gives what one call
// over the whole strip gives: valid streams, streams cut short, and noise.
Bytes DecodeInParts(const Bytes& in, uint32_t expected, uint32_t rowBytes, uint32_t piece) {
  std::vector<uint8_t> table(kTiffLzwTableBytes);
  TiffLzwStream s;
  StartTiffLzw(&s, table.data(), expected);
  Bytes out(expected, 0xEE);
  uint32_t fed = 0;
  uint32_t done = 0;
  TiffLzwInput input{in.data(), 0, 0, in.empty()};
  while (done < expected) {
    const uint32_t want = std::min(rowBytes, expected - done);
    uint32_t got = 0;
    for (;;) {
      got += DecodeTiffLzwPart(&s, &input, out.data() + done + got, want - got);
      if (got == want || !s.NeedInput) break;
      fed = std::min<uint32_t>(fed + piece, static_cast<uint32_t>(in.size()));
      input.Size = fed;
      input.Final = fed == in.size();
    }
    done += got;
    if (got < want) break;
  }
  out.resize(done);
  return out;
}

TEST(TiffLzw, DecodingInPartsChangesNothing) {
  Bytes data(20000);
  uint32_t seed = 99;
  for (auto& b : data) {
    seed = seed * 1103515245 + 12345;
    b = static_cast<uint8_t>((seed >> 16) % 5 == 0 ? seed >> 24 : 'a' + (seed >> 16) % 3);
  }
  const Bytes valid = EncodeLzw(data);
  Bytes noise(3000);
  for (auto& b : noise) {
    seed = seed * 1103515245 + 12345;
    b = static_cast<uint8_t>(seed >> 20);
  }
  noise[0] = 0x80;  // a Clear first, so that more than one code decodes
  const Bytes streams[] = {valid, Bytes(valid.begin(), valid.begin() + valid.size() / 3), noise};
  for (const Bytes& in : streams) {
    for (uint32_t expected : {20000u, 7777u}) {
      const Bytes whole = Decode(in, expected);
      for (uint32_t rowBytes : {1u, 3u, 640u, 20000u}) {
        for (uint32_t piece : {1u, 2u, 7u, 4096u}) {
          EXPECT_EQ(DecodeInParts(in, expected, rowBytes, piece), whole)
              << in.size() << " bytes in, rows of " << rowBytes << ", pieces of " << piece;
        }
      }
    }
  }
}

TEST(TiffPredictor, UndoesDifferencingPerComponent) {
  Bytes grey = {10, 1, 1, 254};
  UndoTiffPredictor(grey.data(), 4, 8);
  EXPECT_EQ(grey, Bytes({10, 11, 12, 10}));
  Bytes rgb = {1, 2, 3, 1, 1, 1, 255, 0, 2};
  UndoTiffPredictor(rgb.data(), 9, 24);
  EXPECT_EQ(rgb, Bytes({1, 2, 3, 2, 3, 4, 1, 3, 6}));
}

TEST(TiffPackBits, LiteralsRunsNoOpsAndTruncation) {
  // TIFF 6.0 section 9's example.
  Bytes in = {0xFE, 0xAA, 0x02, 0x80, 0x00, 0x2A, 0xFD, 0xAA,
              0x03, 0x80, 0x00, 0x2A, 0x22, 0xF7, 0xAA};
  Bytes expected = {0xAA, 0xAA, 0xAA, 0x80, 0x00, 0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x80, 0x00,
                    0x2A, 0x22, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  Bytes out(expected.size());
  uint32_t used = 0;
  EXPECT_EQ(DecodePackBits(in.data(), static_cast<uint32_t>(in.size()), &used, out.data(),
                           static_cast<uint32_t>(out.size())),
            expected.size());
  EXPECT_EQ(out, expected);
  EXPECT_EQ(used, in.size());

  Bytes withNoOp = {0x80, 0xFF, 0x07};  // -128 is skipped, then 2 × 7
  Bytes two(2);
  EXPECT_EQ(DecodePackBits(withNoOp.data(), 3, &used, two.data(), 2), 2u);
  EXPECT_EQ(two, Bytes({7, 7}));

  // A literal cut off by the end of the input is left unconsumed for the next read.
  Bytes cut = {0x01, 0x05, 0x03, 0x04};
  Bytes four(4);
  EXPECT_EQ(DecodePackBits(cut.data(), 4, &used, four.data(), 4), 2u);
  EXPECT_EQ(used, 3u);
  // A run longer than the request stops at the request's end.
  Bytes longRun = {0x81, 0x09};  // 128 × 9
  Bytes small(5);
  EXPECT_EQ(DecodePackBits(longRun.data(), 2, &used, small.data(), 5), 5u);
  EXPECT_EQ(used, 2u);
}

class Ccitt : public testing::Test {
 protected:
  void SetUp() override {
    tables_.resize(kCcittTableBytes);
    BuildCcittTables(tables_.data());
  }
  // Packs a string of '0' and '1' (spaces ignored) into bytes, most significant bit first.
  static Bytes Bits(const std::string& text) {
    Bytes out;
    int n = 0;
    for (char c : text) {
      if (c == ' ') continue;
      if (n % 8 == 0) out.push_back(0);
      if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
      ++n;
    }
    return out;
  }
  std::vector<uint8_t> tables_;
};

TEST_F(Ccitt, TablesArePrefixFreeAndComplete) {
  // T.4's codes of one colour form a prefix code; overlapping entries would leave fewer
  // 13-bit slots filled than the codes claim. Every code index must appear.
  for (int colour = 0; colour < 2; ++colour) {
    std::vector<int> seen(104, 0);
    int filled = 0;
    for (uint32_t i = 0; i < 8192; ++i) {
      uint8_t k = tables_[colour * 8192 + i];
      if (k == 255) continue;
      ASSERT_LT(k, 104);
      ++seen[k];
      ++filled;
    }
    for (int k = 0; k < 104; ++k)
      EXPECT_GT(seen[k], 0) << "colour " << colour << " code " << k;
    EXPECT_GT(filled, 8192 / 2);
  }
}

TEST_F(Ccitt, DecodesRunsAndAlignsToBytes) {
  // Line 1, width 8: white 2 (0111), black 3 (10), white 3 (1000); padding to the byte.
  // Line 2, width 8: white 0 (00110101), black 8 (000101).
  Bytes in = Bits("0111 10 1000 000000 00110101 000101 00");
  Bytes line(1);
  uint32_t position = 0;
  ASSERT_EQ(DecodeCcittLine(in.data(), static_cast<uint32_t>(in.size()), &position, line.data(), 8,
                            tables_.data()),
            1);
  EXPECT_EQ(line[0], 0x38);
  EXPECT_EQ(position, 16u);
  ASSERT_EQ(DecodeCcittLine(in.data(), static_cast<uint32_t>(in.size()), &position, line.data(), 8,
                            tables_.data()),
            1);
  EXPECT_EQ(line[0], 0xFF);
}

TEST_F(Ccitt, LongRunUsesExtendedMakeUp) {
  // White 2600 = make-up 2560 (000000011111) + 40 (00101001), then black 4 (011).
  Bytes in = Bits("000000011111 00101001 011");
  Bytes line((2604 + 7) / 8, 0xAA);
  uint32_t position = 0;
  ASSERT_EQ(DecodeCcittLine(in.data(), static_cast<uint32_t>(in.size()), &position, line.data(),
                            2604, tables_.data()),
            1);
  for (size_t i = 0; i < 325; ++i)
    ASSERT_EQ(line[i], 0) << i;
  EXPECT_EQ(line[325], 0xF0);
}

TEST_F(Ccitt, RejectsOverrunsInvalidCodesAndShortInput) {
  Bytes line(1);
  uint32_t position = 0;
  Bytes blackEight = Bits("1011 000101");  // white 4, black 8: past a width of 6
  EXPECT_EQ(DecodeCcittLine(blackEight.data(), static_cast<uint32_t>(blackEight.size()), &position,
                            line.data(), 6, tables_.data()),
            -9);
  position = 0;
  Bytes invalid = Bits("0000 0000 0000 0000");  // no white code starts with 12 zeros
  EXPECT_EQ(DecodeCcittLine(invalid.data(), 2, &position, line.data(), 8, tables_.data()), -9);
  position = 0;
  Bytes shortInput = Bits("0111");  // white 2 and then nothing
  EXPECT_EQ(DecodeCcittLine(shortInput.data(), 1, &position, line.data(), 8, tables_.data()), -9);
}

}  // namespace
