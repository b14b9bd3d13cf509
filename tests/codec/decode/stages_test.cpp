// The decoder's arithmetic stages: inverse DCT, dequantisation multipliers, colour conversion and
// the Huffman lookup tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "codec/bit_reader.h"
#include "codec/codec_state.h"
#include "codec/colour_inverse.h"
#include "codec/huffman_decode.h"
#include "codec/idct.h"
#include "codec/tables.h"
#include "core/status.h"

namespace {

double S(int k) {
  return k == 0 ? std::cos(std::numbers::pi / 4) : std::cos(k * std::numbers::pi / 16);
}

// The T.81 inverse DCT (A.3.3) of F, in samples (level shift not applied).
void ReferenceIdct(const double f[64], double out[64]) {
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      double sum = 0;
      for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
          const double cu = u == 0 ? 1 / std::sqrt(2.0) : 1;
          const double cv = v == 0 ? 1 / std::sqrt(2.0) : 1;
          sum += cu * cv * f[v * 8 + u] * std::cos((2 * x + 1) * u * std::numbers::pi / 16) *
                 std::cos((2 * y + 1) * v * std::numbers::pi / 16);
        }
      }
      out[y * 8 + x] = sum / 4;
    }
  }
}

TEST(InverseDct, MatchesTheT81TransformWithinHalfALevel) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> dc(-900, 900), ac(-120, 120);
  for (int trial = 0; trial < 200; ++trial) {
    double f[64] = {};
    int16_t block[64] = {};
    for (int i = 0; i < 64; ++i) {
      // Typical spectra: a DC term and a few low frequencies.
      f[i] = i == 0 ? dc(rng) : ((i % 8) + (i / 8) < 4 ? ac(rng) : 0);
      block[i] = static_cast<int16_t>(std::lround(f[i] * 8 * S(i % 8) * S(i / 8)));
    }
    double expected[64];
    ReferenceIdct(f, expected);
    int16_t plane[64];
    InverseDct(block, plane);
    for (int i = 0; i < 64; ++i) {
      const double e = std::clamp(expected[i], -128.0, 127.99);
      ASSERT_NEAR(plane[i] / 256.0, e, 0.5) << "trial " << trial << " sample " << i;
    }
  }
}

TEST(InverseDct, VectorFormAgreesWithThePortableOneOnAnyInput) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> any(-32768, 32767), small(-600, 600);
  for (int trial = 0; trial < 2000; ++trial) {
    int16_t a[64], b[64];
    for (int i = 0; i < 64; ++i)
      a[i] = static_cast<int16_t>(trial % 2 ? any(rng) : small(rng));
    std::memcpy(b, a, sizeof(a));
    int16_t pa[64], pb[64];
    InverseDct(a, pa);
    InverseDctPortable(b, pb);
    ASSERT_EQ(0, std::memcmp(pa, pb, sizeof(pa))) << "trial " << trial;
    ASSERT_EQ(0, std::memcmp(a, b, sizeof(a))) << "column pass, trial " << trial;
  }
}

TEST(InverseDct, TwoBlocksAtOnceGiveEachItsOwnResult) {
  std::mt19937 rng(12);
  std::uniform_int_distribution<int> any(-32768, 32767), small(-600, 600);
  for (int trial = 0; trial < 2000; ++trial) {
    int16_t a[64], b[64], ca[64], cb[64];
    for (int i = 0; i < 64; ++i) {
      a[i] = static_cast<int16_t>(trial % 2 ? any(rng) : small(rng));
      b[i] = static_cast<int16_t>(trial % 3 ? small(rng) : any(rng));
    }
    std::memcpy(ca, a, sizeof(a));
    std::memcpy(cb, b, sizeof(b));
    int16_t pa[64], pb[64], qa[64], qb[64];
    InverseDctPair(a, b, pa, pb);
    InverseDct(ca, qa);
    InverseDct(cb, qb);
    ASSERT_EQ(0, std::memcmp(pa, qa, sizeof(pa))) << "trial " << trial;
    ASSERT_EQ(0, std::memcmp(pb, qb, sizeof(pb))) << "trial " << trial;
  }
}

