// The VGA against the real tools: a photograph-like picture that ImageMagick writes is viewed,
// the screen is captured and saved as "screen.pcx", and ImageMagick's decode of that file shows
// what the screen picture shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/status.h"
#include "display/vga/vga.h"
#include "display/vga/vga_view.h"
#include "formats/pcx.h"
#include "tests/display/vga/vga_support.h"
#include "tests/support/test_support.h"

namespace {

constexpr char kConvert[] = "/usr/bin/convert";

bool RunConvert(const std::string& arguments) {
  std::string command = std::string(kConvert) + " " + arguments + " 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

struct Case {
  VgaFamily family;
  uint32_t kb;
  int16_t resolution;
};

TEST(InteropVga, ViewedCapturedSavedAndReadByImageMagick) {
  if (access(kConvert, X_OK) != 0) GTEST_SKIP() << "ImageMagick (" << kConvert << ") is missing";
  // ImageMagick's own test picture, reduced to 256 colours in a GIF.
  ASSERT_TRUE(RunConvert("-size 300x180 plasma:fractal -seed 7 -colors 256 picture.gif"));
  const Case cases[] = {
      {VgaFamily::Paradise, 1024, 2}, {VgaFamily::Oak, 1024, 3}, {VgaFamily::Vga, 256, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(VgaFamilyName(c.family));
    vga_test::UseAdapter(c.family, c.kb);
    GetDisplaySettings()->vgaResolution = c.resolution;
    ASSERT_EQ(ViewGifOnVga("picture.gif", 0, 0, 0, 0), SUCCESS);
    BitMap shot{};
    ASSERT_EQ(CaptureVgaToBitMap(&shot, 0, 0, 0, 0), SUCCESS);
    ASSERT_EQ(SavePcx("screen.pcx", &shot, 8), SUCCESS);
    FreeBitMap(&shot);
    std::remove("screen.rgb");
    ASSERT_TRUE(RunConvert("screen.pcx -alpha off -depth 8 rgb:screen.rgb"));
    std::vector<uint8_t> magick = orva_test::ReadFile("screen.rgb");
    int32_t w = 0, h = 0;
    std::vector<uint8_t> picture = vga_test::Picture(&w, &h);
    ASSERT_EQ(magick.size(), picture.size());
    // The file holds the DAC's 6-bit entries shifted left by 2; the screen shows them widened.
    int worst = 0;
    for (size_t i = 0; i < picture.size(); ++i)
      worst = std::max(worst, std::abs(int{picture[i]} - int{magick[i]}));
    EXPECT_LE(worst, 3);
  }
}

}  // namespace
