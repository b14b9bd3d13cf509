// Screenshots of real views: what the toolkit draws on the screens lands in the screenshot
// folder pixel for pixel as a person sees it: 8-bit VGA modes through the 6-bit DAC, high-colour
// modes at five bits a channel, the board in its pixel format (grey on 8-bit boards, five bits a
// channel on 16-bit ones, line 0 at the bottom).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/targa/targa.h"
#include "display/targa/targa_view.h"
#include "display/vga/vga.h"
#include "display/vga/vga_view.h"
#include "platform/presenter/png_image.h"
#include "platform/presenter/presenter.h"
#include "platform/registers.h"
#include "tests/display/targa/targa_fixtures.h"
#include "tests/display/vga/vga_support.h"

namespace {

void WaitForKey() {
  Registers r;
  r.a.b.h = 0x00;
  int86(0x16, &r, &r);
}

PngImage Shot(const std::string& path) {
  PngImage image;
  PngReadNotes notes;
  std::string error;
  EXPECT_TRUE(ReadPng(path, &image, &notes, &error)) << path << ": " << error;
  return image;
}

// The screenshot the presenter writes at the next wait for a key.
PngImage PresentedShot(const std::string& folder, const char* name) {
  PresenterSettings settings;
  settings.ScreenshotFolder = folder;
  StartPresenter(settings, -1);
  WaitForKey();
  StopPresenter();
  return Shot(folder + "/" + name);
}

// A whole screen of `width` x `height`: `picture` (w x h, colour of each pixel) at left, top,
// `background` elsewhere.
std::vector<uint8_t> Screen(int width, int height, int left, int top, int w, int h,
                            void (*picture)(int, int, uint8_t*), uint8_t (*channel)(uint8_t),
                            const uint8_t background[3]) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* out = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      if (x >= left && x < left + w && y >= top && y < top + h) {
        picture(x - left, y - top, out);
        for (int c = 0; c < 3; ++c)
          out[c] = channel(out[c]);
      } else {
        std::copy(background, background + 3, out);
      }
    }
  }
  return rgb;
}

TEST(ScreenshotOfAView, VgaViewThroughTheDac) {
  vga_test::UseAdapter(VgaFamily::Paradise, 1024);  // 256 colours, no high colour
  BitMap b{};
  vga_test::MakeIndexed(&b, 100, 60);
  ASSERT_EQ(ViewBitMapOnVga(&b, 0, 0), 1);
  PngImage shot = PresentedShot("shots", "0001-vga.png");
  ASSERT_EQ(shot.Width, 640);
  ASSERT_EQ(shot.Height, 480);
  // Against the bottom of the screen; the rest shows palette entry 0 (green).
  const uint8_t green[3] = {0, 255, 0};
  EXPECT_TRUE(shot.Pixels ==
              Screen(640, 480, 0, 420, 100, 60, vga_test::IndexedRgb, vga_test::ThroughDac, green));
  FreeBitMap(&b);
  SetVideoMode(3, 0);
}

TEST(ScreenshotOfAView, HighColourViewAtFiveBitsAChannel) {
  vga_test::UseAdapter(VgaFamily::Trident, 1024);  // with a 15-bit DAC
  BitMap b{};
  vga_test::MakeTrueColour(&b, 120, 50);
  ASSERT_EQ(ViewBitMapOnVga(&b, 0, 0), 1);
  ASSERT_EQ(VgaCurrentMode().Bits, 16);
  PngImage shot = PresentedShot("shots", "0001-vga.png");
  ASSERT_EQ(shot.Width, 640);
  ASSERT_EQ(shot.Height, 480);
  const uint8_t black[3] = {0, 0, 0};
  EXPECT_TRUE(shot.Pixels == Screen(640, 480, 0, 430, 120, 50, vga_test::TrueRgb,
                                    vga_test::ThroughFiveBits, black));
  FreeBitMap(&b);
  SetVideoMode(3, 0);
}

TEST(ScreenshotOfAView, BoardViewOnEveryBoardKind) {
  for (int16_t kind : targa_test::kBoardKinds) {
    targa_test::OpenBoard(kind);
    BitMap pattern{};
    targa_test::MakePattern(&pattern, 200, 150);
    SetBitMapPosition(&pattern, 30, 40);
    ASSERT_EQ(ViewBitMapOnTarga(&pattern, 0, 0), 1);
    PresenterSettings settings;
    settings.ScreenshotFolder = "shots-" + std::to_string(kind);
    StartPresenter(settings, -1);
    WaitForKey();
    StopPresenter();
    PngImage shot = Shot(settings.ScreenshotFolder + "/0001-targa.png");
    ASSERT_EQ(shot.Width, 512);
    ASSERT_EQ(shot.Height, 480);
    // The pattern with its lower-left corner 30 pixels in and 40 lines up, the rest black.
    std::vector<uint8_t> expected(512 * 480 * 3, 0);
    for (int y = 0; y < 150; ++y) {
      for (int x = 0; x < 200; ++x) {
        uint8_t rgb[3];
        targa_test::PatternColour(x, y, 200, 150, rgb);
        size_t top = static_cast<size_t>(479 - 40 - (149 - y));
        targa_test::Shown(kind, rgb[0], rgb[1], rgb[2], &expected[(top * 512 + 30 + x) * 3]);
      }
    }
    EXPECT_TRUE(shot.Pixels == expected) << "board kind " << kind;
    FreeBitMap(&pattern);
    CloseTarga();
  }
}

}  // namespace
