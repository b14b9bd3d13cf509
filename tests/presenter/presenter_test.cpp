// The presenter: screenshots of every presented picture, the terminal preview and which screen
// it shows, the screenshot key, and the settings.
#include "platform/presenter/presenter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/presenter/png_image.h"
#include "platform/registers.h"
#include "platform/screen_picture.h"
#include "tests/support/test_support.h"

namespace {

// The two fake screens. A test assigns a picture here, and the presenter fetches it through
// TakeVga or TakeBoard at the next wait for a key.
ScreenPicture vgaNow;
ScreenPicture boardNow;

bool TakeVga(ScreenPicture* p) {
  *p = vgaNow;
  // False stands for a screen in text mode, which has no picture to save or preview.
  return p->Graphics;
}
bool TakeBoard(ScreenPicture* p) {
  *p = boardNow;
  return p->Graphics;
}

// Every pixel different, and different between seeds.
ScreenPicture Picture(int32_t width, int32_t height, int16_t mode, int seed) {
  ScreenPicture p;
  p.Graphics = true;
  p.Mode = mode;
  p.Width = width;
  p.Height = height;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // The casts wrap at 256. With seed 1, pixel (5, 2) becomes 5 + 1 = 6, 6 + 1 = 7 and (5 ^ 2)
      // + 5 = 12.
      p.Rgb.push_back(static_cast<uint8_t>(x + seed));
      p.Rgb.push_back(static_cast<uint8_t>(y * 3 + seed));
      p.Rgb.push_back(static_cast<uint8_t>((x ^ y) + seed * 5));
    }
  }
  return p;
}

// The program waits for a key: INT 16h function 00h with an empty buffer.
void WaitForKey() {
  // The presenter hooks this interrupt and does its work inside the call, so a test changes a fake
  // screen, calls this, and can check the files or terminal text straight away.
  Registers r;
  r.a.b.h = 0x00;
  int86(0x16, &r, &r);
}

