// Compress options: the Qfactor mapping of the ORVA format, the presets, the refusals, the
// palette answer, and the sampling choice.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "codec/quality.h"
#include "core/status.h"

namespace {

// Passes a format, Qfactor and palette request to SetCompressOptions and reads the outcome through
// GetCompressSettings. These settings are shared state, and ChooseSampling depends on them, so the
// options must be set before it runs. It also needs a parameter block already filled by
// SetEncodeDefaults.
struct Expected {
  int16_t format;
  int16_t qfactor;
  int16_t quality;
  int16_t field;
  int16_t want1x1;
  int16_t want2x2;
};

// For ORVA, 0 to 100 gives the Qfactor plus 6. Quality below 14 asks for 1 x 1, so 7 does and 8
// does not; 55 to 100 asks for 2 x 2, so 94 does and 95 does not. Above 100 the Qfactor is halved,
// rounding down, with field coding and no sampling wish. Negative presets set their own flags: -1
// and -2 both give 5, but only -1 asks for 1 x 1.
TEST(Qfactor, OrvaMappingAndPresets) {
  const Expected cases[] = {
      {ORVA, 7, 13, 0, 1, 0},    {ORVA, 8, 14, 0, 0, 0},    {ORVA, 48, 54, 0, 0, 0},
      {ORVA, 49, 55, 0, 0, 1},   {ORVA, 94, 100, 0, 0, 1},  {ORVA, 95, 101, 0, 0, 0},
      {ORVA, 100, 106, 0, 0, 0}, {ORVA, 101, 50, 1, 0, 0},  {ORVA, 255, 127, 1, 0, 0},
      {ORVA, 0, 6, 0, 1, 0},     {ORVA, -1, 5, 0, 1, 0},    {ORVA, -2, 5, 0, 0, 0},
      {ORVA, -3, 15, 0, 0, 0},   {ORVA, -4, 30, 0, 0, 0},   {ORVA, -5, 51, 0, 0, 1},
      {ORVA, -6, 110, 0, 0, 1},  {ORVA, -7, 55, 1, 0, 0},   {ORVA, -8, 93, 1, 0, 0},
      {ORVA, -9, 93, 1, 0, 0},   {JTIF, 200, 200, 0, 0, 0}, {JFIF, 50, 50, 0, 0, 0},
      {ORVA2JTF, 1, 1, 0, 0, 0},
  };
  for (const Expected& c : cases) {
    ASSERT_EQ(SetCompressOptions(c.format, c.qfactor, 0), SUCCESS) << c.qfactor;
    const CompressSettings* s = GetCompressSettings();
    EXPECT_EQ(s->Quality, c.quality) << c.format << " " << c.qfactor;
    EXPECT_EQ(s->FieldMode, c.field) << c.qfactor;
    EXPECT_EQ(s->Want1x1, c.want1x1) << c.qfactor;
    EXPECT_EQ(s->Want2x2, c.want2x2) << c.qfactor;
  }
}

// For ORVA, -10 and 256 lie one step outside the accepted range; -1 is a valid preset there but is
// refused for JFIF.
TEST(Qfactor, Refusals) {
  struct Case {
    int16_t format;
    int16_t qfactor;
    int16_t status;
  } cases[] = {{JFIF, -1, ERR_QFACTOR},  {ORVA1JTIF, -5, ERR_QFACTOR}, {ORVA, -10, ERR_QFACTOR},
               {ORVA, 256, ERR_QFACTOR}, {7, 50, ERR_FORMAT},          {-1, 50, ERR_FORMAT}};
  for (const Case& c : cases) {
    EXPECT_EQ(SetCompressOptions(c.format, c.qfactor, 1), c.status) << c.format << " " << c.qfactor;
    // The settings stay as reset.
    EXPECT_EQ(GetCompressSettings()->Quality, 4);
    // Each call asked for a palette, so 1 shows that a refused call does not store that answer.
    EXPECT_EQ(GetCompressSettings()->NoPalette, 1);
  }
}

// Only ORVA can keep a palette, and only on request. The marker flag is the opposite of the TIFF
// flag, so ORVA counts as a marker stream too.
TEST(Qfactor, ContainerFlagsAndPaletteAnswer) {
  struct Case {
    int16_t format;
    int16_t savePalette;
    int16_t orva, tiff, marker, noPalette;
  } cases[] = {{ORVA, 1, 1, 0, 1, 0},      {ORVA, 0, 1, 0, 1, 1},      {JFIF, 1, 0, 0, 1, 1},
               {JTIF, 1, 0, 1, 0, 1},      {ORVA1JFIF, 0, 0, 0, 1, 1}, {ORVA1JTIF, 0, 0, 1, 0, 1},
               {ORVA2JFIF, 1, 0, 0, 1, 1}, {ORVA2JTF, 0, 0, 1, 0, 1}};
  for (const Case& c : cases) {
    ASSERT_EQ(SetCompressOptions(c.format, 50, c.savePalette), SUCCESS);
    const CompressSettings* s = GetCompressSettings();
    EXPECT_EQ(s->FormatCode, c.format);
    EXPECT_EQ(s->IsOrvaFormat, c.orva);
    EXPECT_EQ(s->IsTiffContainer, c.tiff);
    EXPECT_EQ(s->IsMarkerStream, c.marker);
    EXPECT_EQ(s->NoPalette, c.noPalette) << c.format;
    EXPECT_EQ(s->CodedComponents, 3);
    EXPECT_EQ(s->TopDownRows, 0);
  }
}

// Grey overrides the rest: ORVA at 49 wants 2 x 2, yet a grey picture gets 1 x 1 and the ORVA_1X1
// flag, even in the other formats tried. Colour JFIF is also 1 x 1 but returns no flag.
TEST(Sampling, RulesInOrder) {
  struct Case {
    int16_t format;
    int16_t qfactor;
    int16_t grey;
    int16_t h, v;
    uint8_t flags;
  } cases[] = {
      {ORVA, 20, 0, 2, 1, 0},
      {ORVA, 49, 0, 2, 2, ORVA_2X2},
      {ORVA, 7, 0, 1, 1, ORVA_1X1},
      {ORVA, -1, 0, 1, 1, ORVA_1X1},
      {ORVA, 49, 1, 1, 1, ORVA_1X1},
      {JFIF, 50, 0, 1, 1, 0},
      {JTIF, 200, 0, 1, 1, 0},
      {ORVA1JFIF, 50, 0, 2, 2, 0},
      {ORVA1JTIF, 50, 1, 1, 1, ORVA_1X1},
      {ORVA2JFIF, 50, 0, 2, 1, 0},
      {ORVA2JTF, 50, 1, 1, 1, ORVA_1X1},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SetCompressOptions(c.format, c.qfactor, 0), SUCCESS);
    EncodeParams p;
    SetEncodeDefaults(&p);
    EXPECT_EQ(ChooseSampling(&p, c.grey), c.flags) << c.format << " " << c.qfactor;
    EXPECT_EQ(p.HSampling[0], c.h) << c.format << " " << c.qfactor;
    EXPECT_EQ(p.VSampling[0], c.v) << c.format << " " << c.qfactor;
    // Both factors read as decimal digits: 11 is 1 x 1, so only the first component's sampling
    // varies.
    EXPECT_EQ(p.HSampling[1] * 10 + p.VSampling[1], 11);
    EXPECT_EQ(p.HSampling[2] * 10 + p.VSampling[2], 11);
  }
}

