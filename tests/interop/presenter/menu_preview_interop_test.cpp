// The presenter in a real terminal (tmux): in the menu program, after a view the pause shows the
// picture in the terminal (capture-pane -e carries its colours), F12 writes a screenshot with
// the screen's pixels, and the next key brings the menu's text screen back; the orva tool's view
// previews the screen it drew.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/presenter/png_image.h"
#include "tests/support/test_support.h"

namespace {

const std::string kMenu = std::string(ORVA_BIN_DIR) + "/menu";
const std::string kOrva = std::string(ORVA_BIN_DIR) + "/orva";

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr uint8_t kRed[3] = {200, 30, 40};
constexpr uint8_t kBlue[3] = {20, 40, 220};

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, got);
  ::pclose(pipe);
  return out;
}

// A 64 x 48 true-colour TGA file, the left half `left`, the right half `right` (rows bottom-up).
void WriteHalves(const std::string& path, const uint8_t* left = kRed,
                 const uint8_t* right = kBlue) {
  std::vector<uint8_t> file = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, kWidth, 0, kHeight, 0, 24, 0};
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* c = x < kWidth / 2 ? left : right;
      file.insert(file.end(), {c[2], c[1], c[0]});
    }
  }
  orva_test::WriteFile(path, file);
}

class Pane {
 public:
  Pane()
      : tmux_("/usr/bin/tmux -L orva-menu-preview-" + std::to_string(::getpid()) +
              " -f /dev/null ") {}
  ~Pane() { std::system((tmux_ + "kill-server 2>/dev/null").c_str()); }
  bool Start(const std::string& command) {
    return std::system((tmux_ + "new-session -d -x 100 -y 30 '" + command + "'").c_str()) == 0;
  }
  void Keys(const std::string& keys) { std::system((tmux_ + "send-keys " + keys).c_str()); }
  std::string Screen(bool colours) {
    return Output(tmux_ + "capture-pane -p" + (colours ? " -e" : ""));
  }
  // Waits until the program has ended and its pane closed (up to five seconds).
  bool WaitForEnd() {
    for (int i = 0; i < 100; ++i) {
      if (std::system((tmux_ + "has-session 2>/dev/null").c_str()) != 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool WaitFor(const std::string& text, bool colours = false) {
    for (int i = 0; i < 100; ++i) {
      if (Screen(colours).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string tmux_;
};

bool WaitForFile(const std::string& path) {
  for (int i = 0; i < 100 && !std::filesystem::exists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::filesystem::exists(path);
}

TEST(MenuPreview, BoardViewIsShownAtThePauseAndScreenshotOnF12) {
  if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
  WriteHalves("halves.tga");
  std::string dir = std::filesystem::current_path().string();
  Pane pane;
  // A true-colour board shows the file's colours unchanged.
  ASSERT_TRUE(pane.Start("cd " + dir + " && env COLORTERM=truecolor ORVA_SCREENSHOTS=shots " +
                         "ORVA_TARGA_BOARD=32 TARGASET=T32 " + kMenu));
  ASSERT_TRUE(pane.WaitFor("1- Load TGA file to BitMap."));
  pane.Keys("22 Enter");
  pane.Keys("halves.tga Enter 0 Enter 0 Enter 0 Enter 0 Enter");
  ASSERT_TRUE(pane.WaitFor("TARGA board, 512 x 480")) << pane.Screen(false);
  std::string shown = pane.Screen(true);
  EXPECT_NE(shown.find("halves.tga successfully loaded to TARGA."), std::string::npos) << shown;
  EXPECT_NE(shown.find("38;2;200;30;40"), std::string::npos) << shown;
  EXPECT_NE(shown.find("38;2;20;40;220"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("1- Load TGA file"), std::string::npos) << "the menu shows through";
  // The picture presented at the pause, and F12's shot of the same screen.
  ASSERT_TRUE(WaitForFile("shots/0001-targa.png"));
  pane.Keys("F12");
  ASSERT_TRUE(WaitForFile("shots/0002-targa.png"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // written in full
  for (const char* path : {"shots/0001-targa.png", "shots/0002-targa.png"}) {
    PngImage shot;
    PngReadNotes notes;
    std::string error;
    ASSERT_TRUE(ReadPng(path, &shot, &notes, &error)) << path << ": " << error;
    ASSERT_EQ(shot.Width, 512);
    ASSERT_EQ(shot.Height, 480);
    int wrong = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 512; ++x) {
        const uint8_t* got = &shot.Pixels[(static_cast<size_t>(y) * 512 + x) * 3];
        bool inside = x < kWidth && y >= 480 - kHeight;  // the lower-left corner
        const uint8_t black[3] = {0, 0, 0};
        const uint8_t* want = !inside ? black : x < kWidth / 2 ? kRed : kBlue;
        if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << path;
  }
  // The key ends the pause: the menu's text screen again, the picture gone.
  pane.Keys("x");
  ASSERT_TRUE(pane.WaitFor("1- Load TGA file to BitMap."));
  EXPECT_EQ(pane.Screen(false).find("\u2580"), std::string::npos);
  pane.Keys("100 Enter");
  EXPECT_TRUE(pane.WaitForEnd());
}

TEST(MenuPreview, VgaViewIsShownAtThePauseAndTheMenuComesBack) {
  if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
  // Pure colours: the high-colour mode's five bits a channel keep them.
  const uint8_t red[3] = {255, 0, 0};
  const uint8_t blue[3] = {0, 0, 255};
  WriteHalves("pure.tga", red, blue);
  std::string dir = std::filesystem::current_path().string();
  Pane pane;
  ASSERT_TRUE(
      pane.Start("cd " + dir + " && env COLORTERM=truecolor ORVA_SCREENSHOTS=shots " + kMenu));
  ASSERT_TRUE(pane.WaitFor("1- Load TGA file to BitMap."));
  pane.Keys("23 Enter");
  pane.Keys("pure.tga Enter 0 Enter 0 Enter 0 Enter 0 Enter");
  ASSERT_TRUE(pane.WaitFor(" VGA mode ")) << pane.Screen(false);
  std::string shown = pane.Screen(true);
  EXPECT_NE(shown.find("38;2;255;0;0"), std::string::npos) << shown;
  EXPECT_NE(shown.find("38;2;0;0;255"), std::string::npos) << shown;
  ASSERT_TRUE(WaitForFile("shots/0001-vga.png"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // written in full
  PngImage shot;
  PngReadNotes notes;
  std::string error;
  ASSERT_TRUE(ReadPng("shots/0001-vga.png", &shot, &notes, &error)) << error;
  ASSERT_GE(shot.Width, kWidth);
  ASSERT_GE(shot.Height, kHeight);
  int wrong = 0;
  for (int y = shot.Height - kHeight; y < shot.Height; ++y) {  // at the bottom left
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* got = &shot.Pixels[(static_cast<size_t>(y) * shot.Width + x) * 3];
      const uint8_t* want = x < kWidth / 2 ? red : blue;
      if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  pane.Keys("x");
  ASSERT_TRUE(pane.WaitFor("1- Load TGA file to BitMap."));
  EXPECT_EQ(pane.Screen(false).find("\u2580"), std::string::npos);
  pane.Keys("100 Enter");
  EXPECT_TRUE(pane.WaitForEnd());
}

TEST(ToolPreview, VgaViewIsShownInTheTerminal) {
  if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
  // Pure colours: the high-colour mode's five bits a channel keep them.
  const uint8_t red[3] = {255, 0, 0};
  const uint8_t blue[3] = {0, 0, 255};
  WriteHalves("pure.tga", red, blue);
  std::string dir = std::filesystem::current_path().string();
  Pane pane;
  // The pane stays open after the tool until a key comes.
  ASSERT_TRUE(pane.Start("cd " + dir + " && env COLORTERM=truecolor " + kOrva +
                         " view --screen vga pure.tga vga.png; read -r line"));
  ASSERT_TRUE(pane.WaitFor(" VGA mode ")) << pane.Screen(false);
  std::string shown = pane.Screen(true);
  EXPECT_NE(shown.find("38;2;255;0;0"), std::string::npos) << shown;
  EXPECT_NE(shown.find("38;2;0;0;255"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\u2580"), std::string::npos);
  pane.Keys("Enter");
  EXPECT_TRUE(pane.WaitForEnd());
  PngImage shot;
  PngReadNotes notes;
  std::string error;
  ASSERT_TRUE(ReadPng("vga.png", &shot, &notes, &error)) << error;
  EXPECT_EQ(shot.Width, 640);
  EXPECT_EQ(shot.Height, 480);
}

}  // namespace
