// Damaged compressed files for the decoder: a valid JFIF stream, ORVA file and JTIF file written
// by the compressor, cut at every length and with the marker segments that have broken
// well-known JPEG decoders altered (DHT counts adding up to more than a table holds, duplicate
// and unknown component selectors, sampling factors of 0 or that do not divide the largest,
// markers inside the entropy-coded data). Every decode must end with a status and leave nothing
// allocated (the test main checks far blocks, handles, EMS, XMS and temporary files).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec/compress.h"
#include "codec/decompress.h"
#include "codec/identify.h"
#include "core/status.h"
#include "tests/robustness/robustness.h"
#include "tests/support/test_support.h"

namespace {

using robustness::Bytes;

// A 24 × 16 colour picture (two MCUs across at 2 × 2 sampling, odd colours) compressed to
// `format` (0 ORVA, 1 JFIF, 2 JTIF).
Bytes Compressed(int16_t format) {
  BitMap bitMap{};
  orva_test::MakeBitMap(&bitMap, orva_test::Kind::Conventional, 24, 16, 24);
  std::vector<uint8_t> row(bitMap.BytesPerLine);
  for (int16_t y = 0; y < 16; ++y) {
    for (int x = 0; x < 24; ++x) {
      row[3 * x] = static_cast<uint8_t>(x * 10);
      row[3 * x + 1] = static_cast<uint8_t>(y * 15);
      row[3 * x + 2] = static_cast<uint8_t>((x ^ y) * 9);
    }
    PutBitMapRow(&bitMap, row.data(), y, bitMap.BytesPerLine);
  }
  const int16_t status = CompressBitMap(&bitMap, "source.jpg", format, 50, 0);
  FreeBitMap(&bitMap);
  EXPECT_EQ(status, SUCCESS);
  return orva_test::ReadFile("source.jpg");
}

// Offset of the first marker FF `code` (the FF byte), or npos.
size_t FindMarker(const Bytes& b, uint8_t code, size_t from = 0) {
  for (size_t i = from; i + 1 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == code) return i;
  }
  return std::string::npos;
}

int16_t Decode(const std::string& name, const Bytes& bytes) {
  orva_test::WriteFile(name, bytes);
  BitMap bitMap{};
  const int16_t status = DecompressToBitMap(name.c_str(), &bitMap, DECOMPRESS_TYPE_PALETTE);
  if (status == SUCCESS) {
    FreeBitMap(&bitMap);
  } else {
    EXPECT_FALSE(BitMapHasStorage(&bitMap)) << name << ": storage kept after " << status;
  }
  EXPECT_EQ(DosOpenHandleCount(), 0u) << name;
  return status;
}

bool OneOf(int16_t status, const std::vector<int16_t>& allowed) {
  return std::find(allowed.begin(), allowed.end(), status) != allowed.end();
}

TEST(MalformedJpeg, EveryPrefixOfEachContainer) {
  for (int16_t format : {int16_t{0}, int16_t{1}, int16_t{2}}) {
    const Bytes file = Compressed(format);
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(Decode("whole.jpg", file), SUCCESS) << "format " << format;
    for (size_t length = 0; length < file.size(); ++length) {
      Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
      const int16_t status = Decode("prefix.jpg", prefix);
      // A stream cut inside its coded data may still deliver the rows decoded so far.
      EXPECT_TRUE(status < 0 || status == SUCCESS) << "format " << format << ", " << length;
    }
  }
}

