// The decoder core on streams held in memory: chunking of the input, the marker reader's
// refusals, the JTIF reader, the codec state, output windows and the end of the coded data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/codec_state.h"
#include "codec/compress.h"
#include "codec/decoder.h"
#include "codec/encoder.h"
#include "codec/tables.h"
#include "core/bitmap.h"
#include "core/status.h"
#include "platform/worker_pool.h"
#include "tests/codec/decode/decode_fixtures.h"

namespace {

// The input-refill routine over a byte vector, delivering at most `Chunk` bytes at a time.
struct MemorySource {
  std::vector<uint8_t> Bytes;
  size_t Position = 0;
  uint16_t Chunk = 65000;
  std::vector<uint8_t> Buffer = std::vector<uint8_t>(65536);
  int FailAfter = -1;  // refills that succeed before every later one fails (-1: none fails)
  int Refills = 0;
};

MemorySource* memory = nullptr;

int16_t MemoryRefill(int32_t seek, uint16_t requested, uint8_t** buffer, uint16_t* count) {
  if (memory->FailAfter >= 0 && memory->Refills++ >= memory->FailAfter) {
    *buffer = memory->Buffer.data();
    *count = 0;
    return ERR_READ;
  }
  if (seek != -1) {
    const int64_t p = static_cast<int64_t>(memory->Position) + seek;
    if (p < 0) return ERR_READ;
    memory->Position = static_cast<size_t>(p);
  }
  const size_t left =
      memory->Position < memory->Bytes.size() ? memory->Bytes.size() - memory->Position : 0;
  const size_t n = std::min<size_t>({requested, memory->Chunk, left});
  if (n > 0) std::memcpy(memory->Buffer.data(), memory->Bytes.data() + memory->Position, n);
  memory->Position += n;
  *buffer = memory->Buffer.data();
  *count = static_cast<uint16_t>(n);
  return 0;
}

// A file of the compressor's, as bytes.
std::vector<uint8_t> OwnFile(int16_t format, int width, int height, bool grey = false) {
  BitMap b{};
  orva_test::MakeBitMap(&b, orva_test::Kind::Conventional, static_cast<int16_t>(width),
                        static_cast<int16_t>(height), grey ? 8 : 24);
  b.BgrOrder = 1;
  if (grey) {
    b.Flags |= BITMAP_GREY;
    for (int i = 0; i < 256; ++i)
      b.Palette[3 * i] = b.Palette[3 * i + 1] = b.Palette[3 * i + 2] = static_cast<uint8_t>(i);
  }
  const decode_test::Image im = decode_test::MakePicture(width, height);
  std::vector<uint8_t> row(b.BytesPerLine);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (grey) {
        row[x] = im.At(x, y)[1];
      } else {
        for (int c = 0; c < 3; ++c)
          row[3 * x + c] = im.At(x, y)[2 - c];
      }
    }
    PutBitMapRow(&b, row.data(), static_cast<int16_t>(y), b.BytesPerLine);
  }
  EXPECT_EQ(CompressBitMap(&b, "own.cmp", format, 40, 0), SUCCESS);
  FreeBitMap(&b);
  return orva_test::ReadFile("own.cmp");
}

struct Decoded {
  int16_t Status = 0;
  uint16_t Width = 0, Height = 0;
  std::vector<std::vector<uint8_t>> Rows;  // by image row, window columns only
};

// Runs the core over `bytes` with a marker stream (1) or TIFF directory (2) container.
// How a run is driven: the refill that starts failing, the memory budget, and the bands read
// before the caller stops early (the rest of the image never asked for).
struct Drive {
  int FailAfter = -1;
  int32_t Budget = 200000;
  int StopAfterBands = -1;
};

