// Screenshots of real views: what the toolkit draws on the screens lands in the screenshot
// folder pixel for pixel as a person sees it (the board's pixel format applied: grey on 8-bit
// boards, five bits a channel on 16-bit ones, line 0 at the bottom).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/targa/targa.h"
#include "display/targa/targa_view.h"
#include "platform/presenter/png_image.h"
#include "platform/presenter/presenter.h"
#include "platform/registers.h"
#include "tests/display/targa/targa_fixtures.h"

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
