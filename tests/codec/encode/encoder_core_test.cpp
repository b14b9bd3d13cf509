// The encoder core driven directly: the checks of StartEncode, the state machine, quantisation
// accuracy against a double-precision DCT, block coding, MCU edge padding, bands, tiles, the
// output buffer's slow path and restart markers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "codec/encoder.h"
#include "codec/encoder_internal.h"
#include "codec/quality.h"
#include "codec/tables.h"
#include "tests/codec/encode/encode_fixtures.h"

using namespace encode_test;

namespace {

// An output sink for WriteBuffer: appends at -1, overwrites at a position.
struct Sink {
  // Receives the coded bytes; a write at a position may also extend it past its current end.
  std::vector<uint8_t> file;
  std::vector<uint8_t> buffer;
  // A non-zero value becomes the callback's status before any byte is stored, so the file stays as
  // it was.
  int16_t failWith = 0;
  // The data handed over is still stored, but the next buffer comes back as null while the length
  // keeps reporting the buffer's size.
  bool giveNothing = false;
};
// SinkWrite has no context argument, so it reaches the running test's Sink through this pointer.
// SetUp sets it and TearDown clears it; calling the callback outside that span would dereference
// null.
Sink* sink = nullptr;

// On entry the pointer and length describe finished bytes; on return they describe the space to
// fill next. The same memory is handed out again each time, so the bytes must be copied before
// returning.
int16_t SinkWrite(uint8_t** buffer, int32_t position, uint16_t* length) {
  if (sink->failWith != 0) return sink->failWith;
  if (position == -1) {
    sink->file.insert(sink->file.end(), *buffer, *buffer + *length);
  } else {
    // Grow the file first, because memcpy does not extend a vector. Four bytes at position 10 need
    // a size of at least 14.
    if (sink->file.size() < static_cast<size_t>(position) + *length) {
      sink->file.resize(static_cast<size_t>(position) + *length);
    }
    std::memcpy(sink->file.data() + position, *buffer, *length);
  }
  *buffer = sink->giveNothing ? nullptr : sink->buffer.data();
  *length = static_cast<uint16_t>(sink->buffer.size());
  return 0;
}

// Each test gets a fresh fixture object, and with it an empty file and a 4096-byte output buffer.
// Tests that encode more than once clear the file themselves, since the sink appends.
class EncoderCore : public CodecTest {
 protected:
  void SetUp() override {
    CodecTest::SetUp();
    out_.buffer.resize(4096);
    sink = &out_;
    SetCompressOptions(JFIF, 50, 0);
  }
  void TearDown() override {
    sink = nullptr;
    CodecTest::TearDown();
  }

  // A valid three-component parameter set that tests then alter in one respect. The default 2 x 1
  // luminance sampling makes an MCU of 16 x 8 pixels, and the 1 MiB budget lets these small
  // pictures go through in a single band.
  static EncodeParams Colour(uint16_t width, uint16_t height, int16_t h = 2, int16_t v = 1) {
    EncodeParams p;
    SetEncodeDefaults(&p);
    p.Width = width;
    p.Height = height;
    p.HSampling[0] = h;
    p.VSampling[0] = v;
    p.EncodeQuality = 50;
    p.WriteBuffer = SinkWrite;
    p.MemoryBudget = 1 << 20;
    return p;
  }

  // Runs a whole encode over `pixels` (rows top first, `bytes` per pixel); returns the status.
  int16_t Encode(EncodeParams p, const std::vector<uint8_t>& pixels, int bytes,
                 int* bands = nullptr) {
    // StartEncode fills in BandWidth and BandHeight, which the first band below is built from. The
    // parameters are taken by value, so the caller's set is not changed.
    int16_t status = StartEncode(&p);
    if (status != 0) return status;
    // Band limits are inclusive, hence the - 1: a 40 x 24 picture in one band ends at column 39
    // and row 23. Only this first band is worked out here.
    DecodeBand band{0, 0, static_cast<uint16_t>(std::min<int>(p.BandWidth, p.Width) - 1),
                    static_cast<uint16_t>(std::min<int>(p.BandHeight, p.Height) - 1)};
    int count = 0;
    // EncodeBand replaces the band with the next one wanted and leaves an empty one when the
    // picture is finished, so the loop needs no band count of its own.
    while (!IsEmptyBand(band)) {
      std::vector<uint8_t*> rows;
      for (int y = band.FirstRow; y <= band.LastRow; ++y) {
        // The pointer addresses the band's first column, not the start of the row. With bands
        // narrower than the picture, a band starting at column 32 of RGB data begins 96 bytes into
        // its row.
        rows.push_back(const_cast<uint8_t*>(
            &pixels[(static_cast<size_t>(y) * p.Width + band.FirstColumn) * bytes]));
      }
      status = EncodeBand(rows.data(), &band);
      ++count;
      if (status != 0) return status;
    }
    // The count is stored only after a complete encode; on an early return the caller's variable
    // keeps its old value.
    if (bands != nullptr) *bands = count;
    FreeEncodeTables();
    return 0;
  }