Decoded DecodeBytes(const std::vector<uint8_t>& bytes, int16_t container, uint16_t chunk = 65000,
                    int16_t bytesPerPixel = 3, const uint16_t* window = nullptr,
                    const Drive& drive = Drive{}) {
  MemorySource source;
  source.Bytes = bytes;
  source.Chunk = chunk;
  source.FailAfter = drive.FailAfter;
  memory = &source;
  DecodeParams p;
  SetDecodeDefaults(&p);
  p.Container = container;
  p.ReadBuffer = MemoryRefill;
  p.MemoryBudget = drive.Budget;
  p.InputBits[0] = p.InputBits[1] = p.InputBits[2] = bytesPerPixel == 2 ? 5 : 8;
  p.AlphaBits = bytesPerPixel == 2 ? 1 : bytesPerPixel == 4 ? 8 : 0;
  if (bytesPerPixel == 1) {
    p.InputType = INPUT_GREY;
    p.InputBits[1] = p.InputBits[2] = 0;
  }
  if (window != nullptr) std::memcpy(p.OutputWindow, window, sizeof(p.OutputWindow));
  Decoded d;
  d.Status = StartDecode(&p);
  if (d.Status < 0) {
    FreeEncodeTables();
    return d;
  }
  d.Width = p.Width;
  d.Height = p.Height;
  d.Rows.assign(p.Height, {});
  std::vector<std::vector<uint8_t>> band(p.BandHeight,
                                         std::vector<uint8_t>(p.BandWidth * bytesPerPixel, 0xEE));
  std::vector<uint8_t*> pointers;
  for (auto& r : band)
    pointers.push_back(r.data());
  for (int bands = 0; bands != drive.StopAfterBands; ++bands) {
    DecodeBand rect{};
    const int32_t r = ReadDecodedBand(pointers.data(), &rect);
    if (static_cast<int16_t>(r) < 0) {
      d.Status = static_cast<int16_t>(r);
      break;
    }
    if (IsEmptyBand(rect)) break;
    for (uint32_t y = rect.FirstRow; y <= rect.LastRow; ++y) {
      const size_t bytesOfRow = (rect.LastColumn - rect.FirstColumn + 1u) * bytesPerPixel;
      d.Rows[y].assign(band[y - rect.FirstRow].begin(),
                       band[y - rect.FirstRow].begin() + static_cast<long>(bytesOfRow));
    }
  }
  if (drive.StopAfterBands < 0) {
    EXPECT_EQ(CodecBusy(), CODEC_IDLE);
  }
  AbortEncode();
  FreeEncodeTables();
  return d;
}

// Offset of the first marker FF `code` at or after `from`.
size_t FindMarker(const std::vector<uint8_t>& f, uint8_t code, size_t from = 2) {
  for (size_t i = from; i + 1 < f.size(); ++i) {
    if (f[i] == 0xFF && f[i + 1] == code) return i;
  }
  return std::string::npos;
}

size_t SegmentEnd(const std::vector<uint8_t>& f, size_t marker) {
  return marker + 2 + (f[marker + 2] << 8 | f[marker + 3]);
}

std::vector<uint8_t> WithoutSegment(std::vector<uint8_t> f, uint8_t code) {
  const size_t at = FindMarker(f, code);
  f.erase(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(SegmentEnd(f, at)));
  return f;
}

TEST(DecodeCore, ChunkSizesDoNotChangeTheResult) {
  struct Source {
    int16_t Format;
    int16_t Container;
    bool Grey;
  };
  for (Source s : {Source{1, 1, false}, Source{3, 1, false}, Source{5, 1, true},
                   Source{2, 2, false}, Source{6, 2, true}}) {
    const std::vector<uint8_t> file = OwnFile(s.Format, 41, 35, s.Grey);
    const Decoded whole = DecodeBytes(file, s.Container);
    ASSERT_EQ(whole.Status, 0) << s.Format;
    ASSERT_EQ(whole.Width, 41);
    ASSERT_EQ(whole.Height, 35);
    for (uint16_t chunk : {1, 2, 3, 7, 64, 333}) {
      const Decoded d = DecodeBytes(file, s.Container, chunk);
      ASSERT_EQ(d.Status, 0) << "format " << s.Format << " chunk " << chunk;
      EXPECT_EQ(d.Rows, whole.Rows) << "format " << s.Format << " chunk " << chunk;
    }
  }
}

