// The screen window on a real X server (Xvfb): a screenshot of the display taken by an outside
// tool (xwd) shows the VGA picture and the board picture side by side, pixel for pixel; with no
// display the window is refused with a message.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "platform/presenter/png_image.h"
#include "platform/presenter/presenter.h"
#include "platform/presenter/screen_window.h"
#include "platform/registers.h"
#include "platform/screen_picture.h"
#include "tests/support/process_runner.h"

#if ORVA_TEST_X11
#include <X11/Xlib.h>
#include <X11/keysym.h>
#endif

namespace {

ScreenPicture vgaNow;
ScreenPicture boardNow;

bool TakeVga(ScreenPicture* p) {
  *p = vgaNow;
  return p->Graphics;
}
bool TakeBoard(ScreenPicture* p) {
  *p = boardNow;
  return p->Graphics;
}

ScreenPicture Picture(int32_t width, int32_t height, int seed) {
  ScreenPicture p;
  p.Graphics = true;
  p.Mode = 0x13;
  p.Width = width;
  p.Height = height;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      p.Rgb.push_back(static_cast<uint8_t>(x * seed));
      p.Rgb.push_back(static_cast<uint8_t>(y + seed * 40));
      p.Rgb.push_back(static_cast<uint8_t>(x < width / 2 ? 255 - y : (x ^ y)));
    }
  }
  return p;
}

void WaitForKey() {
  Registers r;
  r.a.b.h = 0x00;
  int86(0x16, &r, &r);
}

// An Xvfb of its own for the test.
class VirtualDisplay {
 public:
  // Xvfb picks a free display number itself and writes it to the pipe (-displayfd), so that
  // parallel tests and other X servers on the machine never collide.
  bool Start() {
    int ready[2];
    if (pipe(ready) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      std::string fd = std::to_string(ready[1]);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
            "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    std::string number;
    char c = 0;
    pollfd input{ready[0], POLLIN, 0};
    while (poll(&input, 1, 10000) > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
      number += c;
    close(ready[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    return true;
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& Name() const { return display_; }

 private:
  std::string display_;
  pid_t pid_ = -1;
};

// Where `picture` lies in `shot` (searched by its first row), or false.
bool Find(const PngImage& shot, const ScreenPicture& picture, int32_t* left, int32_t* top) {
  for (int32_t y = 0; y + picture.Height <= shot.Height; ++y) {
    for (int32_t x = 0; x + picture.Width <= shot.Width; ++x) {
      const uint8_t* at = &shot.Pixels[(static_cast<size_t>(y) * shot.Width + x) * 3];
      if (std::equal(picture.Rgb.begin(), picture.Rgb.begin() + picture.Width * 3, at)) {
        *left = x;
        *top = y;
        return true;
      }
    }
  }
  return false;
}

bool Matches(const PngImage& shot, const ScreenPicture& picture, int32_t left, int32_t top) {
  for (int32_t y = 0; y < picture.Height; ++y) {
    const uint8_t* row = &shot.Pixels[(static_cast<size_t>(top + y) * shot.Width + left) * 3];
    if (!std::equal(row, row + picture.Width * 3, picture.Rgb.begin() + y * picture.Width * 3)) {
      return false;
    }
  }
  return true;
}

class ScreenWindow : public testing::Test {
 protected:
  void SetUp() override {
    if (!ScreenWindowBuilt()) GTEST_SKIP() << "this build has no window (SDL2 not found)";
    saved_ = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
    vgaNow = ScreenPicture{};
    boardNow = ScreenPicture{};
    SetPictureSource(PictureSource::Vga, TakeVga);
    SetPictureSource(PictureSource::Targa, TakeBoard);
  }
  void TearDown() override {
    StopPresenter();
    if (saved_.empty()) {
      unsetenv("DISPLAY");
    } else {
      setenv("DISPLAY", saved_.c_str(), 1);
    }
  }
  std::string saved_;
};

TEST_F(ScreenWindow, WithoutADisplayItIsRefusedWithAMessage) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  PresenterSettings settings;
  settings.Window = true;
  std::vector<std::string> messages = StartPresenter(settings, -1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("ORVA_WINDOW: ", 0), 0u) << messages[0];
  EXPECT_NE(messages[0].find("going on without it"), std::string::npos) << messages[0];
  vgaNow = Picture(32, 20, 1);
  WaitForKey();  // the rest of the presenter goes on
  EXPECT_TRUE(PresenterRunning());
}

TEST_F(ScreenWindow, AnOutsideScreenshotShowsBothScreensPixelForPixel) {
  if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xwd", X_OK) != 0 ||
      access("/usr/bin/convert", X_OK) != 0) {
    GTEST_SKIP() << "Xvfb, xwd or ImageMagick is not installed";
  }
  VirtualDisplay display;
  ASSERT_TRUE(display.Start()) << "Xvfb did not start";
  setenv("DISPLAY", display.Name().c_str(), 1);
  PresenterSettings settings;
  settings.Window = true;
  settings.Preview = PreviewSetting::Off;
  ASSERT_TRUE(StartPresenter(settings, -1).empty());
  vgaNow = Picture(320, 200, 3);
  boardNow = Picture(512, 480, 5);
  WaitForKey();
  for (int i = 0; i < 1000 && ScreenWindowFramesShown() < 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(ScreenWindowFramesShown(), 1u);
  // The X server draws in its own time: the display is looked at until the window shows (or ten
  // seconds have passed, for a machine busy with other tests).
  std::string command = "/usr/bin/xwd -root -silent -display " + display.Name() +
                        " | /usr/bin/convert xwd:- png24:shot.png";
  PngImage shot;
  auto look = [&](const std::function<bool()>& seen) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      PngReadNotes notes;
      std::string error;
      if (std::system(command.c_str()) != 0 || !ReadPng("shot.png", &shot, &notes, &error)) {
        continue;
      }
      if (seen()) return true;
    }
    return false;
  };
  int32_t left = 0;
  int32_t top = 0;
  // Both halves: on a busy machine the shot may catch the window drawn in part.
  ASSERT_TRUE(look([&] {
    return Find(shot, vgaNow, &left, &top) && Matches(shot, vgaNow, left, top) &&
           Matches(shot, boardNow, left + vgaNow.Width, top);
  })) << "the VGA picture and the board's beside it are not on the display";
  if (const char* keep = std::getenv("ORVA_KEEP_WINDOW_SHOT")) {
    std::system(("cp shot.png " + std::string(keep)).c_str());
  }
  EXPECT_TRUE(Matches(shot, vgaNow, left, top));
  EXPECT_TRUE(Matches(shot, boardNow, left + vgaNow.Width, top)) << "the board, to its right";
  // The VGA goes back to text mode: its half leaves the window, the board stays.
  const ScreenPicture vgaBefore = vgaNow;
  vgaNow = ScreenPicture{};
  WaitForKey();
  ASSERT_TRUE(look([&] {
    int32_t x = 0;
    int32_t y = 0;
    return !Find(shot, vgaBefore, &x, &y) && Find(shot, boardNow, &left, &top);
  })) << "the board alone is not on the display";
  EXPECT_TRUE(Matches(shot, boardNow, left, top));
  StopPresenter();
}

#if ORVA_TEST_X11
// The window as the X server knows it: the one top-level window (no window manager runs).
Window TopWindow(Display* display) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(display, children[i], &a) != 0 && a.map_state == IsViewable) {
        found = children[i];
      }
    }
    XFree(children);
  }
  return found;
}