  Sink out_;
};

// Each row of the table spoils one aspect of a set that is otherwise accepted, so the status can
// be traced to that change. The tables are static because the lambdas convert to plain function
// pointers and so cannot capture locals.
TEST_F(EncoderCore, StartRefusals) {
  static uint8_t zeroQuant[64];
  // A Huffman table is 16 counts, one per code length, followed by the values. This one has a
  // single code of length 1 and so a single value.
  static uint8_t shortDc[16 + 1] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  static uint8_t shortAc[16 + 12] = {0, 2, 1, 3, 3, 2, 1};  // 12 values
  static uint8_t otherDc[kDcTableBytes];
  std::memcpy(otherDc, kDcLuminance, sizeof(otherDc));
  // Exchanging the first and last of the 12 values keeps the table well formed but makes its
  // content differ from both standard DC tables, which gives a third distinct table.
  otherDc[16] = 11;
  otherDc[27] = 0;
  static uint8_t otherAc[kAcTableBytes];
  std::memcpy(otherAc, kAcLuminance, sizeof(otherAc));
  // The same idea for AC: the counts are untouched and two values trade places.
  std::swap(otherAc[16], otherAc[17]);
  // Only the first divisor is 1; the remaining 63 are zero.
  static const uint8_t noZeroQuant[64] = {1};
  // The budget row is one byte short of the smallest workable band: one 16 x 8 MCU at 3 bytes per
  // pixel is 384 bytes, and 383 is refused.
  struct Case {
    const char* what;
    void (*change)(EncodeParams*);
    int16_t status;
  } cases[] = {
      {"no callback", [](EncodeParams* p) { p->WriteBuffer = nullptr; }, ERR_NO_CALLBACK},
      {"3 x 1", [](EncodeParams* p) { p->HSampling[0] = 3; }, ERR_SAMPLING},
      {"1 x 2",
       [](EncodeParams* p) {
         p->HSampling[0] = 1;
         p->VSampling[0] = 2;
       },
       ERR_SAMPLING},
      {"chroma 2", [](EncodeParams* p) { p->HSampling[1] = 2; }, ERR_SAMPLING},
      {"slot 3", [](EncodeParams* p) { p->HSampling[3] = 1; }, ERR_SAMPLING},
      {"table set 4", [](EncodeParams* p) { p->TableSet = 4; }, ERR_TABLE_SET},
      {"table set -1", [](EncodeParams* p) { p->TableSet = -1; }, ERR_TABLE_SET},
      {"empty set 2", [](EncodeParams* p) { p->TableSet = 2; }, ERR_QUANT_TABLE},
      {"input type 3", [](EncodeParams* p) { p->InputType = 3; }, ERR_INPUT_TYPE},
      {"input type 2", [](EncodeParams* p) { p->InputType = 2; }, ERR_INPUT_LAYOUT},
      {"no bits", [](EncodeParams* p) { std::memset(p->InputBits, 0, sizeof p->InputBits); },
       ERR_INPUT_LAYOUT},
      {"alpha 2", [](EncodeParams* p) { p->AlphaBits = 2; }, ERR_INPUT_LAYOUT},
      {"6 6 6", [](EncodeParams* p) { p->InputBits[0] = p->InputBits[1] = p->InputBits[2] = 6; },
       ERR_INPUT_LAYOUT},
      {"width 0", [](EncodeParams* p) { p->Width = 0; }, ERR_EMPTY_IMAGE},
      {"height 0", [](EncodeParams* p) { p->Height = 0; }, ERR_EMPTY_IMAGE},
      {"tile 12", [](EncodeParams* p) { p->TileWidth = 12; }, ERR_TILE_SIZE},
      {"tile length 4", [](EncodeParams* p) { p->TileLength = 4; }, ERR_TILE_SIZE},
      {"tile 0", [](EncodeParams* p) { p->TileWidth = 0; }, ERR_TILE_SIZE},
      {"budget", [](EncodeParams* p) { p->MemoryBudget = 16 * 8 * 3 - 1; }, ERR_MEMORY_BUDGET},
      {"zero quant", [](EncodeParams* p) { p->QuantTables[1] = zeroQuant; }, ERR_QUANT_TABLE},
      {"one zero", [](EncodeParams* p) { p->QuantTables[0] = noZeroQuant; }, ERR_QUANT_TABLE},
      {"quality 0", [](EncodeParams* p) { p->EncodeQuality = 0; }, ERR_QUALITY},
      {"quality 256", [](EncodeParams* p) { p->EncodeQuality = 256; }, ERR_QUALITY},
      {"dc 1 value", [](EncodeParams* p) { p->DcTables[0] = shortDc; }, ERR_DC_TABLE},
      {"ac 12 values", [](EncodeParams* p) { p->AcTables[2] = shortAc; }, ERR_AC_TABLE},
      {"3 dc tables", [](EncodeParams* p) { p->DcTables[2] = otherDc; }, ERR_DC_TABLE_COUNT},
      {"3 ac tables", [](EncodeParams* p) { p->AcTables[2] = otherAc; }, ERR_AC_TABLE_COUNT},
      {"container 3", [](EncodeParams* p) { p->Container = 3; }, ERR_FORMAT},
  };
  for (const Case& c : cases) {
    EncodeParams p = Colour(40, 24);
    c.change(&p);
    EXPECT_EQ(StartEncode(&p), c.status) << c.what;
    // A refused start must not leave the encoder marked as running, or the following row would get
    // ERR_BUSY instead of its own status.
    EXPECT_EQ(CodecBusy(), CODEC_IDLE) << c.what;
    FreeEncodeTables();
  }
  EncodeParams p = Colour(40, 24);
  // StartEncode also fails through the callback, first when it gets no buffer, then when the
  // callback reports an error. Getting ERR_WRITE from the second call shows that the first failure
  // did not leave the encoder busy.
  out_.giveNothing = true;
  EXPECT_EQ(StartEncode(&p), ERR_NO_OUTPUT_BUFFER);
  out_.giveNothing = false;
  out_.failWith = ERR_WRITE;
  EXPECT_EQ(StartEncode(&p), ERR_WRITE);
  FreeEncodeTables();
}

TEST_F(EncoderCore, EqualTablesCountOnce) {
  // A copy of the luminance DC table for the third component is the same table.
  static uint8_t copy[kDcTableBytes];
  // The bytes are those of kDcChrominance at another address, so only a comparison by content can
  // find them equal.
  std::memcpy(copy, kDcChrominance, sizeof(copy));
  EncodeParams p = Colour(16, 8);
  p.DcTables[2] = copy;
  ASSERT_EQ(StartEncode(&p), 0);
  // Two tables, not three: the third component is given number 1, the second table, instead of a
  // number of its own.
  EXPECT_EQ(Encoder()->DcCount, 2);
  EXPECT_EQ(Encoder()->DcNumber[2], 1);
  EXPECT_EQ(AbortEncode(), 0);
  FreeEncodeTables();
}

TEST_F(EncoderCore, StateMachine) {
  // No row is read in the first call, because the missing start is noticed before the null pointer
  // matters.
  DecodeBand next{};
  uint8_t* rows[1] = {nullptr};
  EXPECT_EQ(EncodeBand(rows, &next), ERR_NOT_STARTED);
  EXPECT_EQ(AbortEncode(), ERR_IDLE);
  EncodeParams p = Colour(40, 24);
  ASSERT_EQ(StartEncode(&p), 0);
  EXPECT_EQ(CodecBusy(), CODEC_ENCODING);
  // The whole picture fits the budget, so the band is the picture itself, and an untiled picture
  // counts as one tile.
  EXPECT_EQ(p.BandWidth, 40);
  EXPECT_EQ(p.BandHeight, 24);
  EXPECT_EQ(p.TileCount, 1);
  EncodeParams again = Colour(8, 8);
  // A second start is refused even with other valid parameters; the EncodeBand call below still
  // acts on the first encode.
  EXPECT_EQ(StartEncode(&again), ERR_BUSY);
  // A missing row abandons the encode.
  std::vector<uint8_t*> missing(24, nullptr);
  // There is one null entry for each of the band's 24 rows. The failure ends the encode by itself,
  // so no AbortEncode is needed before starting again.
  EXPECT_EQ(EncodeBand(missing.data(), &next), ERR_SEGMENT_CROSSING);
  EXPECT_EQ(CodecBusy(), CODEC_IDLE);
  // The same parameters work a second time, though the first start has already written its results
  // into them.
  ASSERT_EQ(StartEncode(&p), 0);
  EXPECT_EQ(AbortEncode(), 0);
  EXPECT_EQ(EncodeBand(missing.data(), &next), ERR_NOT_STARTED);
  FreeEncodeTables();
}

// T.81 A.3.3 forward DCT of 8 x 8 samples, in double precision.
void ReferenceDct(const double* s, double* f) {
  const double pi = 3.14159265358979323846;
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      double sum = 0;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          sum += s[y * 8 + x] * std::cos((2 * x + 1) * u * pi / 16) *
                 std::cos((2 * y + 1) * v * pi / 16);
        }
      }
      const double cu = u == 0 ? 1 / std::sqrt(2.0) : 1, cv = v == 0 ? 1 / std::sqrt(2.0) : 1;
      f[v * 8 + u] = 0.25 * cu * cv * sum;
    }
  }
}