TEST(DecodeCore, OutputWindowClipsTheSamePixels) {
  const std::vector<uint8_t> file = OwnFile(3, 45, 37);
  const Decoded whole = DecodeBytes(file, 1);
  ASSERT_EQ(whole.Status, 0);
  const uint16_t window[4] = {5, 3, 20, 60000};
  const Decoded part = DecodeBytes(file, 1, 65000, 3, window);
  ASSERT_EQ(part.Status, 0);
  for (int y = 0; y < 37; ++y) {
    if (y < 3) {
      EXPECT_TRUE(part.Rows[y].empty());
      continue;
    }
    ASSERT_EQ(part.Rows[y].size(), 16u * 3) << y;
    EXPECT_TRUE(std::equal(part.Rows[y].begin(), part.Rows[y].end(), whole.Rows[y].begin() + 15))
        << y;
  }
  const uint16_t outside[4] = {45, 0, 65535, 65535};
  EXPECT_EQ(DecodeBytes(file, 1, 65000, 3, outside).Status, ERR_WINDOW);
  const uint16_t below[4] = {0, 37, 65535, 65535};
  EXPECT_EQ(DecodeBytes(file, 1, 65000, 3, below).Status, ERR_WINDOW);
}

TEST(DecodeCore, OutputDepths) {
  const std::vector<uint8_t> file = OwnFile(1, 19, 11);
  const Decoded d24 = DecodeBytes(file, 1, 65000, 3);
  const Decoded d32 = DecodeBytes(file, 1, 65000, 4);
  const Decoded d16 = DecodeBytes(file, 1, 65000, 2);
  ASSERT_EQ(d32.Status, 0);
  ASSERT_EQ(d16.Status, 0);
  for (int y = 0; y < 11; ++y) {
    for (int x = 0; x < 19; ++x) {
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(d32.Rows[y][4 * x + c], d24.Rows[y][3 * x + c]);
      ASSERT_EQ(d32.Rows[y][4 * x + 3], 0);
      const int w = d16.Rows[y][2 * x] | d16.Rows[y][2 * x + 1] << 8;
      ASSERT_EQ(w & 0x8000, 0);
      ASSERT_EQ(w & 31, d24.Rows[y][3 * x] >> 3);
      ASSERT_EQ((w >> 10) & 31, d24.Rows[y][3 * x + 2] >> 3);
    }
  }
  // One byte per pixel only for a grey image.
  EXPECT_EQ(DecodeBytes(file, 1, 65000, 1).Status, ERR_INPUT_LAYOUT);
}

TEST(DecodeCore, CodecStateAndMissingRefill) {
  const std::vector<uint8_t> file = OwnFile(1, 16, 16);
  MemorySource source;
  source.Bytes = file;
  memory = &source;
  DecodeParams p;
  SetDecodeDefaults(&p);
  p.MemoryBudget = 100000;
  EXPECT_EQ(StartDecode(&p), ERR_NO_CALLBACK);
  p.ReadBuffer = MemoryRefill;
  ASSERT_EQ(StartDecode(&p), 0);
  EXPECT_EQ(CodecBusy(), CODEC_DECODING);
  DecodeParams again = p;
  EXPECT_EQ(StartDecode(&again), ERR_BUSY);
  EXPECT_EQ(AbortEncode(), 0);
  EXPECT_EQ(AbortEncode(), ERR_IDLE);
  DecodeBand band{};
  std::vector<uint8_t> row(16 * 3);
  uint8_t* rows[16];
  for (auto& r : rows)
    r = row.data();
  EXPECT_EQ(ReadDecodedBand(rows, &band), 0);
  EXPECT_TRUE(IsEmptyBand(band));  // nothing once the codec is idle
  FreeEncodeTables();
}

struct Mutation {
  const char* Name;
  std::vector<uint8_t> (*Apply)(std::vector<uint8_t>);
  int16_t Expected;
};

std::vector<uint8_t> SetByte(std::vector<uint8_t> f, uint8_t marker, size_t offset, uint8_t v) {
  f[FindMarker(f, marker) + offset] = v;
  return f;
}

