// The screen window with SDL2. Every SDL call happens on the window's thread: it opens the
// window, draws the latest pictures it was handed whenever they change or the window is
// exposed, and turns key presses into BIOS key words for the program's thread to collect.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/presenter/screen_window.h"

namespace {

// BIOS key words (scan code << 8 | character) of the keys that have no character of their own.
constexpr uint16_t kKeyEnter = 0x1C0D;
constexpr uint16_t kKeyEscape = 0x011B;
constexpr uint16_t kKeyBackspace = 0x0E08;
constexpr uint16_t kKeyTab = 0x0F09;
constexpr uint16_t kKeyUp = 0x4800;
constexpr uint16_t kKeyDown = 0x5000;
constexpr uint16_t kKeyLeft = 0x4B00;
constexpr uint16_t kKeyRight = 0x4D00;
constexpr uint16_t kKeyF12 = 0x8600;

// The longest the window's thread waits for an event before it looks at the shared state again, so
// a new picture or a stop request is noticed within about 15 ms of an idle wait.
constexpr int kWaitMs = 15;

// What the two threads exchange, guarded by `lock`. Run sets either `ready` or `failed` once,
// which ends the wait in OpenScreenWindow.
struct Shared {
  std::mutex lock;
  std::condition_variable started;
  bool ready = false;
  bool failed = false;
  std::string failure;
  bool stop = false;
  // Set with each pair of pictures handed over and cleared when Run copies them. A second pair
  // arriving before that replaces the first, so `frames` can lag behind the number of calls.
  bool fresh = false;
  ScreenPicture vga;
  ScreenPicture board;
  std::deque<uint16_t> keys;
  uint32_t frames = 0;
};

// Null while the window is closed. It is created before the worker starts and deleted after the
// worker is joined, so code on the window's thread uses it without a check.
Shared* shared = nullptr;
std::thread worker;
int keyPipe[2] = {-1, -1};

// The key is queued before the byte is written, so a reader woken by the pipe finds it there. The
// lock is released first to keep the system call outside it.
void QueueKey(uint16_t key) {
  {
    std::lock_guard<std::mutex> guard(shared->lock);
    shared->keys.push_back(key);
  }
  char byte = 1;
  [[maybe_unused]] ssize_t n = write(keyPipe[1], &byte, 1);
}

// Returns 0 for keys not listed. Printable characters are left out on purpose: they arrive as text
// input, and listing them here would queue them twice.
uint16_t KeyWord(SDL_Keycode code) {
  switch (code) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return kKeyEnter;
    case SDLK_ESCAPE:
      return kKeyEscape;
    case SDLK_BACKSPACE:
      return kKeyBackspace;
    case SDLK_TAB:
      return kKeyTab;
    case SDLK_UP:
      return kKeyUp;
    case SDLK_DOWN:
      return kKeyDown;
    case SDLK_LEFT:
      return kKeyLeft;
    case SDLK_RIGHT:
      return kKeyRight;
    case SDLK_F12:
      return kKeyF12;
    default:
      return 0;
  }
}

// Whole-number enlargement that still fits nine tenths of the display.
int ScaleFactor(int width, int height) {
  SDL_DisplayMode display;
  // The size test also guards the divisions below against zero.
  if (SDL_GetDesktopDisplayMode(0, &display) != 0 || width < 1 || height < 1) return 1;
  // A 640 x 480 picture on a 1920 x 1080 display gives min(1728 / 640, 972 / 480) = 2. A picture
  // too large for the display comes out as 0 and is raised to 1.
  int factor = std::min(display.w * 9 / 10 / width, display.h * 9 / 10 / height);
  return std::clamp(factor, 1, 8);
}