TEST(EncodeDefaults, BlockInFieldOrder) {
  EncodeParams p;
  // A nonzero fill exposes a field that SetEncodeDefaults leaves unset, which could otherwise pass
  // as zero.
  std::memset(&p, 0xAB, sizeof(p));
  SetEncodeDefaults(&p);
  EXPECT_EQ(p.Width, 0);
  EXPECT_EQ(p.TileWidth, 65535);
  EXPECT_EQ(p.TileLength, 65535);
  EXPECT_EQ(p.Container, CONTAINER_JFIF);
  EXPECT_EQ(p.HSampling[0] * 1000 + p.HSampling[1] * 100 + p.HSampling[2] * 10 + p.HSampling[3],
            2110);
  EXPECT_EQ(p.VSampling[0] * 1000 + p.VSampling[1] * 100 + p.VSampling[2] * 10 + p.VSampling[3],
            1110);
  EXPECT_EQ(p.QuantTables[0], nullptr);
  EXPECT_EQ(p.XDensity, 0.0);
  EXPECT_EQ(p.InputBits[0] + p.InputBits[1] + p.InputBits[2], 24);
  EXPECT_EQ(p.InputBits[3], 0);
  EXPECT_EQ(p.EncodeQuality, 25);
  EXPECT_EQ(p.WriteBuffer, nullptr);
  EXPECT_EQ(p.OutputWindow[2], 65535);
  EXPECT_EQ(p.OutputWindow[3], 65535);
  // Field order: the decoder's and the encoder's callbacks are separate fields, in this order.
  EXPECT_LT(offsetof(EncodeParams, ReadBuffer), offsetof(EncodeParams, MarkerReceiver));
  // Only the order is compared, so a field inserted between these would still pass.
  EXPECT_LT(offsetof(EncodeParams, MarkerReceiver), offsetof(EncodeParams, BandWidth));
  EXPECT_LT(offsetof(EncodeParams, EncodeQuality), offsetof(EncodeParams, WriteBuffer));
  EXPECT_LT(offsetof(EncodeParams, MarkerSupplier), offsetof(EncodeParams, OutputWindow));
}

}  // namespace