const Mutation kMutations[] = {
    {"progressive_frame", [](auto f) { return SetByte(f, 0xC0, 1, 0xC2); }, ERR_FORMAT},
    {"extended_frame", [](auto f) { return SetByte(f, 0xC0, 1, 0xC1); }, ERR_FORMAT},
    {"arithmetic_frame", [](auto f) { return SetByte(f, 0xC0, 1, 0xC9); }, ERR_FORMAT},
    {"twelve_bit_frame", [](auto f) { return SetByte(f, 0xC0, 4, 12); }, ERR_FORMAT},
    {"four_components", [](auto f) { return SetByte(f, 0xC0, 9, 4); }, ERR_FORMAT},
    {"twelve_bit_dqt", [](auto f) { return SetByte(f, 0xDB, 4, 0x10); }, ERR_FORMAT},
    {"dqt_slot_5", [](auto f) { return SetByte(f, 0xDB, 4, 0x05); }, ERR_FORMAT},
    {"dqt_length_not_65n", [](auto f) { return SetByte(f, 0xDB, 3, 0x80); }, ERR_FORMAT},
    {"dht_class_2", [](auto f) { return SetByte(f, 0xC4, 4, 0x20); }, ERR_FORMAT},
    {"dht_length_too_long", [](auto f) { return SetByte(f, 0xC4, 2, 0x02); }, ERR_FORMAT},
    {"jfif_1_02", [](auto f) { return SetByte(f, 0xE0, 10, 2); }, ERR_FORMAT},
    {"jfif_2_01", [](auto f) { return SetByte(f, 0xE0, 9, 2); }, ERR_FORMAT},
    {"jfif_1_00", [](auto f) { return SetByte(f, 0xE0, 10, 0); }, 0},
    {"not_soi",
     [](auto f) {
       f[1] = 0xD9;
       return f;
     },
     ERR_FORMAT},
    {"sos_count_mismatch", [](auto f) { return SetByte(f, 0xDA, 4, 2); }, ERR_FORMAT},
    {"sos_ac_table_2", [](auto f) { return SetByte(f, 0xDA, 6, 0x02); }, ERR_FORMAT},
    {"sos_shorter_than_its_count", [](auto f) { return SetByte(f, 0xDA, 3, 5); },
     ERR_SEGMENT_LENGTH},
    {"unknown_marker", [](auto f) { return SetByte(f, 0xFE, 1, 0xC8); }, ERR_FORMAT},
    {"no_huffman_tables", [](auto f) { return WithoutSegment(f, 0xC4); }, ERR_DC_TABLE},
    {"no_quantisation_tables", [](auto f) { return WithoutSegment(f, 0xDB); }, ERR_QUANT_TABLE},
    {"no_frame", [](auto f) { return WithoutSegment(f, 0xC0); }, ERR_FORMAT},
    {"short_dri",
     [](auto f) {
       const size_t at = FindMarker(f, 0xC0);
       const uint8_t dri[] = {0xFF, 0xDD, 0x00, 0x03, 0x00};
       f.insert(f.begin() + static_cast<long>(at), dri, dri + 5);
       return f;
     },
     ERR_SEGMENT_LENGTH},
    {"header_cut",
     [](auto f) {
       f.resize(FindMarker(f, 0xC0) + 5);
       return f;
     },
     ERR_TRUNCATED},
    {"no_coded_data",
     [](auto f) {
       f.resize(SegmentEnd(f, FindMarker(f, 0xDA)));
       return f;
     },
     ERR_TRUNCATED},
};

class MarkerReader : public testing::TestWithParam<Mutation> {};

TEST_P(MarkerReader, RefusesWithTheStatus) {
  const std::vector<uint8_t> file = GetParam().Apply(OwnFile(1, 24, 16));
  EXPECT_EQ(DecodeBytes(file, 1).Status, GetParam().Expected);
  EXPECT_EQ(CodecBusy(), CODEC_IDLE);
}

INSTANTIATE_TEST_SUITE_P(Mutations, MarkerReader, testing::ValuesIn(kMutations),
                         [](const testing::TestParamInfo<Mutation>& i) { return i.param.Name; });