TEST(InverseDct, DcOnlyIsFlatAndOvershootSaturates) {
  for (int16_t dc : {0, 100, -100, 4095, 4096, 20000, -4096, -4097, -20000}) {
    int16_t block[64] = {};
    block[0] = dc;
    int16_t plane[64], flat[64];
    InverseDct(block, plane);
    InverseDctFlat(dc, flat);
    const int16_t expected = dc > 4095 ? 32767 : dc < -4096 ? -32768 : static_cast<int16_t>(dc * 8);
    for (int i = 0; i < 64; ++i) {
      ASSERT_EQ(plane[i], expected) << dc;
      ASSERT_EQ(flat[i], expected) << dc;
    }
  }
}

TEST(Dequantise, MultiplierAndShiftFoldTheScaling) {
  // q = 16 at (0,0): b = 7 - 4 = 3, multiplier = 0.5 + 128 x 8 x 16 x 0.5, shift 8.
  uint16_t m = 0, s = 0;
  DequantEntry(16, 0, 0, &m, &s);
  EXPECT_EQ(m, 8192);
  EXPECT_EQ(s, 8);
  DequantEntry(1, 3, 5, &m, &s);
  EXPECT_EQ(s, 4);  // b = 7
  EXPECT_EQ(m, static_cast<uint16_t>(std::trunc(0.5 + 128 * 128 * S(3) * S(5))));
  DequantEntry(255, 0, 0, &m, &s);  // b = 0: 128 x 255 x 0.5
  EXPECT_EQ(s, 11);
  EXPECT_EQ(m, 16320);
}

// Three pixels of one MCU in the 1 x 1 shape, 3-byte output.
void ConvertOne(int16_t y, int16_t cb, int16_t cr, uint8_t out[3], int16_t bytes = 3) {
  int16_t mcu[kMcuPlanes * 64];
  for (int i = 0; i < 64; ++i) {
    mcu[i] = y;
    mcu[64 + i] = cb;
    mcu[128 + i] = cr;
  }
  uint8_t rows[8][8 * 4];
  uint8_t* p[8];
  for (int r = 0; r < 8; ++r)
    p[r] = rows[r];
  Convert1x1Mcu(p, mcu, bytes);
  std::memcpy(out, rows[5] + 3 * bytes, bytes);
}

TEST(ColourConversion, NeutralChromaGivesTheRoundedGreyValue) {
  for (int v = -128; v < 128; v += 3) {
    const int16_t y = static_cast<int16_t>(v * 256 + 77);
    uint8_t px[3];
    ConvertOne(y, 0, 0, px);
    const int grey = ((y / 2 + 16384) + 64) >> 7;
    EXPECT_EQ(px[0], grey);
    EXPECT_EQ(px[1], grey);
    EXPECT_EQ(px[2], grey);
  }
}

TEST(ColourConversion, SaturatesInsteadOfWrapping) {
  uint8_t px[3];
  // Black with strongly negative blue chroma: blue would be far below 0 (a 16-bit bit test on
  // the sum would take it for an overflow and give 255).
  ConvertOne(-32768, -32768, 0, px);
  EXPECT_EQ(px[0], 0);
  ConvertOne(-28000, -30000, -30000, px);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[2], 0);
  // White with strongly positive chroma: 255, never wrapped.
  ConvertOne(32767, 32767, 32767, px);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[2], 255);
  ConvertOne(20000, 30000, 30000, px);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[2], 255);
}

TEST(ColourConversion, SixteenBitPixelsNeverSetBit15) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> any(-32768, 32767);
  for (int trial = 0; trial < 500; ++trial) {
    uint8_t px[2];
    ConvertOne(static_cast<int16_t>(any(rng)), static_cast<int16_t>(any(rng)),
               static_cast<int16_t>(any(rng)), px, 2);
    ASSERT_EQ(px[1] & 0x80, 0);
  }
}

TEST(ColourConversion, ChromaTablesFollowTheFormulas) {
  for (int i = 0; i < 1024; ++i) {
    const double c = (i >= 512 ? i - 1024 : i) / 4.0;
    EXPECT_NEAR(CbTable[i][0], 64 + 1.77 * c * 128, 1.0);
    EXPECT_NEAR(CbTable[i][1], 64 - 0.3437 * c * 128, 1.0);
    EXPECT_NEAR(CrTable[i][0], -0.7143 * c * 128, 1.0);
    EXPECT_NEAR(CrTable[i][1], 64 + 1.402 * c * 128, 1.0);
  }
}