// Compares the integer path with the reference over both base tables and qualities from 1 to 255,
// the ends of the accepted range. The fixed seed makes a failure repeatable.
TEST(Quantiser, WithinOneOfNearestFOverQ) {
  uint32_t seed = 99;
  int worst = 0;
  for (int16_t quality : {1, 2, 10, 25, 50, 100, 200, 255}) {
    for (const uint8_t* base : {kLuminanceQuant, kChrominanceQuant}) {
      uint8_t scaled[64];
      ASSERT_EQ(ScaleQuantTable(base, quality, scaled), 0);
      for (int trial = 0; trial < 200; ++trial) {
        int16_t samples[64];
        double levels[64];
        for (int i = 0; i < 64; ++i) {
          // Unsigned arithmetic wraps modulo 2^32 by definition; bits 16 to 23 are used as the
          // sample.
          seed = seed * 1103515245u + 12345u;
          // Mix of flat blocks, extremes and noise.
          int v = trial % 4 == 0 ? 255 * ((i + trial) % 2) : static_cast<int>((seed >> 16) & 255);
          if (trial % 4 == 1) v = (i * 4 + trial) & 255;
          levels[i] = v - 128;
          // The quantiser takes levels scaled by 128, while the reference gets them unscaled. The
          // extremes are -128 x 128 = -16384 and 127 x 128 = 16256, both within int16_t.
          samples[i] = static_cast<int16_t>((v - 128) * 128);
        }
        double f[64];
        ReferenceDct(levels, f);
        int16_t zz[64];
        QuantiseBlockForTest(samples, scaled, zz);
        for (int k = 0; k < 64; ++k) {
          // Both zz and the scaled table are in zigzag order but f is in natural order, so only f
          // is indexed through kZigzagToNatural. Mixing the orders would divide by the wrong step.
          const double want = std::nearbyint(f[kZigzagToNatural[k]] / scaled[k]);
          const int diff = std::abs(zz[k] - static_cast<int>(want));
          worst = std::max(worst, diff);
          ASSERT_LE(diff, 1) << "quality " << quality << " k " << k;
        }
      }
    }
  }
  EXPECT_LE(worst, 1);
}

