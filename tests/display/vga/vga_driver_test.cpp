// Detection, modes, windows and drawing over every adapter family of the virtual PC.
#include <gtest/gtest.h>

#include <vector>

#include "core/status.h"
#include "display/vga/vga.h"
#include "display/vga/vga_view.h"
#include "platform/vga_adapter.h"
#include "tests/display/vga/vga_support.h"

using vga_test::UseAdapter;

namespace {

struct Size {
  int16_t w, h;
};

struct FamilyCase {
  VgaFamily family;
  uint32_t kb;               // the board's memory for the mode tests
  int16_t chipset;           // detected with that memory
  int16_t chipsetSmall;      // detected on a 256 KB board
  Size info;                 // GetVgaInfo with vgaMemoryKb 512 (no resolution limit)
  Size infoSmall;            // ... with vgaMemoryKb 256
  uint16_t modes[3];         // the mode shown for a small, middle and large image
  Size sizes[3];             // the geometry SetSuperVgaMode reports for them
  uint16_t smallMemoryMode;  // the mode for a middle image with vgaMemoryKb 256
};

// clang-format off
const FamilyCase kFamilies[] = {
    // The ET3000's small mode is for images below 360 lines only; its 512 KB cannot hold
    // 1024 x 768, so its BIOS refuses mode 38h and the image is shown in mode 13h.
    {VgaFamily::Et3000, 512, 1, 1, {1024, 768}, {640, 350}, {0x2E, 0x30, 0x13},
     {{640, 480}, {800, 600}, {320, 200}}, 0x2D},
    {VgaFamily::Et4000, 1024, 6, 0, {1024, 768}, {640, 350}, {0x2E, 0x30, 0x38},
     {{640, 480}, {800, 600}, {1024, 768}}, 0x2D},
    {VgaFamily::Ati, 1024, 2, 2, {1024, 768}, {640, 400}, {0x61, 0x63, 0x64},
     {{640, 400}, {800, 600}, {1024, 768}}, 0x61},
    {VgaFamily::Paradise, 1024, 3, 0, {800, 600}, {640, 400}, {0x5E, 0x5C, 0x5C},
     {{640, 400}, {800, 600}, {800, 600}}, 0x5E},
    {VgaFamily::Trident, 1024, 5, 0, {1024, 768}, {640, 400}, {0x5C, 0x5E, 0x62},
     {{640, 400}, {800, 600}, {1024, 768}}, 0x5C},
    // A Video7 with 256 KB fails the BIOS memory test and answers the register probe.
    {VgaFamily::Video7, 1024, 4, 17, {800, 600}, {640, 400}, {0x66, 0x69, 0x69},
     {{640, 400}, {800, 600}, {800, 600}}, 0x66},
    {VgaFamily::AheadA, 512, 7, 7, {1024, 768}, {640, 400}, {0x61, 0x62, 0x13},
     {{640, 480}, {800, 600}, {320, 200}}, 0x60},
    {VgaFamily::AheadB, 1024, 8, 8, {1024, 768}, {640, 400}, {0x61, 0x62, 0x63},
     {{640, 480}, {800, 600}, {1024, 768}}, 0x60},
    {VgaFamily::Chips, 1024, 9, 9, {800, 600}, {640, 400}, {0x79, 0x7B, 0x7B},
     {{640, 480}, {800, 600}, {800, 600}}, 0x78},
    {VgaFamily::Compaq, 1024, 10, 10, {640, 400}, {640, 400}, {0x2E, 0x2E, 0x2E},
     {{640, 480}, {640, 480}, {640, 480}}, 0x2E},
    {VgaFamily::Everex, 1024, 11, 11, {1024, 768}, {640, 350}, {0x14, 0x31, 0x32},
     {{640, 400}, {800, 600}, {1024, 768}}, 0x13},
    {VgaFamily::Genoa, 512, 12, 12, {800, 600}, {640, 350}, {0x5B, 0x5E, 0x5E},
     {{640, 350}, {800, 600}, {800, 600}}, 0x5B},
    {VgaFamily::Ncr, 1024, 13, 13, {800, 600}, {640, 400}, {0x5E, 0x5C, 0x5C},
     {{640, 400}, {800, 600}, {800, 600}}, 0x5E},
    {VgaFamily::Oak, 1024, 14, 0, {800, 600}, {640, 480}, {0x53, 0x54, 0x54},
     {{640, 480}, {800, 600}, {800, 600}}, 0x53},
    // XGA and VESA boards run the VESA modes 100h-107h through the VESA BIOS.
    {VgaFamily::Xga, 1024, 15, 15, {1024, 768}, {640, 480}, {0x101, 0x103, 0x101},
     {{640, 480}, {800, 600}, {640, 480}}, 0x101},
    {VgaFamily::Vesa, 1024, 16, 16, {1024, 768}, {640, 400}, {0x100, 0x103, 0x105},
     {{640, 400}, {800, 600}, {1024, 768}}, 0x100},
    // Mode 62h needs the Trident memory index, which this board's CRTC 1Fh does not give: the
    // set-up refuses it and the image is shown in mode 13h.
    {VgaFamily::Video7Registers, 1024, 17, 17, {1024, 768}, {640, 400}, {0x5C, 0x5E, 0x13},
     {{640, 400}, {800, 600}, {320, 200}}, 0x5C},
};
// clang-format on

const Size kImages[3] = {{640, 400}, {800, 600}, {1024, 768}};

class Families : public testing::TestWithParam<FamilyCase> {};

TEST_P(Families, DetectionGivesTheCodeAndTheMemoryRule) {
  const FamilyCase& c = GetParam();
  VgaDetection d;
  UseAdapter(c.family, c.kb);
  DetectVga(&d);
  EXPECT_EQ(d.vga, 1);
  EXPECT_EQ(d.chipset, c.chipset);
  UseAdapter(c.family, 256);
  DetectVga(&d);
  EXPECT_EQ(d.chipset, c.chipsetSmall);
}

TEST_P(Families, InfoReportsTheSizesForTheMemorySetting) {
  const FamilyCase& c = GetParam();
  UseAdapter(c.family, c.kb);
  GetDisplaySettings()->vgaResolution = 5;
  int16_t type = 0, w = 0, h = 0;
  EXPECT_EQ(GetVgaInfo(&type, &w, &h), SUCCESS);
  EXPECT_EQ(type, VGA_KIND_SUPER);
  EXPECT_EQ(w, c.info.w);
  EXPECT_EQ(h, c.info.h);
  SetVgaMemorySize(256);
  GetVgaInfo(&type, &w, &h);
  EXPECT_EQ(w, c.infoSmall.w);
  EXPECT_EQ(h, c.infoSmall.h);
  GetDisplaySettings()->vgaResolution = 0;  // the limit
  GetVgaInfo(&type, &w, &h);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 200);
}