TEST(ColourConversion, ChromaIsReplicatedOverTheMcuShape) {
  // 2 x 2: chroma sample (1, 2) covers pixels x 4..5, y 2..3.
  int16_t mcu[kMcuPlanes * 64] = {};
  mcu[4 * 64 + 1 * 8 + 2] = 12000;  // Cb
  uint8_t rows[16][16 * 3];
  uint8_t* p[16];
  for (int r = 0; r < 16; ++r)
    p[r] = rows[r];
  Convert2x2Mcu(p, mcu, 3);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool covered = x >= 4 && x <= 5 && y >= 2 && y <= 3;
      EXPECT_EQ(rows[y][3 * x] > 200, covered) << x << "," << y;  // blue
    }
  }
}

// Every chroma index through every MCU shape and output depth, against the per-pixel sums of
// the tables' terms (whatever the converters compute the terms with).
TEST(ColourConversion, EveryChromaIndexGivesTheTableTerms) {
  struct Shape {
    McuConverter Convert;
    int Across, Down;
  };
  const Shape shapes[] = {
      {Convert1x1Mcu, 1, 1}, {Convert2x1Mcu, 2, 1}, {Convert2x2Mcu, 2, 2}, {Convert4x1Mcu, 4, 1}};
  const auto limit = [](int32_t sum) { return std::clamp(sum >> 7, 0, 255); };
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> any(-32768, 32767);
  for (const Shape& shape : shapes) {
    for (int16_t bytes = 2; bytes <= 4; ++bytes) {
      const int width = 8 * shape.Across, height = 8 * shape.Down;
      for (int first = 0; first < 1024; first += 64) {
        int16_t mcu[kMcuPlanes * 64];
        for (int i = 0; i < shape.Across * shape.Down * 64; ++i)
          mcu[i] = static_cast<int16_t>(any(rng));
        int16_t* cb = mcu + shape.Across * shape.Down * 64;
        int16_t* cr = cb + 64;
        for (int i = 0; i < 64; ++i) {  // the index in the top bits, anything below
          cb[i] = static_cast<int16_t>(((first + i) << 6) | (any(rng) & 63));
          cr[i] = static_cast<int16_t>((((first + i) * 37 % 1024) << 6) | (any(rng) & 63));
        }
        uint8_t rows[16][32 * 4];
        uint8_t* p[16];
        for (int r = 0; r < height; ++r)
          p[r] = rows[r];
        shape.Convert(p, mcu, bytes);
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) {
            const int16_t luma = mcu[((y / 8) * shape.Across + x / 8) * 64 + (y % 8) * 8 + x % 8];
            const int c = (y / shape.Down) * 8 + x / shape.Across;
            const auto& cbe = CbTable[(cb[c] >> 6) & 1023];
            const auto& cre = CrTable[(cr[c] >> 6) & 1023];
            const int32_t l = (static_cast<uint16_t>(luma) >> 1) ^ 0x4000;
            const int b = limit(l + cbe[0]), g = limit(l + cbe[1] + cre[0]), r = limit(l + cre[1]);
            const uint8_t* px = rows[y] + x * bytes;
            if (bytes == 2) {
              ASSERT_EQ(px[0] | (px[1] << 8), (b >> 3) | ((g >> 3) << 5) | ((r >> 3) << 10));
            } else {
              ASSERT_EQ(px[0], b) << x << "," << y;
              ASSERT_EQ(px[1], g) << x << "," << y;
              ASSERT_EQ(px[2], r) << x << "," << y;
              if (bytes == 4) {
                ASSERT_EQ(px[3], 0);
              }
            }
          }
        }
      }
    }
  }
}

// The bit reader against a plain model of the entropy-coded segment: the data bits of every byte,
// a stuffed 00 after each data FF dropped, and 1 bits for ever once a marker (FF and a byte
// other than 00) or the end is met. Streams dense in FF bytes, chunks of every size from 1 to
// 40 bytes, and reads of 1 to 16 bits, so that the top-up meets FF on every side of its eight
// bytes and the chunk's end at every distance.
namespace {
const uint8_t* chunkData = nullptr;
size_t chunkLeft = 0;
uint16_t chunkMax = 0;

int16_t ServeChunk(int32_t, uint16_t, uint8_t** buffer, uint16_t* count) {
  const size_t n = chunkLeft < chunkMax ? chunkLeft : chunkMax;
  *buffer = const_cast<uint8_t*>(chunkData);
  *count = static_cast<uint16_t>(n);
  chunkData += n;
  chunkLeft -= n;
  return 0;
}
}  // namespace

