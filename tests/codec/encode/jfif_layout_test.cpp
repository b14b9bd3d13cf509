// The JFIF marker stream byte for byte: prefix, COM mark, DQT, DHT, SOF0 and SOS contents for the
// three JFIF formats, colour and grey, and the stuffing of the coded data.
#include <gtest/gtest.h>

#include "codec/tables.h"
#include "tests/codec/encode/encode_fixtures.h"

using namespace encode_test;
using orva_test::Kind;

namespace {

class JfifLayout : public CodecTest {};

// Compresses a generated picture and returns the file's bytes. The same file name is used for each
// call, so the result is read back at once. EXPECT_EQ is used because the ASSERT macros cannot
// appear in a function that returns a value.
std::vector<uint8_t> CompressColour(int16_t format, int width = 40, int height = 24,
                                    uint8_t orientation = 2) {
  BitMap b{};
  MakeColourBitMap(&b, Kind::Conventional, width, height, Picture(width, height), orientation);
  EXPECT_EQ(CompressBitMap(&b, "out.jpg", format, 50, 0), SUCCESS);
  FreeBitMap(&b);
  return orva_test::ReadFile("out.jpg");
}

// The BitMap's rows are fed top row first whatever its Orientation, so that every viewer shows
// the picture upright: the mark is "V1.01".
TEST_F(JfifLayout, PrefixAndTopDownMark) {
  const std::vector<uint8_t> f = CompressColour(JFIF);
  // SOI, then an APP0 segment of length 16 with version 1.0 and zero densities and thumbnail size,
  // then the start of COM. Its length 0x1F is 31: 2 for the length itself, 28 characters and the
  // closing zero, which puts the next marker at byte 53.
  const std::vector<uint8_t> prefix = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',
                                       'I',  'F',  0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                                       0x00, 0x00, 0x00, 0x00, 0xFF, 0xFE, 0x00, 0x1F};
  // Stops the test before the fixed offsets below could read past a short file.
  ASSERT_GT(f.size(), 60u);
  EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 24), prefix);
  EXPECT_EQ(std::string(f.begin() + 24, f.begin() + 52), "ORVA Technologies Inc. V1.01");
  EXPECT_EQ(f[51], '1');
  EXPECT_EQ(f[52], 0);
  EXPECT_EQ(f[53], 0xFF);
  EXPECT_EQ(f[54], 0xDB);
  EXPECT_EQ(f[f.size() - 2], 0xFF);
  EXPECT_EQ(f[f.size() - 1], 0xD9);
}

TEST_F(JfifLayout, ColourTablesAndSegmentOrder) {
  const std::vector<uint8_t> f = CompressColour(JFIF);
  const size_t dqt = FindSegment(f, 0xDB), dht = FindSegment(f, 0xC4);
  const size_t sof = FindSegment(f, 0xC0), sos = FindSegment(f, 0xDA);
  EXPECT_EQ(dqt, 53u);
  // The length counts itself and two tables of 65 bytes, an identifier and 64 divisors. The second
  // identifier is therefore at 4 + 65 = 69.
  EXPECT_EQ(Be16(f, dqt + 2), 2 + 65 * 2);
  EXPECT_EQ(FindSegment(f, 0xDD), std::string::npos);  // no restart interval
  ASSERT_LT(dht, sof);
  ASSERT_LT(sof, sos);
  // Two tables each, scaled at Q = 50: the Annex K tables in zigzag order.
  EXPECT_EQ(f[dqt + 4], 0);
  EXPECT_EQ(f[dqt + 69], 1);
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(f[dqt + 5 + k], std::max<int>(2, kLuminanceQuant[kZigzagToNatural[k]]));
    EXPECT_EQ(f[dqt + 70 + k], std::max<int>(2, kChrominanceQuant[kZigzagToNatural[k]]));
  }
  // Four tables in one segment, each with an identifier byte, 16 counts and its values. A DC table
  // takes 29 bytes and an AC table 179, so the identifiers fall at 4, 33, 62 and 241; the high
  // digit is 1 for AC.
  EXPECT_EQ(Be16(f, dht + 2), 2 + 17 * 4 + 12 + 12 + 162 + 162);
  EXPECT_EQ(f[dht + 4], 0x00);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + dht + 5, f.begin() + dht + 5 + 28),
            std::vector<uint8_t>(kDcLuminance, kDcLuminance + 28));
  EXPECT_EQ(f[dht + 33], 0x01);
  EXPECT_EQ(f[dht + 62], 0x10);
  EXPECT_EQ(f[dht + 62 + 179], 0x11);
  // Height comes before width. Each component then has its number, sampling and quantisation
  // table, with both chrominance components sharing table 1.
  const std::vector<uint8_t> sofBytes(f.begin() + sof, f.begin() + sof + 19);
  EXPECT_EQ(sofBytes, (std::vector<uint8_t>{0xFF, 0xC0, 0, 17, 8, 0, 24, 0, 40, 3, 1, 0x11, 0, 2,
                                            0x11, 1, 3, 0x11, 1}));
  // The table byte holds the DC number in its high digit and the AC number in its low one. The
  // closing 0, 63, 0 is one pass over the full block, as baseline coding requires.
  const std::vector<uint8_t> sosBytes(f.begin() + sos, f.begin() + sos + 14);
  EXPECT_EQ(sosBytes,
            (std::vector<uint8_t>{0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
}

// The sampling byte has the horizontal factor in its high digit and the vertical in its low one,
// so 0x21 halves chrominance across only. The 33 x 17 size is a whole number of MCUs in none of
// the three formats.
TEST_F(JfifLayout, LuminanceSamplingPerFormat) {
  struct Case {
    int16_t format;
    uint8_t sampling;
  } cases[] = {{JFIF, 0x11}, {ORVA1JFIF, 0x22}, {ORVA2JFIF, 0x21}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> f = CompressColour(c.format, 33, 17);
    const size_t sof = FindSegment(f, 0xC0);
    ASSERT_NE(sof, std::string::npos);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + sof + 10, f.begin() + sof + 19),
              (std::vector<uint8_t>{1, c.sampling, 0, 2, 0x11, 1, 3, 0x11, 1}))
        << c.format;
  }
}