TEST(ScaleQuantTable, ScalingAndLimits) {
  uint8_t t[64];
  // Scaling is entry x quality / 50, so 50 leaves the values alone and this shows just the
  // reordering into zigzag.
  ASSERT_EQ(ScaleQuantTable(kLuminanceQuant, 50, t), 0);
  for (int k = 0; k < 64; ++k)
    EXPECT_EQ(t[k], kLuminanceQuant[kZigzagToNatural[k]]);
  ASSERT_EQ(ScaleQuantTable(kLuminanceQuant, 1, t), 0);
  EXPECT_EQ(t[0], 2);  // 16 / 50 = 0, limited to 2
  ASSERT_EQ(ScaleQuantTable(kChrominanceQuant, 255, t), 0);
  EXPECT_EQ(t[63], 255);  // 255 x 99 / 50, limited to 255
  // The division truncates: 4335 / 50 is 86.7 and gives 86.
  EXPECT_EQ(t[0], 86);    // 255 x 17 / 50
  // A known fill shows whether a refused quality writes to the output; the first entry must still
  // be 7.
  std::memset(t, 7, sizeof t);
  EXPECT_EQ(ScaleQuantTable(kLuminanceQuant, 0, t), ERR_QUALITY);
  EXPECT_EQ(ScaleQuantTable(kLuminanceQuant, 256, t), ERR_QUALITY);
  EXPECT_EQ(t[0], 7);
}