void Blit(SDL_Surface* target, const ScreenPicture& picture, int left, int factor) {
  if (!picture.Graphics || picture.Width < 1 || picture.Height < 1) return;
  // The surface borrows the picture's pixels instead of copying them, so the picture must outlive
  // it; freeing the surface leaves the pixels alone.
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<uint8_t*>(picture.Rgb.data()), picture.Width, picture.Height, 24,
      picture.Width * 3, SDL_PIXELFORMAT_RGB24);
  if (source == nullptr) return;
  SDL_Rect where{left, 0, picture.Width * factor, picture.Height * factor};
  if (factor == 1) {
    SDL_BlitSurface(source, nullptr, target, &where);
  } else {
    SDL_BlitScaled(source, nullptr, target, &where);
  }
  SDL_FreeSurface(source);
}

// Sizes the window for the pictures and draws them, the VGA screen on the left.
void Draw(SDL_Window* window, const ScreenPicture& vga, const ScreenPicture& board) {
  int vgaWidth = vga.Graphics ? vga.Width : 0;
  int boardWidth = board.Graphics ? board.Width : 0;
  int width = vgaWidth + boardWidth;
  int height = std::max(vga.Graphics ? vga.Height : 0, board.Graphics ? board.Height : 0);
  // With no picture to show, the window stays at a black 320 x 200, because both Blit calls return
  // at once.
  if (width == 0 || height == 0) {
    width = 320;
    height = 200;
  }
  int factor = ScaleFactor(width, height);
  int shownWidth = 0;
  int shownHeight = 0;
  SDL_GetWindowSize(window, &shownWidth, &shownHeight);
  // Done only when the size differs, since centring again on each frame would pull back a window
  // the person has moved.
  if (shownWidth != width * factor || shownHeight != height * factor) {
    SDL_SetWindowSize(window, width * factor, height * factor);
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
  // Fetched after the resize, because changing the window's size invalidates the surface obtained
  // earlier.
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) return;
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  Blit(surface, vga, 0, factor);
  Blit(surface, board, vgaWidth * factor, factor);
  SDL_UpdateWindowSurface(window);
}

void Handle(const SDL_Event& event, SDL_Window* window, bool* redraw) {
  switch (event.type) {
    case SDL_QUIT:
      // Closing the window leaves the program the way its menu is left.
      for (uint16_t key : {kKeyEscape, uint16_t{'1'}, uint16_t{'0'}, uint16_t{'0'}, kKeyEnter}) {
        QueueKey(key);
      }
      // The window is only hidden; the thread keeps running until CloseScreenWindow stops it.
      SDL_HideWindow(window);
      return;
    case SDL_TEXTINPUT:
      for (const char* c = event.text.text; *c != 0; ++c) {
        // Text arrives as UTF-8; bytes outside printable ASCII are dropped. The scan code half
        // stays zero, so "A" is queued as 0x0041.
        if (*c >= 0x20 && *c < 0x7F) QueueKey(static_cast<uint8_t>(*c));
      }
      return;
    case SDL_KEYDOWN:
      if (uint16_t key = KeyWord(event.key.keysym.sym); key != 0) QueueKey(key);
      return;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        *redraw = true;
      }
      return;
    default:
      return;
  }
}

void Fail(const std::string& why) {
  std::lock_guard<std::mutex> guard(shared->lock);
  shared->failed = true;
  shared->failure = why;
  shared->started.notify_all();
}

// True when the host names a display to open the window on (or names SDL's driver itself).
bool DisplayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != 0) return true;
  }
  return false;
}