// The encoder core's output collected in memory.
std::vector<uint8_t>* encoded = nullptr;
uint8_t encodeBuffer[4096];
int16_t CollectOutput(uint8_t** buffer, int32_t /*position*/, uint16_t* length) {
  encoded->insert(encoded->end(), *buffer, *buffer + *length);
  *buffer = encodeBuffer;
  *length = sizeof(encodeBuffer);
  return 0;
}

// The picture of MakePicture as blue, green, red rows.
std::vector<uint8_t> BgrPicture(int width, int height) {
  const decode_test::Image im = decode_test::MakePicture(width, height);
  std::vector<uint8_t> bgr(im.Rgb.size());
  for (size_t i = 0; i < bgr.size(); i += 3) {
    bgr[i] = im.Rgb[i + 2];
    bgr[i + 1] = im.Rgb[i + 1];
    bgr[i + 2] = im.Rgb[i];
  }
  return bgr;
}

// A JFIF stream of `bgr` (1 x 1 sampling) made by the encoder core: with restart markers every
// `interval` MCUs, and with every component on the luminance tables when `oneTableSet`.
std::vector<uint8_t> EncodeInMemory(const std::vector<uint8_t>& bgr, int width, int height,
                                    uint16_t interval, bool oneTableSet) {
  std::vector<uint8_t> f;
  encoded = &f;
  EncodeParams e;
  SetEncodeDefaults(&e);
  e.Width = static_cast<uint16_t>(width);
  e.Height = static_cast<uint16_t>(height);
  e.HSampling[0] = 1;
  e.EncodeQuality = 40;
  e.RestartInterval = interval;
  e.WriteBuffer = CollectOutput;
  e.MemoryBudget = 1000000;
  for (int c = 0; c < 3 && oneTableSet; ++c) {
    e.QuantTables[c] = kLuminanceQuant;
    e.DcTables[c] = kDcLuminance;
    e.AcTables[c] = kAcLuminance;
  }
  EXPECT_EQ(StartEncode(&e), 0);
  DecodeBand band{0, 0, static_cast<uint16_t>(width - 1), static_cast<uint16_t>(height - 1)};
  std::vector<uint8_t*> rows;
  for (int y = 0; y < height; ++y)
    rows.push_back(const_cast<uint8_t*>(&bgr[static_cast<size_t>(y) * width * 3]));
  EXPECT_EQ(EncodeBand(rows.data(), &band), 0);
  EXPECT_TRUE(IsEmptyBand(band));
  FreeEncodeTables();
  encoded = nullptr;
  return f;
}

TEST(MarkerReaderTables, OneTableServesEveryComponent) {
  // A colour stream whose three components all use the luminance tables: one DQT table and one
  // DC/AC pair, every selector 0 (the copies into slot 1 keep the chroma selectors working).
  const int width = 16, height = 16;
  const std::vector<uint8_t> bgr = BgrPicture(width, height);
  const std::vector<uint8_t> f = EncodeInMemory(bgr, width, height, 0, true);
  const size_t dqt = FindMarker(f, 0xDB);
  ASSERT_NE(dqt, std::string::npos);
  EXPECT_EQ(SegmentEnd(f, dqt) - dqt, 2u + 2 + 65);  // one table
  const Decoded d = DecodeBytes(f, 1);
  ASSERT_EQ(d.Status, 0);
  double sum = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width * 3; ++x)
      sum += std::abs(d.Rows[y][x] - bgr[static_cast<size_t>(y) * width * 3 + x]);
  }
  EXPECT_LT(sum / (width * height * 3), 6.0);
}