// The comparisons are between pointers: a set refers to the shared tables and holds no copies, and
// slots beyond its components are null.
TEST(TableSets, ContentsAndRefusal) {
  const TableSet* set = nullptr;
  ASSERT_EQ(GetTableSet(TABLE_SET_COLOUR, &set), 0);
  EXPECT_EQ(set->Components, 3);
  EXPECT_EQ(set->Quant[0], kLuminanceQuant);
  EXPECT_EQ(set->Quant[2], kChrominanceQuant);
  EXPECT_EQ(set->Ac[1], kAcChrominance);
  EXPECT_EQ(set->Dc[3], nullptr);
  ASSERT_EQ(GetTableSet(TABLE_SET_GREY, &set), 0);
  EXPECT_EQ(set->Components, 1);
  EXPECT_EQ(set->Dc[0], kDcLuminance);
  EXPECT_EQ(set->Quant[1], nullptr);
  // Sets 2 and 3 exist but are empty, so the lookup succeeds with no components. StartEncode is
  // what turns set 2 down, with ERR_QUANT_TABLE.
  for (int16_t empty : {2, 3}) {
    ASSERT_EQ(GetTableSet(empty, &set), 0);
    EXPECT_EQ(set->Components, 0);
  }
  EXPECT_EQ(GetTableSet(4, &set), ERR_TABLE_SET);
  EXPECT_EQ(GetTableSet(-1, &set), ERR_TABLE_SET);
  EXPECT_EQ(HuffmanValueCount(kDcLuminance), 12);
  EXPECT_EQ(HuffmanValueCount(kAcChrominance), 162);
  // Zigzag: a permutation that starts 0, 1, 8, 16, 9, 2 and ends 62, 63.
  bool seen[64] = {};
  // With 64 entries and 64 flags, every flag can be set only if no position occurs twice.
  for (uint8_t n : kZigzagToNatural)
    seen[n] = true;
  for (bool s : seen)
    EXPECT_TRUE(s);
  EXPECT_EQ(kZigzagToNatural[3], 16);
  EXPECT_EQ(kZigzagToNatural[62], 62);
}

std::vector<uint8_t> ScanOf(const std::vector<uint8_t>& file) {
  return JfifScan(file);
}

TEST_F(EncoderCore, FlatBlockIsDcZeroAndEob) {
  // One 8 x 8 grey block of level 128: DC category 0 ("00") then EOB ("1010"), padded with 0s.
  EncodeParams p = Colour(8, 8, 1, 1);
  p.InputType = INPUT_GREY;
  // A grey pixel has one sample, so the bit counts of the other two must be cleared from the
  // colour defaults.
  p.InputBits[1] = p.InputBits[2] = 0;
  std::vector<uint8_t> grey(64, 128);
  ASSERT_EQ(Encode(p, grey, 1), 0);
  // 00 and 1010 with two padding bits make 0010 1000, which is 0x28.
  EXPECT_EQ(ScanOf(out_.file), std::vector<uint8_t>{0x28});
}