TEST(BitReader, TopUpTakesTheBitsTheSegmentHolds) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 400; ++trial) {
    std::vector<uint8_t> stream;
    std::vector<int> bits;  // the model
    const int length = 20 + static_cast<int>(rng() % 300);
    const bool marker = trial % 2 == 0;
    for (int i = 0; i < length; ++i) {
      const uint8_t b = rng() % 4 == 0 ? 0xFF : static_cast<uint8_t>(rng());
      stream.push_back(b);
      if (b == 0xFF) stream.push_back(0x00);
      for (int k = 7; k >= 0; --k)
        bits.push_back((b >> k) & 1);
    }
    if (marker) {
      stream.push_back(0xFF);
      stream.push_back(0xD9);
    }
    chunkData = stream.data();
    chunkLeft = stream.size();
    chunkMax = static_cast<uint16_t>(1 + trial % 40);
    DecodeInput input{};
    StartInput(&input, ServeChunk, chunkMax);
    BitReader reader{};
    ASSERT_EQ(ResetBitReader(&reader, &input), 0);
    size_t at = 0;
    while (at < bits.size() + 64) {
      if (reader.Bits < 32) {
        ASSERT_EQ(FillBits(&reader), 0);
        ASSERT_GE(reader.Bits, 57);
      }
      const int n = 1 + static_cast<int>(rng() % 16);
      uint32_t expected = 0;
      for (int k = 0; k < n; ++k, ++at)
        expected = expected << 1 | (at < bits.size() ? bits[at] : 1u);
      ASSERT_EQ(TakeBits(&reader, n), expected) << "trial " << trial << " bit " << at;
    }
    EXPECT_EQ(reader.MarkerHit, marker);
    if (marker) {
      EXPECT_EQ(reader.Marker, 0xD9);
    }
    EXPECT_TRUE(BitsOverrun(&reader));
  }
}

TEST(HuffmanLookup, DecodesEveryAnnexKCode) {
  HuffmanLookup ac{};
  ASSERT_EQ(BuildAcLookup(kAcLuminance, &ac), 0);
  // Walk the canonical codes and look each one up with arbitrary trailing bits.
  uint32_t code = 0;
  int k = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int n = 0; n < kAcLuminance[length - 1]; ++n, ++k, ++code) {
      const uint32_t window = (code << (16 - length)) | (0x5A5Au & ((1u << (16 - length)) - 1));
      int16_t e = ac.Entries[window >> 6];
      if (e < 0) e = ac.Entries[1024 + (e & 0x7FFF) * 64 + (window & 63)];
      ASSERT_EQ(e >> 8, length);
      ASSERT_EQ(e & 0xFF, kAcLuminance[16 + k]);
    }
    code <<= 1;
  }
  EXPECT_GT(ac.SubTables, 0);
  FreeEncodeTables();
}

TEST(HuffmanLookup, RefusesTablesBaselineCannotUse) {
  HuffmanLookup t{};
  uint8_t table[kAcTableBytes] = {};
  table[0] = 3;  // three codes of length 1 do not fit
  EXPECT_EQ(BuildDcLookup(table, &t), ERR_DC_TABLE);
  std::memset(table, 0, sizeof(table));
  table[1] = 1;
  table[16] = 12;  // DC category 12
  EXPECT_EQ(BuildDcLookup(table, &t), ERR_DC_TABLE);
  table[16] = 0x0B;  // AC size 11
  EXPECT_EQ(BuildAcLookup(table, &t), ERR_AC_TABLE);
  table[16] = 0x30;  // size 0 with run 3
  EXPECT_EQ(BuildAcLookup(table, &t), ERR_AC_TABLE);
  std::memset(table, 0, sizeof(table));
  EXPECT_EQ(BuildAcLookup(table, &t), ERR_AC_TABLE);  // no codes at all
  FreeEncodeTables();
}

}  // namespace