void Run() {
  // Must come before SDL_Init. Otherwise SDL would catch SIGINT and SIGTERM and turn them into
  // quit events, taking Ctrl-C away from the program.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Without a named display SDL would fall back to drivers that show nobody anything.
  if (!DisplayNamed()) {
    Fail("no display for the window (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    return;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    Fail(std::string("no display for the window (") + SDL_GetError() + ")");
    return;
  }
  SDL_Window* window = SDL_CreateWindow("ORVA virtual PC", SDL_WINDOWPOS_UNDEFINED,
                                        SDL_WINDOWPOS_UNDEFINED, 320, 200, SDL_WINDOW_SHOWN);
  if (window == nullptr) {
    Fail(std::string("the window cannot be opened (") + SDL_GetError() + ")");
    SDL_Quit();
    return;
  }
  // SDL sends the text events that Handle relies on only while text input is on.
  SDL_StartTextInput();
  {
    std::lock_guard<std::mutex> guard(shared->lock);
    shared->ready = true;
    shared->started.notify_all();
  }
  // The thread's own copies, so drawing and later exposures need no lock.
  ScreenPicture vga;
  ScreenPicture board;
  bool redraw = true;
  for (;;) {
    bool drawnFresh = false;
    {
      std::lock_guard<std::mutex> guard(shared->lock);
      if (shared->stop) break;
      if (shared->fresh) {
        vga = shared->vga;
        board = shared->board;
        shared->fresh = false;
        redraw = true;
        drawnFresh = true;
      }
    }
    if (redraw) {
      Draw(window, vga, board);
      redraw = false;
      // Redraws caused by exposure or resizing are not counted, only those that show newly handed
      // pictures.
      if (drawnFresh) {
        std::lock_guard<std::mutex> guard(shared->lock);
        ++shared->frames;
      }
    }
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, kWaitMs) != 0) {
      // Drains the waiting events before the next drawing, so a burst of exposures costs one
      // redraw.
      do {
        Handle(event, window, &redraw);
      } while (SDL_PollEvent(&event) != 0);
    }
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace

bool ScreenWindowBuilt() {
  return true;
}

bool OpenScreenWindow(std::string* message) {
  if (shared != nullptr) return true;
  if (pipe(keyPipe) != 0) {
    *message = "the window cannot be opened (no pipe)";
    return false;
  }
  // Neither end may block: a full pipe must not stall the window's thread, nor an empty one the
  // program's thread.
  fcntl(keyPipe[0], F_SETFL, O_NONBLOCK);
  fcntl(keyPipe[1], F_SETFL, O_NONBLOCK);
  shared = new Shared;
  worker = std::thread(Run);
  bool ready = false;
  {
    std::unique_lock<std::mutex> guard(shared->lock);
    // The condition also covers a worker that reported before this wait began, and spurious
    // wake-ups.
    shared->started.wait(guard, [] { return shared->ready || shared->failed; });
    ready = shared->ready;
    if (!ready) *message = shared->failure;
  }
  // Called after the guard's block has ended, because CloseScreenWindow takes the same lock. It
  // also resets the state, so opening can be tried again.
  if (!ready) CloseScreenWindow();
  return ready;
}

void ShowOnScreenWindow(const ScreenPicture& vga, const ScreenPicture& board) {
  if (shared == nullptr) return;
  std::lock_guard<std::mutex> guard(shared->lock);
  shared->vga = vga;
  shared->board = board;
  shared->fresh = true;
}

bool TakeScreenWindowKey(uint16_t* key) {
  if (shared == nullptr) return false;
  std::lock_guard<std::mutex> guard(shared->lock);
  if (shared->keys.empty()) return false;
  *key = shared->keys.front();
  shared->keys.pop_front();
  char byte = 0;
  // One byte out for one key out, matching the single byte QueueKey writes.
  [[maybe_unused]] ssize_t n = read(keyPipe[0], &byte, 1);
  return true;
}

int ScreenWindowKeyDescriptor() {
  return shared == nullptr ? -1 : keyPipe[0];
}

uint32_t ScreenWindowFramesShown() {
  if (shared == nullptr) return 0;
  std::lock_guard<std::mutex> guard(shared->lock);
  return shared->frames;
}

void CloseScreenWindow() {
  if (shared == nullptr) return;
  {
    std::lock_guard<std::mutex> guard(shared->lock);
    shared->stop = true;
  }
  // Joined with the lock released, since Run needs it to see `stop`. The shared state and the pipe
  // go afterwards because the worker may use both until it ends.
  worker.join();
  delete shared;
  shared = nullptr;
  close(keyPipe[0]);
  close(keyPipe[1]);
  keyPipe[0] = keyPipe[1] = -1;
}