TEST_F(EncoderCore, RunOfTwentyZerosUsesZrl) {
  EncodeParams p = Colour(8, 8, 1, 1);
  ASSERT_EQ(StartEncode(&p), 0);
  EncoderState* e = Encoder();
  // StartEncode has already produced the headers, so this offset marks where the hand-coded block
  // will begin in the file.
  const uint32_t before = OutputOffset(e);
  int16_t zz[64] = {};
  zz[21] = 1;  // 20 zeros, then +1: ZRL, then run 4 / size 1
  // The mask has a bit set for the non-zero coefficient at index 21. Indices 1 to 16 are covered
  // by the ZRL, and 17 to 20 form the remaining run of 4.
  ASSERT_EQ(EncodeBlockChecked(e, zz, uint64_t{1} << 21, 0), 0);
  // Bits go to the output buffer first and the buffer to the sink second; in the other order the
  // last bytes would be missing. The codes add up to 2 + 11 + 6 + 1 + 4 = 24 bits, exactly three
  // bytes.
  ASSERT_EQ(FlushBits(e, 0), 0);
  ASSERT_EQ(OutputFlush(e), 0);
  // 00 | 11111111001 (ZRL) | 111011 (4/1) | 1 | 1010 (EOB)
  EXPECT_EQ(std::vector<uint8_t>(out_.file.begin() + before, out_.file.end()),
            (std::vector<uint8_t>{0x3F, 0xCF, 0x7A}));
  EXPECT_EQ(AbortEncode(), 0);
  FreeEncodeTables();
}

// The scan of a width x height picture, and of the same picture widened/heightened to whole
// MCUs by repeating its last column and row: the edge MCUs are padded by repetition, so the two
// scans are equal.
TEST_F(EncoderCore, EdgeMcusRepeatTheLastColumnAndRow) {
  // The padded size is the picture rounded up to whole MCUs. For 33 x 9 at 2 x 2 sampling the MCU
  // is 16 x 16, which gives 48 x 16.
  struct Case {
    int width, height, paddedWidth, paddedHeight;
    int16_t h, v;
  } cases[] = {
      {17, 8, 32, 8, 2, 1}, {16, 13, 16, 16, 2, 2}, {9, 3, 16, 8, 1, 1}, {33, 9, 48, 16, 2, 2}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> small = Picture(c.width, c.height);
    std::vector<uint8_t> padded(static_cast<size_t>(c.paddedWidth) * c.paddedHeight * 3);
    for (int y = 0; y < c.paddedHeight; ++y) {
      for (int x = 0; x < c.paddedWidth; ++x) {
        // Clamping the source position repeats the edge: in a 17-wide picture, columns 17 to 31
        // all read column 16.
        const int sx = std::min(x, c.width - 1), sy = std::min(y, c.height - 1);
        std::memcpy(&padded[(static_cast<size_t>(y) * c.paddedWidth + x) * 3],
                    &small[(static_cast<size_t>(sy) * c.width + sx) * 3], 3);
      }
    }
    out_.file.clear();
    ASSERT_EQ(
        Encode(Colour(static_cast<uint16_t>(c.width), static_cast<uint16_t>(c.height), c.h, c.v),
               small, 3),
        0);
    // Only scans are compared, since the frame headers carry different picture sizes.
    const std::vector<uint8_t> a = ScanOf(out_.file);
    out_.file.clear();
    ASSERT_EQ(Encode(Colour(static_cast<uint16_t>(c.paddedWidth),
                            static_cast<uint16_t>(c.paddedHeight), c.h, c.v),
                     padded, 3),
              0);
    EXPECT_EQ(a, ScanOf(out_.file)) << c.width << "x" << c.height;
  }
}