TEST(DecodeCore, AMarkerInsideTheDataEndsIt) {
  std::vector<uint8_t> f = OwnFile(1, 64, 64);
  const size_t data = SegmentEnd(f, FindMarker(f, 0xDA));
  const size_t middle = data + (f.size() - data) / 3;
  f[middle] = 0xFF;
  f[middle + 1] = 0xD9;
  const Decoded d = DecodeBytes(f, 1);
  ASSERT_EQ(d.Status, 0);
  // The first MCU row was decoded; the last rows lie after the marker: left as 0.
  EXPECT_NE(std::count(d.Rows[0].begin(), d.Rows[0].end(), 0), static_cast<long>(d.Rows[0].size()));
  EXPECT_EQ(std::count(d.Rows[63].begin(), d.Rows[63].end(), 0),
            static_cast<long>(d.Rows[63].size()));
}

// Without a restart interval a marker inside the coded data ends the MCU row; decoding goes on
// after it. A stream with a restart marker after every MCU row, its DRI segment taken out,
// decodes to the same rows as with it; before, the first marker ended the whole image.
TEST(DecodeCore, AMarkerWithoutRestartIntervalEndsTheMcuRow) {
  const int width = 64, height = 40;
  const std::vector<uint8_t> withDri =
      EncodeInMemory(BgrPicture(width, height), width, height, width / 8, false);
  const size_t dri = FindMarker(withDri, 0xDD);
  ASSERT_NE(dri, std::string::npos);
  std::vector<uint8_t> withoutDri = withDri;
  withoutDri.erase(withoutDri.begin() + static_cast<long>(dri),
                   withoutDri.begin() + static_cast<long>(dri) + 6);
  const Decoded expected = DecodeBytes(withDri, 1);
  ASSERT_EQ(expected.Status, 0);
  for (uint16_t chunk : {65000, 97}) {
    const Decoded d = DecodeBytes(withoutDri, 1, chunk);
    ASSERT_EQ(d.Status, 0);
    EXPECT_TRUE(d.Rows == expected.Rows) << "chunks of " << chunk;
  }
  // Markers every 3 MCUs (8 MCUs a row): the first marker ends MCU row 0 after its third MCU;
  // the rest of that row is left 0.
  std::vector<uint8_t> inRow = EncodeInMemory(BgrPicture(width, height), width, height, 3, false);
  const size_t at = FindMarker(inRow, 0xDD);
  inRow.erase(inRow.begin() + static_cast<long>(at), inRow.begin() + static_cast<long>(at) + 6);
  const Decoded d = DecodeBytes(inRow, 1);
  ASSERT_EQ(d.Status, 0);
  for (int y = 0; y < 8; ++y) {
    EXPECT_TRUE(
        std::equal(d.Rows[y].begin(), d.Rows[y].begin() + 3 * 8 * 3, expected.Rows[y].begin()));
    EXPECT_EQ(std::count(d.Rows[y].begin() + 3 * 8 * 3, d.Rows[y].end(), 0), (width - 24) * 3);
  }
}

TEST(DecodeCore, TruncatedCodedDataIsReported) {
  const std::vector<uint8_t> f = OwnFile(3, 48, 48);
  const size_t data = SegmentEnd(f, FindMarker(f, 0xDA));
  for (size_t cut = data + 1; cut + 4 < f.size(); cut += 7) {
    std::vector<uint8_t> t(f.begin(), f.begin() + static_cast<long>(cut));
    EXPECT_EQ(DecodeBytes(t, 1).Status, ERR_TRUNCATED) << cut;
  }
}

TEST(DecodeCore, CorruptCodesAreRefused) {
  std::vector<uint8_t> f = OwnFile(1, 64, 64);
  const size_t data = SegmentEnd(f, FindMarker(f, 0xDA));
  // A run of FF 00 (data FF bytes) decodes as 1 bits: no Huffman code of these tables is all
  // ones, so the data cannot be decoded.
  for (size_t i = data + 10; i + 1 < data + 40; i += 2) {
    f[i] = 0xFF;
    f[i + 1] = 0x00;
  }
  EXPECT_EQ(DecodeBytes(f, 1).Status, ERR_FORMAT);
}