std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> names;
  // Iterating over a missing folder would throw; an empty list lets a test compare it like any
  // other.
  if (!std::filesystem::exists(folder)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no defined order, so the names are sorted before tests compare them
  // with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

void ExpectShot(const std::string& path, const ScreenPicture& picture) {
  PngImage image;
  PngReadNotes notes;
  std::string error;
  // A failed read ends this helper alone; the calling test carries on with its next check.
  ASSERT_TRUE(ReadPng(path, &image, &notes, &error)) << path << ": " << error;
  EXPECT_EQ(image.Layout, PngLayout::Rgb);
  EXPECT_EQ(image.Width, picture.Width);
  EXPECT_EQ(image.Height, picture.Height);
  EXPECT_TRUE(image.Pixels == picture.Rgb) << path << " differs from the picture";
}

class Presenter : public testing::Test {
 protected:
  void SetUp() override {
    // The fake screens outlive a test, so both go back to text mode before the sources are
    // registered.
    vgaNow = ScreenPicture{};
    boardNow = ScreenPicture{};
    SetPictureSource(PictureSource::Vga, TakeVga);
    SetPictureSource(PictureSource::Targa, TakeBoard);
  }
  void TearDown() override {
    // Stopping comes before the close, so the presenter is not left running with a closed
    // descriptor.
    StopPresenter();
    SetTextScreenRedraw(nullptr);
    if (terminal_ >= 0) close(terminal_);
  }
  // A file standing in for the terminal; the preview is asked for since it is no terminal.
  void StartWithPreview(PreviewScreen screen) {
    terminal_ = open("terminal.out", O_RDWR | O_CREAT | O_TRUNC, 0644);
    PresenterSettings settings;
    settings.Preview = PreviewSetting::On;
    settings.Screen = screen;
    EXPECT_TRUE(StartPresenter(settings, terminal_).empty());
  }
  // What the preview wrote since the last call.
  std::string Written() {
    std::vector<uint8_t> all = orva_test::ReadFile("terminal.out");
    // Skips what earlier calls returned: after 100 bytes were seen, a file of 140 yields the last
    // 40. Truncating the file therefore requires seen_ to go back to 0, or the range would start
    // past the end.
    std::string text(all.begin() + static_cast<long>(seen_), all.end());
    seen_ = all.size();
    return text;
  }
  int terminal_ = -1;
  size_t seen_ = 0;
};

TEST_F(Presenter, EveryChangedPictureLandsAsANumberedScreenshot) {
  PresenterSettings settings;
  settings.Preview = PreviewSetting::Off;
  settings.ScreenshotFolder = "shots";
  EXPECT_TRUE(StartPresenter(settings, -1).empty());  // the folder is made
  // Kept apart from vgaNow, which is overwritten below, so that the first file can be compared
  // again at the end.
  ScreenPicture first = Picture(320, 200, 0x13, 1);
  vgaNow = first;
  // Both screens change before a single wait: they share one number sequence, with the VGA written
  // first.
  boardNow = Picture(512, 480, 0, 2);
  WaitForKey();
  EXPECT_EQ(Files("shots"), (std::vector<std::string>{"0001-vga.png", "0002-targa.png"}));
  ExpectShot("shots/0001-vga.png", first);
  ExpectShot("shots/0002-targa.png", boardNow);
  WaitForKey();  // nothing changed: nothing new
  EXPECT_EQ(Files("shots").size(), 2u);
  vgaNow = Picture(640, 480, 0x101, 3);
  WaitForKey();
  ExpectShot("shots/0003-vga.png", vgaNow);
  vgaNow = ScreenPicture{};  // back to text mode
  WaitForKey();
  EXPECT_EQ(Files("shots").size(), 3u);
  EXPECT_EQ(ScreenshotsWritten(), 3u);
  ExpectShot("shots/0001-vga.png", first);  // earlier shots stay as they were
}

TEST_F(Presenter, ShotsNeverOverwriteAndStopRemovesTheHook) {
  std::filesystem::create_directory("shots");
  // Number 1 is taken by a one-byte file that is no PNG, so the first shot has to move on to 0002.
  orva_test::WriteFile("shots/0001-vga.png", {7});
  PresenterSettings settings;
  settings.ScreenshotFolder = "shots";
  StartPresenter(settings, -1);
  vgaNow = Picture(8, 8, 0x13, 4);
  WaitForKey();
  EXPECT_EQ(orva_test::ReadFile("shots/0001-vga.png"), std::vector<uint8_t>{7});
  ExpectShot("shots/0002-vga.png", vgaNow);
  StopPresenter();
  // A changed picture would have produced a third file if the hook were still in place.
  vgaNow = Picture(8, 8, 0x13, 5);
  WaitForKey();
  EXPECT_EQ(Files("shots").size(), 2u);
}

TEST_F(Presenter, AFileInPlaceOfTheFolderIsReported) {
  orva_test::WriteFile("shots", {1});
  PresenterSettings settings;
  settings.ScreenshotFolder = "shots";
  std::vector<std::string> messages = StartPresenter(settings, -1);
  // Stops here when the count is wrong, since the next line indexes the first message.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("ORVA_SCREENSHOTS"), std::string::npos);
  vgaNow = Picture(8, 8, 0x13, 4);
  WaitForKey();
  EXPECT_EQ(orva_test::ReadFile("shots"), std::vector<uint8_t>{1});
}

TEST_F(Presenter, ScreenshotKeyWritesEveryScreenHoldingAPicture) {
  vgaNow = Picture(16, 10, 0x13, 6);
  std::vector<std::string> paths = TakeScreenshots();  // works without starting: current folder
  EXPECT_EQ(paths, std::vector<std::string>{"./0001-vga.png"});
  boardNow = Picture(512, 480, 0, 7);
  // The VGA picture is the same as at the first call, yet it is written again: an explicit request
  // does not skip unchanged pictures as the wait for a key does.
  paths = TakeScreenshots();
  ASSERT_EQ(paths.size(), 2u);
  ExpectShot(paths[0], vgaNow);
  ExpectShot(paths[1], boardNow);
}

int redraws = 0;
void CountRedraw() {
  ++redraws;
}

TEST_F(Presenter, PreviewShowsGraphicsAndGivesTheTerminalBackForText) {
  redraws = 0;
  SetTextScreenRedraw(CountRedraw);
  StartWithPreview(PreviewScreen::Last);
  WaitForKey();  // text mode, empty board: the terminal stays the text screen's
  EXPECT_EQ(Written(), "");
  vgaNow = Picture(320, 200, 0x13, 8);
  std::fill(vgaNow.Rgb.begin(), vgaNow.Rgb.end(), 0);
  for (size_t i = 0; i < vgaNow.Rgb.size(); i += 3)
    vgaNow.Rgb[i] = 200;  // all red
  WaitForKey();
  std::string text = Written();
  // Red 200 is nearest to cube level 215, step 4 of 0 to 5, giving 16 + 4 * 36 = 160. It appears
  // twice because the half block's foreground paints the upper pixel and its background the lower
  // one.
  EXPECT_NE(text.find("\x1b[38;5;160m\x1b[48;5;160m\u2580"), std::string::npos);  // 200,0,0
  EXPECT_NE(text.find("VGA mode 13h, 320 x 200"), std::string::npos);
  EXPECT_TRUE(PreviewShowing());
  WaitForKey();  // the same picture: not drawn again
  EXPECT_EQ(Written(), "");
  vgaNow = ScreenPicture{};
  WaitForKey();
  // Attributes reset, screen cleared, cursor sent home and shown again, in that order and with
  // nothing else. The text screen then has to be repainted, hence the single redraw counted below.
  EXPECT_EQ(Written(), "\x1b[0m\x1b[2J\x1b[H\x1b[?25h");
  EXPECT_FALSE(PreviewShowing());
  EXPECT_EQ(redraws, 1);
}

TEST_F(Presenter, TheBoardIsPreviewedAtTheWaitAfterItChanged) {
  StartWithPreview(PreviewScreen::Last);
  boardNow = Picture(512, 480, 0, 9);
  std::fill(boardNow.Rgb.begin(), boardNow.Rgb.end(), 0);
  WaitForKey();  // the board just opened: black, nothing to see
  EXPECT_FALSE(PreviewShowing());
  EXPECT_EQ(Written(), "");
  boardNow = Picture(512, 480, 0, 9);
  WaitForKey();  // the pause after the item that drew on the board
  EXPECT_NE(Written().find("TARGA board, 512 x 480"), std::string::npos);
  // The board still holds its picture, but it did not change since the last wait and the VGA is in
  // text mode. An unchanged VGA graphics picture, by contrast, stays on the terminal.
  WaitForKey();  // the menu's next prompt: its text screen comes back
  EXPECT_FALSE(PreviewShowing());
}

TEST_F(Presenter, WhenBothHoldPicturesTheSettingChooses) {
  // The VGA stays in graphics throughout; the board's picture changes at the second wait, or
  // both change at once.
  struct Case {
    PreviewScreen setting;
    bool together;
    const char* expect;
  } cases[] = {
      {PreviewScreen::Last, false, "TARGA"},
      {PreviewScreen::Vga, false, "VGA"},
      {PreviewScreen::Last, true, "VGA"},
      {PreviewScreen::Targa, true, "TARGA"},
  };
  for (const Case& c : cases) {
    vgaNow = ScreenPicture{};
    boardNow = ScreenPicture{};
    // StartWithPreview truncates the file for each case, so the read position must restart with
    // it.
    seen_ = 0;
    StartWithPreview(c.setting);
    vgaNow = Picture(64, 48, 0x13, 10);
    if (!c.together) WaitForKey();
    boardNow = Picture(64, 48, 0x13, 11);
    WaitForKey();
    std::string text = Written();
    // The text covers both waits, so the VGA caption may come first and the board's later. The
    // last occurrence tells which picture was left on the terminal.
    size_t vga = text.rfind(" VGA mode");
    size_t board = text.rfind(" TARGA board");
    bool vgaExpected = std::string(c.expect) == "VGA";
    size_t shown = vgaExpected ? vga : board;
    size_t other = vgaExpected ? board : vga;
    ASSERT_NE(shown, std::string::npos) << c.expect;
    EXPECT_TRUE(other == std::string::npos || other < shown) << c.expect;
    StopPresenter();
    close(terminal_);
    // Marks the descriptor as closed, so TearDown does not close it a second time.
    terminal_ = -1;
  }
}

TEST_F(Presenter, AutomaticPreviewStaysOffWhenNotATerminal) {
  terminal_ = open("terminal.out", O_RDWR | O_CREAT | O_TRUNC, 0644);
  // Default settings leave the preview on Auto, and a regular file is not a terminal, so even a
  // changed picture must write nothing.
  StartPresenter(PresenterSettings{}, terminal_);
  vgaNow = Picture(32, 20, 0x13, 12);
  WaitForKey();
  EXPECT_EQ(Written(), "");
}

TEST(PresenterSettings, ComeFromTheHostEnvironment) {
  setenv("ORVA_PREVIEW", "on", 1);
  setenv("ORVA_PREVIEW_SCREEN", "targa", 1);
  setenv("ORVA_SCREENSHOTS", "/tmp/shots", 1);
  setenv("ORVA_WINDOW", "1", 1);
  std::vector<std::string> problems;
  PresenterSettings s = PresenterSettingsFromHost(&problems);
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(s.Preview, PreviewSetting::On);
  EXPECT_EQ(s.Screen, PreviewScreen::Targa);
  EXPECT_EQ(s.ScreenshotFolder, "/tmp/shots");
  EXPECT_TRUE(s.Window);
  setenv("ORVA_PREVIEW", "sometimes", 1);
  setenv("ORVA_PREVIEW_SCREEN", "both", 1);
  setenv("ORVA_WINDOW", "yes", 1);
  s = PresenterSettingsFromHost(&problems);
  // The list was empty after the first call, so these three come from the bad values alone; the
  // screenshot folder is still set and adds none. Each bad value falls back to its default.
  EXPECT_EQ(problems.size(), 3u);
  EXPECT_EQ(s.Preview, PreviewSetting::Auto);
  EXPECT_EQ(s.Screen, PreviewScreen::Last);
  EXPECT_FALSE(s.Window);
  for (const char* name :
       {"ORVA_PREVIEW", "ORVA_PREVIEW_SCREEN", "ORVA_SCREENSHOTS", "ORVA_WINDOW"}) {
    // The environment belongs to the whole process, so leftovers would reach later tests that read
    // these settings.
    unsetenv(name);
  }
}

}  // namespace