void Type(Display* display, Window window, KeySym symbol) {
  XKeyEvent key{};
  key.display = display;
  key.window = window;
  key.root = DefaultRootWindow(display);
  key.same_screen = True;
  key.keycode = XKeysymToKeycode(display, symbol);
  for (int type : {KeyPress, KeyRelease}) {
    key.type = type;
    XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
               reinterpret_cast<XEvent*>(&key));
  }
  XFlush(display);
}

std::vector<uint16_t> CollectKeys(size_t count) {
  std::vector<uint16_t> keys;
  for (int i = 0; i < 1000 && keys.size() < count; ++i) {
    uint16_t key = 0;
    if (TakePresenterKey(&key)) {
      keys.push_back(key);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return keys;
}

TEST_F(ScreenWindow, KeysTypedIntoItAndClosingItReachTheProgram) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  VirtualDisplay display;
  ASSERT_TRUE(display.Start()) << "Xvfb did not start";
  setenv("DISPLAY", display.Name().c_str(), 1);
  PresenterSettings settings;
  settings.Window = true;
  settings.Preview = PreviewSetting::Off;
  ASSERT_TRUE(StartPresenter(settings, -1).empty());
  EXPECT_GE(PresenterKeyDescriptor(), 0);
  vgaNow = Picture(64, 40, 2);
  WaitForKey();
  for (int i = 0; i < 1000 && ScreenWindowFramesShown() < 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Display* x = XOpenDisplay(display.Name().c_str());
  ASSERT_NE(x, nullptr);
  Window window = TopWindow(x);
  ASSERT_NE(window, 0u);
  XSetInputFocus(x, window, RevertToParent, CurrentTime);
  XSync(x, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // SDL sees the focus
  for (KeySym symbol : {XK_4, XK_5, XK_Return, XK_BackSpace})
    Type(x, window, symbol);
  EXPECT_EQ(CollectKeys(4), (std::vector<uint16_t>{'4', '5', 0x1C0D, 0x0E08}));
  // F12 in the window takes screenshots instead of reaching the program.
  Type(x, window, XK_F12);
  Type(x, window, XK_7);
  EXPECT_EQ(CollectKeys(1), std::vector<uint16_t>{'7'});
  EXPECT_EQ(ScreenshotsWritten(), 1u);
  // Closing the window (as a window manager asks it to) types the menu's way out.
  XClientMessageEvent close{};
  close.type = ClientMessage;
  close.window = window;
  close.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  close.format = 32;
  close.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  close.data.l[1] = CurrentTime;
  XSendEvent(x, window, False, NoEventMask, reinterpret_cast<XEvent*>(&close));
  XFlush(x);
  EXPECT_EQ(CollectKeys(5), (std::vector<uint16_t>{0x011B, '1', '0', '0', 0x1C0D}));
  XCloseDisplay(x);
  StopPresenter();
}
#endif

}  // namespace