// Worker threads, and the decoding ahead that three threads or more add: a refill that fails
// part-way, a caller that stops after a few bands, and a small budget (many bands, each read in
// many chunks) give the rows and statuses of the serial decoder.
TEST(DecodeCore, ThreadsMeetReadFailuresAndEarlyStopsAsTheSerialDecoderDoes) {
  const std::vector<uint8_t> f = OwnFile(1, 160, 120);
  struct Case {
    int FailAfter;
    int StopAfterBands;
  };
  const Case cases[] = {{-1, -1}, {4, -1}, {7, -1}, {10, -1}, {14, -1}, {-1, 1}, {-1, 3}};
  for (const Case& c : cases) {
    Drive drive;
    drive.FailAfter = c.FailAfter;
    drive.StopAfterBands = c.StopAfterBands;
    drive.Budget = 4000;
    ResetWorkers(1);
    const Decoded serial = DecodeBytes(f, 1, 200, 3, nullptr, drive);
    for (uint16_t threads : {2, 3, 4}) {
      ResetWorkers(threads);
      const Decoded threaded = DecodeBytes(f, 1, 200, 3, nullptr, drive);
      EXPECT_EQ(threaded.Status, serial.Status) << c.FailAfter << " " << threads;
      EXPECT_TRUE(threaded.Rows == serial.Rows) << c.FailAfter << " " << threads;
    }
  }
  ResetWorkers(0);
  EXPECT_EQ(DecodeBytes(f, 1).Status, 0);  // nothing is left running after an early stop
}

// The JTIF directory: entries in the writer's order and the three YCbCr tags.
size_t EntryOffset(const std::vector<uint8_t>& f, uint16_t tag) {
  const int count = f[8] | f[9] << 8;
  for (int i = 0; i < count; ++i) {
    const size_t at = 10 + 12 * static_cast<size_t>(i);
    if ((f[at] | f[at + 1] << 8) == tag) return at;
  }
  return std::string::npos;
}

TEST(JtifReader, RefusesWhatTheWriterNeverWrites) {
  const std::vector<uint8_t> good = OwnFile(2, 24, 16);
  ASSERT_EQ(DecodeBytes(good, 2).Status, 0);
  struct Change {
    uint16_t Tag;
    size_t Offset;  // within the entry
    uint8_t Value;
    int16_t Expected;
  };
  const Change changes[] = {
      {259, 8, 7, ERR_FORMAT},        // Compression 7
      {254, 8, 1, ERR_FORMAT},        // NewSubfileType 1
      {262, 8, 3, ERR_FORMAT},        // palette colour
      {262, 8, 2, ERR_FORMAT},        // RGB: no converter
      {277, 8, 4, ERR_FORMAT},        // four samples
      {256, 2, 3, ERR_FORMAT},        // ImageWidth as SHORT
      {528, 8, 1, ERR_FORMAT},        // tag 528 value 1
      {530, 8, 3, ERR_FORMAT},        // subsampling 3
      {530, 0, 0x11, ERR_FORMAT},     // YCbCrCoefficients in place of the subsampling
      {324, 8, 0xF0, ERR_TRUNCATED},  // tile offsets array past the end of the file
  };
  for (const Change& c : changes) {
    std::vector<uint8_t> f = good;
    const size_t at = EntryOffset(f, c.Tag);
    ASSERT_NE(at, std::string::npos) << c.Tag;
    f[at + c.Offset] = c.Value;
    if (c.Tag == 324) f[at + 9] = 0xFF;
    EXPECT_EQ(DecodeBytes(f, 2).Status, c.Expected) << "tag " << c.Tag;
  }
  std::vector<uint8_t> f = good;
  f[2] = 0x2B;  // BigTIFF
  EXPECT_EQ(DecodeBytes(f, 2).Status, ERR_FORMAT);
  f = good;
  f[8] = 19;  // too few entries
  EXPECT_EQ(DecodeBytes(f, 2).Status, ERR_FORMAT);
  f = good;
  const size_t ref = EntryOffset(f, 532);
  const uint32_t refAt = f[ref + 8] | f[ref + 9] << 8;
  f[refAt + 4] = 254;  // ReferenceBlackWhite 0 254 ...
  EXPECT_EQ(DecodeBytes(f, 2).Status, ERR_FORMAT);
}

}  // namespace