TEST_P(Families, ModesForSmallMiddleAndLargeImages) {
  const FamilyCase& c = GetParam();
  UseAdapter(c.family, c.kb);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    GetDisplaySettings()->vgaResolution = 4;
    int16_t kind = 0, w = kImages[i].w, h = kImages[i].h;
    EXPECT_EQ(SetSuperVgaMode(&kind, &w, &h), SUCCESS);
    VgaModeState shown = VgaCurrentMode();
    EXPECT_EQ(shown.Mode, c.modes[i]);
    EXPECT_EQ(w, c.sizes[i].w);
    EXPECT_EQ(h, c.sizes[i].h);
    EXPECT_EQ(shown.Width, w);
    EXPECT_EQ(shown.Height, h);
    EXPECT_EQ(kind, shown.Mode == 0x13 ? VGA_KIND_VGA : VGA_KIND_SUPER);
  }
  SetVgaMemorySize(256);
  GetDisplaySettings()->vgaResolution = 4;
  int16_t kind = 0, w = 800, h = 600;
  SetSuperVgaMode(&kind, &w, &h);
  EXPECT_EQ(VgaCurrentMode().Mode, c.smallMemoryMode);
}

TEST_P(Families, ALineAcrossABankBoundaryIsSplitInVideoMemory) {
  const FamilyCase& c = GetParam();
  UseAdapter(c.family, c.kb);
  EXPECT_EQ(SetVgaResolution(2), 2);
  int16_t kind = 0, w = 640, h = 480;
  PrepareVgaWindow(&kind, &w, &h);
  ASSERT_EQ(kind, VGA_KIND_SUPER);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  std::vector<uint8_t> line(640);
  for (size_t i = 0; i < line.size(); ++i)
    line[i] = static_cast<uint8_t>(i * 7 + 1);
  WriteScreenRow(line.data(), 102, 0, 640, 640, 480);  // offset 65280
  const uint8_t* memory = VgaVideoMemory();
  for (size_t i = 0; i < 256; ++i)
    ASSERT_EQ(memory[65280 + i], line[i]) << i;
  for (size_t i = 256; i < 640; ++i)
    ASSERT_EQ(memory[65536 + i - 256], line[i]) << i;
  EXPECT_EQ(memory[65279], 0);
  EXPECT_EQ(memory[65536 + 384], 0);
  EXPECT_EQ(VgaSelectedBank(), 1);
  // Every bank of the board through the family's own register sequence, up and down.
  const int16_t banks = static_cast<int16_t>(c.kb / 64);
  for (int16_t step = 0; step < 2 * banks; ++step) {
    const int16_t bank = step < banks ? step : static_cast<int16_t>(2 * banks - 1 - step);
    SelectVgaBank(bank);
    ASSERT_EQ(VgaSelectedBank(), bank);
  }
  // And back: the read splits the same way.
  std::vector<uint8_t> back(640);
  ReadScreenRow(back.data(), 102, 0, 640, 640, 480);
  EXPECT_EQ(back, line);
  // A capture detects the adapter again first; that must not disturb the window it reads.
  BitMap shot{};
  ASSERT_EQ(CaptureVgaToBitMap(&shot, 0, 100, 640, 3), SUCCESS);
  GetBitMapRow(&shot, back.data(), 2, 640);
  EXPECT_EQ(back, line);
  FreeBitMap(&shot);
}