// At 2 x 2 sampling, 70 x 45 is 5 MCUs across and 3 down. A budget of one MCU therefore takes 15
// bands, and two MCUs across take 3 bands for each of 3 rows, 9 in all.
TEST_F(EncoderCore, BandsAndBufferSizesDoNotChangeTheFile) {
  const int width = 70, height = 45;
  const std::vector<uint8_t> pixels = Picture(width, height);
  int bands = 0;
  ASSERT_EQ(Encode(Colour(width, height, 2, 2), pixels, 3, &bands), 0);
  EXPECT_EQ(bands, 1);
  const std::vector<uint8_t> whole = out_.file;
  struct Case {
    int32_t budget;
    size_t buffer;
    int bands;
  } cases[] = {
      {width * 3 * 16 * 2, 4096, 2},  // two MCU rows per band
      {width * 3 * 16, 4096, 3},      // one MCU row per band
      {16 * 3 * 16 * 2, 4096, 9},     // two MCUs across, one MCU row
      {1 << 20, 37, 1},               // a tiny output buffer: the checked path throughout
      {16 * 3 * 16, 600, 15},
  };
  for (const Case& c : cases) {
    out_.file.clear();
    // Resizing may move the memory, which is harmless between encodes because the sink fetches the
    // address on each call.
    out_.buffer.assign(c.buffer, 0);
    EncodeParams p = Colour(width, height, 2, 2);
    p.MemoryBudget = c.budget;
    ASSERT_EQ(Encode(p, pixels, 3, &bands), 0);
    EXPECT_EQ(bands, c.bands) << c.budget;
    EXPECT_EQ(out_.file, whole) << c.budget << " " << c.buffer;
  }
}

// Twenty MCUs at an interval of 2 make ten runs with nine markers between them. The numbers go 0
// to 7 and then back to 0.
TEST_F(EncoderCore, RestartMarkersCycle) {
  EncodeParams p = Colour(16 * 20, 8, 2, 1);  // 20 MCUs
  p.RestartInterval = 2;
  ASSERT_EQ(Encode(p, Picture(320, 8), 3), 0);
  const size_t dri = FindSegment(out_.file, 0xDD);
  ASSERT_NE(dri, std::string::npos);
  // The interval follows the two marker bytes and the two length bytes.
  EXPECT_EQ(Be16(out_.file, dri + 4), 2);
  const std::vector<uint8_t> scan = ScanOf(out_.file);
  std::vector<int> markers;
  for (size_t i = 0; i + 1 < scan.size(); ++i) {
    // A stuffed 0xFF is followed by 0x00, so it is not taken for a marker.
    if (scan[i] == 0xFF && scan[i + 1] >= 0xD0 && scan[i + 1] <= 0xD7)
      markers.push_back(scan[i + 1] - 0xD0);
  }
  // A marker after every second MCU, but none after the last.
  ASSERT_EQ(markers.size(), 9u);
  for (size_t i = 0; i < markers.size(); ++i)
    EXPECT_EQ(markers[i], static_cast<int>(i % 8));
}

TEST_F(EncoderCore, TilesAreSeparateSegments) {
  SetCompressOptions(JTIF, 50, 0);
  EncodeParams p = Colour(40, 20, 1, 1);
  p.Container = CONTAINER_TIFF;
  p.TileWidth = 16;
  p.TileLength = 16;
  const std::vector<uint8_t> pixels = Picture(40, 20);
  ASSERT_EQ(Encode(p, pixels, 3), 0);
  const std::vector<uint8_t>& f = out_.file;
  // ceil(40 / 16) x ceil(20 / 16) tiles, back to back after the two arrays.
  const size_t tagsAt = 10 + 12 * 13;
  ASSERT_EQ(Le16(f, tagsAt), 324);
  EXPECT_EQ(Le32(f, tagsAt + 4), 6u);
  // The entry holds the position of the arrays: six 4-byte offsets, then six 4-byte counts. That
  // is why the counts start at o + 24 and the first tile at o + 48.
  const uint32_t o = Le32(f, tagsAt + 8);
  uint32_t expected = o + 8 * 6;
  for (int t = 0; t < 6; ++t) {
    EXPECT_EQ(Le32(f, o + 4 * t), expected) << t;
    const uint32_t count = Le32(f, o + 24 + 4 * t);
    EXPECT_GT(count, 0u);
    expected += count;
  }
  // The last tile ends exactly at the end of the file, so no bytes are left over after the tiles.
  EXPECT_EQ(expected, f.size());
}

}  // namespace