TEST(MalformedJpeg, MarkerSegments) {
  const Bytes jfif = Compressed(1);
  const size_t sof = FindMarker(jfif, 0xC0);
  const size_t dht = FindMarker(jfif, 0xC4);
  const size_t sos = FindMarker(jfif, 0xDA);
  ASSERT_NE(sof, std::string::npos);
  ASSERT_NE(dht, std::string::npos);
  ASSERT_NE(sos, std::string::npos);
  const size_t components = sof + 10;  // FF C0, length, precision, height, width, count

  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<int16_t> allowed;
  };
  std::vector<Case> cases;

  // DHT: the 16 counts of the first table add up to 16 × 255 symbols, far more than the segment
  // or any table holds; and a table class/number byte of 0x22.
  Bytes counts = jfif;
  std::fill(counts.begin() + static_cast<std::ptrdiff_t>(dht + 5),
            counts.begin() + static_cast<std::ptrdiff_t>(dht + 21), 0xFF);
  cases.push_back({"dht_counts_4080", counts, {ERR_FORMAT, ERR_DC_TABLE, ERR_AC_TABLE}});
  Bytes bigCount = jfif;
  bigCount[dht + 5 + 15] = 200;  // 200 codes of 16 bits on top of the table's own
  cases.push_back({"dht_counts_over_256",
                   bigCount,
                   {ERR_FORMAT, ERR_DC_TABLE, ERR_AC_TABLE, ERR_SEGMENT_LENGTH}});
  Bytes tableClass = jfif;
  tableClass[dht + 4] = 0x22;
  cases.push_back({"dht_class_0x22", tableClass, {ERR_FORMAT}});
  Bytes dhtLength = jfif;
  dhtLength[dht + 2] = 0xFF;
  dhtLength[dht + 3] = 0xFF;
  cases.push_back({"dht_length_65535", dhtLength, {ERR_FORMAT}});

  // SOF0: duplicate component identifiers, sampling factors of 0, 3 × 1 against 2 × 2, 15 × 15,
  // quantisation table numbers past the four slots, component counts 0, 2 and 4, size 0.
  Bytes duplicate = jfif;
  duplicate[components + 3] = duplicate[components];
  duplicate[components + 6] = duplicate[components];
  cases.push_back({"sof_duplicate_ids", duplicate, {SUCCESS, ERR_FORMAT}});
  for (uint8_t sampling : {uint8_t(0x00), uint8_t(0x10), uint8_t(0x01), uint8_t(0x31),
                           uint8_t(0x13), uint8_t(0xFF), uint8_t(0x44)}) {
    Bytes factors = jfif;
    factors[components + 1] = sampling;
    cases.push_back({"sof_sampling_luma", factors, {SUCCESS, ERR_SAMPLING, ERR_FORMAT}});
    Bytes chroma = jfif;
    chroma[components + 4] = sampling;
    cases.push_back({"sof_sampling_chroma", chroma, {SUCCESS, ERR_SAMPLING, ERR_FORMAT}});
  }
  Bytes quant = jfif;
  quant[components + 2] = 7;
  quant[components + 5] = 0xFF;
  cases.push_back({"sof_quant_table_7", quant, {SUCCESS, ERR_FORMAT, ERR_QUANT_TABLE}});
  for (uint8_t count : {uint8_t(0), uint8_t(2), uint8_t(4), uint8_t(255)}) {
    Bytes frame = jfif;
    frame[sof + 9] = count;
    cases.push_back({"sof_component_count", frame, {ERR_FORMAT}});
  }
  Bytes empty = jfif;
  std::fill(empty.begin() + static_cast<std::ptrdiff_t>(sof + 5),
            empty.begin() + static_cast<std::ptrdiff_t>(sof + 9), 0);
  cases.push_back({"sof_size_0", empty, {ERR_FORMAT, ERR_EMPTY_IMAGE, ERR_RANGE, ERR_NO_MEMORY}});
  Bytes huge = jfif;
  std::fill(huge.begin() + static_cast<std::ptrdiff_t>(sof + 5),
            huge.begin() + static_cast<std::ptrdiff_t>(sof + 9), 0xFF);
  cases.push_back({"sof_size_65535",
                   huge,
                   {ERR_FORMAT, ERR_NO_MEMORY, ERR_BAND_MEMORY, ERR_RANGE, ERR_TRUNCATED, ERR_WRITE,
                    ERR_MEMORY_BUDGET, SUCCESS}});

  // SOS: unknown component selectors and table numbers, a component count that differs from
  // the frame's, a length shorter than its components.
  Bytes selectors = jfif;
  selectors[sos + 5] = 0x77;
  selectors[sos + 7] = 0x77;
  cases.push_back({"sos_unknown_selectors", selectors, {SUCCESS, ERR_FORMAT}});
  Bytes tables = jfif;
  tables[sos + 6] = 0xEE;
  tables[sos + 8] = 0x3F;
  cases.push_back(
      {"sos_table_numbers_past_slots", tables, {SUCCESS, ERR_FORMAT, ERR_DC_TABLE, ERR_AC_TABLE}});
  Bytes scanCount = jfif;
  scanCount[sos + 4] = 2;
  cases.push_back({"sos_component_count_2", scanCount, {ERR_FORMAT, ERR_SEGMENT_LENGTH}});
  Bytes scanLength = jfif;
  scanLength[sos + 3] = 3;
  cases.push_back({"sos_length_3", scanLength, {ERR_FORMAT, ERR_SEGMENT_LENGTH}});

  // Entropy-coded data: a restart marker without DRI, a DHT marker, and the end of the image in
  // the middle of the data; a scan that ends without EOI.
  const size_t data = sos + 2 + ((jfif[sos + 2] << 8) | jfif[sos + 3]);
  const size_t middle = data + (jfif.size() - 2 - data) / 2;
  for (uint8_t code : {uint8_t(0xD0), uint8_t(0xC4), uint8_t(0xD9), uint8_t(0xD8)}) {
    Bytes marked = jfif;
    marked.insert(marked.begin() + static_cast<std::ptrdiff_t>(middle), {0xFF, code});
    cases.push_back({"marker_in_coded_data", marked, {SUCCESS, ERR_FORMAT, ERR_TRUNCATED}});
  }
  Bytes noEnd(jfif.begin(), jfif.end() - 2);
  cases.push_back({"no_eoi", noEnd, {SUCCESS, ERR_TRUNCATED}});
  Bytes garbage(jfif.begin(), jfif.begin() + static_cast<std::ptrdiff_t>(data));
  garbage.insert(garbage.end(), 4096, 0xFF);
  cases.push_back({"coded_data_all_ff", garbage, {SUCCESS, ERR_TRUNCATED, ERR_FORMAT}});

  for (const Case& c : cases) {
    const int16_t status = Decode(std::string(c.name) + ".jpg", c.bytes);
    EXPECT_TRUE(OneOf(status, c.allowed)) << c.name << ": status " << status;
  }
}

TEST(MalformedJpeg, IdentificationOfEveryPrefix) {
  for (int16_t format : {int16_t{0}, int16_t{1}, int16_t{2}}) {
    const Bytes file = Compressed(format);
    for (size_t length = 0; length <= std::min<size_t>(file.size(), 1100); ++length) {
      Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
      orva_test::WriteFile("identify.jpg", prefix);
      const int16_t result = IdentifyCompressedFile("identify.jpg");
      EXPECT_TRUE(result == ERR_UNRECOGNISED_FILE ||
                  (result >= IDENTIFIED_TGA && result <= IDENTIFIED_JTIF && result != 0))
          << length << ": " << result;
    }
  }
  EXPECT_EQ(IdentifyCompressedFile("absent.jpg"), ERR_UNRECOGNISED_FILE);
}

}  // namespace
