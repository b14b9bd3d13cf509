// The terminal preview in a real terminal (tmux): what tmux shows in its pane after the program
// waited for a key with a graphics picture, read back with capture-pane -e, carries the
// picture's colours in half blocks, in 24-bit colour and in the 256-colour palette.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/presenter/presenter.h"
#include "platform/registers.h"
#include "platform/screen_picture.h"

namespace {

// Left half red (200, 30, 40), right half blue (20, 40, 220), as a 320 x 200 VGA screen.
bool TakeHalves(ScreenPicture* p) {
  p->Graphics = true;
  p->Mode = 0x13;
  p->Width = 320;
  p->Height = 200;
  p->Rgb.clear();
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (x < 160) {
        p->Rgb.insert(p->Rgb.end(), {200, 30, 40});
      } else {
        p->Rgb.insert(p->Rgb.end(), {20, 40, 220});
      }
    }
  }
  return true;
}

std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    text.append(buffer, n);
  pclose(pipe);
  return text;
}

}  // namespace

// Run inside tmux by the test below (skipped otherwise): the program side.
TEST(TerminalPreviewHelper, DrawsAndWaits) {
  if (std::getenv("ORVA_TMUX_HELPER") == nullptr) GTEST_SKIP() << "run by the tmux test";
  SetPictureSource(PictureSource::Vga, TakeHalves);
  std::vector<std::string> problems;
  StartPresenter(PresenterSettingsFromHost(&problems), STDOUT_FILENO);
  Registers r;
  r.a.b.h = 0x01;  // the menu's pause polls: the first empty poll shows the screens
  int86(0x16, &r, &r);
  // Until the test types a key into the pane (at most 20 seconds).
  pollfd input{STDIN_FILENO, POLLIN, 0};
  poll(&input, 1, 20000);
  StopPresenter();
}

TEST(TerminalPreviewInTmux, CapturedPaneShowsThePicturesColours) {
  if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  struct Case {
    const char* colorTerm;
    std::string red;
    std::string blue;
  } cases[] = {
      {"truecolor", "38;2;200;30;40", "38;2;20;40;220"},
      {"", "38;5;160", "38;5;20"},
  };
  for (const Case& c : cases) {
    std::string server = "orva-preview-" + std::to_string(getpid());
    std::string tmux = "/usr/bin/tmux -L " + server + " -f /dev/null ";
    std::string program = "env ORVA_TMUX_HELPER=1 COLORTERM=" + std::string(c.colorTerm) + " " +
                          self + " --gtest_filter=TerminalPreviewHelper.DrawsAndWaits";
    ASSERT_EQ(std::system((tmux + "new-session -d -x 100 -y 30 '" + program + "'").c_str()), 0);
    std::string pane;
    for (int i = 0; i < 100 && pane.find("VGA mode 13h") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      pane = Output(tmux + "capture-pane -e -p");
    }
    std::system((tmux + "send-keys q Enter").c_str());  // the program ends; its pane closes
    for (int i = 0; i < 100 && std::system((tmux + "has-session 2>/dev/null").c_str()) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::system((tmux + "kill-server 2>/dev/null").c_str());
    EXPECT_NE(pane.find("VGA mode 13h, 320 x 200"), std::string::npos) << pane;
    EXPECT_NE(pane.find(c.red), std::string::npos) << c.colorTerm << "\n" << pane;
    EXPECT_NE(pane.find(c.blue), std::string::npos) << c.colorTerm << "\n" << pane;
    EXPECT_NE(pane.find("\u2580"), std::string::npos);
    std::ofstream(std::string("pane-") + (c.colorTerm[0] ? c.colorTerm : "256") + ".txt") << pane;
  }
}