INSTANTIATE_TEST_SUITE_P(Vga, Families, testing::ValuesIn(kFamilies),
                         [](const testing::TestParamInfo<FamilyCase>& info) {
                           return std::string(VgaFamilyName(info.param.family));
                         });

TEST(PlainAdapters, VgaAndEgaWithoutSuperVga) {
  UseAdapter(VgaFamily::Vga, 256);
  int16_t type = 0, w = 0, h = 0;
  for (int16_t code = 0; code <= 5; ++code) {
    GetDisplaySettings()->vgaResolution = code;
    GetVgaInfo(&type, &w, &h);
    EXPECT_EQ(type, VGA_KIND_VGA);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
  }
  int16_t kind = 0;
  w = 800;
  h = 600;
  SetSuperVgaMode(&kind, &w, &h);
  EXPECT_EQ(kind, VGA_KIND_VGA);
  EXPECT_EQ(VgaCurrentMode().Mode, 0x13);
  EXPECT_EQ(GetDisplaySettings()->vgaResolution, 0);

  UseAdapter(VgaFamily::Ega, 256);
  VgaDetection d;
  DetectVga(&d);
  EXPECT_EQ(d.vga, 0);
  EXPECT_EQ(d.ega, 1);
  EXPECT_EQ(d.colourCrtc, 1);
  EXPECT_EQ(d.monoCrtc, 0);
  GetVgaInfo(&type, &w, &h);
  EXPECT_EQ(type, VGA_KIND_EGA);
  SetSuperVgaMode(&kind, &w, &h);
  EXPECT_EQ(kind, VGA_KIND_EGA);
  EXPECT_FALSE(VgaCurrentMode().Graphics);
}

}  // namespace

namespace {

TEST(HiColor, EveryLayoutAndLengthMatchesTheFormula) {
  std::vector<uint8_t> pixels(4 * 70);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>(i * 37 + 11);
  for (int16_t bytes : {int16_t{3}, int16_t{4}}) {
    for (int16_t bgr : {int16_t{0}, int16_t{1}}) {
      for (int16_t count = 0; count <= 70 && count * bytes <= static_cast<int>(pixels.size());
           ++count) {
        std::vector<uint16_t> out(72, 0xFFFF);
        ToHiColor(out.data(), pixels.data(), count, bytes, bgr);
        for (int i = 0; i < count; ++i) {
          const uint8_t* p = &pixels[static_cast<size_t>(i) * bytes];
          const uint8_t red = bgr ? p[2] : p[0], blue = bgr ? p[0] : p[2];
          const uint16_t want =
              static_cast<uint16_t>((blue >> 3) | ((p[1] & 0xF8) << 2) | ((red & 0xF8) << 7));
          ASSERT_EQ(out[static_cast<size_t>(i)], want) << bytes << bgr << count << " " << i;
        }
        ASSERT_EQ(out[static_cast<size_t>(count)], 0xFFFF);  // nothing written past the count
      }
    }
  }
  const uint8_t orange[3] = {255, 128, 0};
  uint16_t word = 0;
  ToHiColor(&word, orange, 1, 3, 0);
  EXPECT_EQ(word, 0x7E00);
}

}  // namespace