TEST_F(JfifLayout, GreyImageHasOneOfEachTable) {
  // The three formats differ only in chrominance sampling, so a grey picture must give the same
  // single component with sampling 0x11 in each.
  for (int16_t format : {JFIF, ORVA1JFIF, ORVA2JFIF}) {
    BitMap b{};
    MakeGreyBitMap(&b, Kind::Ems, 30, 20, GreyPicture(30, 20));
    ASSERT_EQ(CompressBitMap(&b, "grey.jpg", format, 40, 1), SUCCESS);
    FreeBitMap(&b);
    const std::vector<uint8_t> f = orva_test::ReadFile("grey.jpg");
    const size_t dqt = FindSegment(f, 0xDB), dht = FindSegment(f, 0xC4);
    const size_t sof = FindSegment(f, 0xC0), sos = FindSegment(f, 0xDA);
    // One table leaves 2 + 65 = 67 bytes here, and one component makes the frame header 8 + 3 =
    // 11.
    EXPECT_EQ(Be16(f, dqt + 2), 67);
    EXPECT_EQ(Be16(f, dht + 2), 2 + 17 * 2 + 12 + 162);
    EXPECT_EQ(Be16(f, sof + 2), 11);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + sof + 9, f.begin() + sof + 13),
              (std::vector<uint8_t>{1, 1, 0x11, 0}));
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + sos + 2, f.begin() + sos + 10),
              (std::vector<uint8_t>{0, 8, 1, 1, 0x00, 0, 0x3F, 0}));
  }
}

TEST_F(JfifLayout, CodedDataIsStuffed) {
  // Noise at a fine quantisation gives long AC codes, and with them many 0xFF code bytes.
  const int width = 64, height = 48;
  std::vector<uint8_t> noise(static_cast<size_t>(width) * height * 3);
  uint32_t seed = 7;
  for (uint8_t& v : noise) {
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(seed >> 24);
  }
  BitMap b{};
  MakeColourBitMap(&b, Kind::Conventional, width, height, noise);
  // A low quality number means small divisors here: 99 x 3 / 50 gives 5, so much of the noise
  // survives as large coefficients.
  ASSERT_EQ(CompressBitMap(&b, "noise.jpg", JFIF, 3, 0), SUCCESS);
  FreeBitMap(&b);
  const std::vector<uint8_t> scan = JfifScan(orva_test::ReadFile("noise.jpg"));
  ASSERT_FALSE(scan.empty());
  size_t ffs = 0;
  for (uint8_t byte : scan)
    ffs += byte == 0xFF;
  // Without this count the stuffing check could pass on a scan that has hardly any 0xFF bytes to
  // test.
  EXPECT_GT(ffs, 10u);
  // A decoder would take an unstuffed 0xFF in the coded data for the start of a marker.
  EXPECT_TRUE(EveryFfStuffed(scan));
}

}  // namespace
