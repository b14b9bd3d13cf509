// The presenter: takes the screen pictures when the program waits for a key and shows them in
// the terminal, as screenshots and in the window.
//
// Which screen the terminal previews: the VGA screen while it is in a graphics mode; the board
// at the wait right after its picture changed (the pause after an item that drew on it), since
// the board keeps its picture for the rest of the run while the menu goes back to its text
// screen (a board that only went black, as opening it makes it, is not shown). When both qualify
// the setting decides, by default the one whose picture changed last.
#include "platform/presenter/presenter.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/address_space.h"
#include "platform/host_console.h"
#include "platform/keyboard.h"
#include "platform/presenter/png_image.h"
#include "platform/presenter/screen_window.h"
#include "platform/presenter/terminal_preview.h"
#include "platform/video_bios.h"

namespace {

// Compares the two emulated screens with their previous pictures at each key wait and passes on
// what changed. The keyboard's wait hook calls PresentScreens, which fetches both pictures, stamps
// changes with a running count, saves screenshots, updates the window and lets Preview draw one
// screen in the terminal. StartPresenter sets up the shared state and installs the hook;
// StopPresenter removes it and restores the terminal. Both screen numbers index the arrays in that
// state.
constexpr int kVga = 0;
constexpr int kTarga = 1;
constexpr const char* kScreenNames[2] = {"vga", "targa"};
constexpr uint32_t kMaxShotNumber = 99999;

struct State {
  bool running = false;
  PresenterSettings settings;
  int terminal = -1;
  bool preview = false;
  bool window = false;
  TerminalColours colours = TerminalColours::Palette256;
  std::array<ScreenPicture, 2> last;
  std::array<uint64_t, 2> changedAt{};
  // Serves as the clock for changedAt. It is raised before the first comparison, so a stamp of 0
  // means the screen has had no change worth showing.
  uint64_t presents = 0;
  int shown = -1;  // the screen in the terminal preview, -1 for none
  int32_t shownColumns = 0;
  int32_t shownRows = 0;
  uint32_t nextShot = 1;
  uint32_t shotsWritten = 0;
};

State state;
// Kept outside State so that starting or stopping the presenter does not lose it.
void (*redrawTextScreen)() = nullptr;

bool SamePicture(const ScreenPicture& a, const ScreenPicture& b) {
  return a.Graphics == b.Graphics && a.Mode == b.Mode && a.Width == b.Width &&
         a.Height == b.Height && a.Rgb == b.Rgb;
}

// The size test lets later code index Rgb by width and height: 320 x 200 needs exactly 192000
// bytes.
bool Usable(const ScreenPicture& picture) {
  return picture.Graphics && picture.Width > 0 && picture.Height > 0 &&
         picture.Rgb.size() == static_cast<size_t>(picture.Width) * picture.Height * 3;
}

// An empty picture also counts as black, so callers test Usable first.
bool AllBlack(const ScreenPicture& picture) {
  return std::all_of(picture.Rgb.begin(), picture.Rgb.end(), [](uint8_t v) { return v == 0; });
}

// A write may take only part of the text, so the loop goes on from there. An interrupted call is
// repeated; on another failure the rest of the text is dropped.
void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Asks the terminal first, then COLUMNS and LINES, then settles for 80 x 25. Sizes of a single row
// are refused at both steps.
void TerminalSize(int32_t* columns, int32_t* rows) {
  winsize size{};
  if (state.terminal >= 0 && ioctl(state.terminal, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
      size.ws_row > 1) {
    *columns = size.ws_col;
    *rows = size.ws_row;
    return;
  }
  const char* c = std::getenv("COLUMNS");
  const char* r = std::getenv("LINES");
  *columns = c != nullptr && std::atoi(c) > 0 ? std::atoi(c) : 80;
  *rows = r != nullptr && std::atoi(r) > 1 ? std::atoi(r) : 25;
}

// The bottom row of the colour text screen (the menu's message line), trailing blanks removed.
std::string TextScreenMessage() {
  if (PeekByte(kBiosDataSegment, kBdaVideoMode) > 3) return {};
  std::string row;
  for (uint16_t column = 0; column < 80; ++column) {
    // Each cell is a character byte followed by an attribute byte, so row 24 starts at offset 24 x
    // 80 x 2 = 3840. Bytes outside printable ASCII become blanks.
    uint8_t c = PeekByte(0xB800, static_cast<uint16_t>((24 * 80 + column) * 2));
    row += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : ' ';
  }
  // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased.
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

std::string Caption(int screen) {
  const ScreenPicture& picture = state.last[screen];
  char text[80];
  if (screen == kVga) {
    std::snprintf(text, sizeof text, " VGA mode %Xh, %d x %d ", picture.Mode, picture.Width,
                  picture.Height);
  } else {
    std::snprintf(text, sizeof text, " TARGA board, %d x %d ", picture.Width, picture.Height);
  }
  std::string caption = text;
  // Only the board's caption carries the message line, since the board's picture hides a text
  // screen that may still hold a prompt.
  std::string message = screen == kTarga ? TextScreenMessage() : std::string();
  size_t start = message.find_first_not_of(' ');
  if (start != std::string::npos) caption += "| " + message.substr(start);
  return caption;
}

int ChooseScreen() {
  bool vga = Usable(state.last[kVga]);
  // The board qualifies only in the round that changed it: a change stamped 7 no longer counts
  // when presents reaches 8.
  bool board = Usable(state.last[kTarga]) && state.changedAt[kTarga] == state.presents;
  if (!vga && !board) return -1;
  if (vga != board) return vga ? kVga : kTarga;
  if (state.settings.Screen == PreviewScreen::Vga) return kVga;
  if (state.settings.Screen == PreviewScreen::Targa) return kTarga;
  // When both changed in the same round the stamps are equal and the VGA screen wins.
  return state.changedAt[kTarga] > state.changedAt[kVga] ? kTarga : kVga;
}

void LeavePreview() {
  // Cleared before the redraw, so that PreviewShowing already answers false while the text screen
  // is drawn.
  state.shown = -1;
  // Resets colours, clears the screen, moves the cursor home and shows it again, undoing the
  // hidden cursor from Preview.
  WriteAll(state.terminal, "\x1b[0m\x1b[2J\x1b[H\x1b[?25h");
  if (redrawTextScreen != nullptr) redrawTextScreen();
}

void Preview(const std::array<bool, 2>& changed) {
  int screen = ChooseScreen();
  if (screen < 0) {
    if (state.shown >= 0) LeavePreview();
    return;
  }
  int32_t columns = 0;
  int32_t rows = 0;
  TerminalSize(&columns, &rows);
  // Nothing is sent while the same screen, picture and terminal size are already up. A resized
  // terminal forces a new drawing even if the picture is unchanged.
  if (screen == state.shown && !changed[screen] && columns == state.shownColumns &&
      rows == state.shownRows) {
    return;
  }
  std::string text =
      RenderPreview(state.last[screen], columns, rows, state.colours, Caption(screen));
  // An empty rendering leaves shown and its sizes as they were, so the next wait tries again.
  if (text.empty()) return;
  WriteAll(state.terminal, "\x1b[?25l" + text);
  state.shown = screen;
  state.shownColumns = columns;
  state.shownRows = rows;
}

std::string ShotFolder() {
  return state.settings.ScreenshotFolder.empty() ? std::string(".")
                                                 : state.settings.ScreenshotFolder;
}

// Writes one picture under the next free number; the path, or empty when it failed.
std::string WriteShot(const ScreenPicture& picture, int screen) {
  PngImage image;
  image.Width = picture.Width;
  image.Height = picture.Height;
  image.Layout = PngLayout::Rgb;
  image.Pixels = picture.Rgb;
  // Both screens share one running number, giving for example 0001-vga.png and then
  // 0002-targa.png. The counter lives in state, so later calls do not search from the start again.
  for (; state.nextShot <= kMaxShotNumber; ++state.nextShot) {
    char name[32];
    std::snprintf(name, sizeof name, "/%04u-%s.png", state.nextShot, kScreenNames[screen]);
    std::string path = ShotFolder() + name;
    // Created exclusively: a file already there (an earlier run's) is never overwritten.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    // Errors other than an existing name, such as a missing folder, would repeat for every number,
    // so the search stops.
    if (fd < 0) return {};
    // The number is used up even if writing fails below.
    ++state.nextShot;
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
      close(fd);
      unlink(path.c_str());
      return {};
    }
    std::string error;
    bool written = WritePngStream(file, image, &error);
    if (std::fclose(file) != 0) written = false;
    if (!written) {
      unlink(path.c_str());
      return {};
    }
    ++state.shotsWritten;
    return path;
  }
  return {};
}

void OnKeyWait() {
  PresentScreens();
}

// An unknown word leaves value untouched, so the caller keeps its default and can report the
// problem.
bool ParsePreview(const char* text, PreviewSetting* value) {
  std::string t = text;
  if (t == "auto")
    *value = PreviewSetting::Auto;
  else if (t == "on" || t == "1")
    *value = PreviewSetting::On;
  else if (t == "off" || t == "0")
    *value = PreviewSetting::Off;
  else
    return false;
  return true;
}

bool ParseScreen(const char* text, PreviewScreen* value) {
  std::string t = text;
  if (t == "last")
    *value = PreviewScreen::Last;
  else if (t == "vga")
    *value = PreviewScreen::Vga;
  else if (t == "targa")
    *value = PreviewScreen::Targa;
  else
    return false;
  return true;
}

}  // namespace

PresenterSettings PresenterSettingsFromHost(std::vector<std::string>* problems) {
  PresenterSettings settings;
  if (const char* v = std::getenv("ORVA_PREVIEW"); v != nullptr && *v != 0) {
    if (!ParsePreview(v, &settings.Preview)) {
      problems->push_back(std::string("ORVA_PREVIEW wants auto, on or off, not '") + v + "'");
    }
  }
  if (const char* v = std::getenv("ORVA_PREVIEW_SCREEN"); v != nullptr && *v != 0) {
    if (!ParseScreen(v, &settings.Screen)) {
      problems->push_back(std::string("ORVA_PREVIEW_SCREEN wants last, vga or targa, not '") + v +
                          "'");
    }
  }
  // Unlike the other settings, an empty value is taken over too; it means no automatic
  // screenshots.
  if (const char* v = std::getenv("ORVA_SCREENSHOTS"); v != nullptr) settings.ScreenshotFolder = v;
  if (const char* v = std::getenv("ORVA_WINDOW"); v != nullptr && *v != 0) {
    std::string t = v;
    if (t == "1" || t == "on") {
      settings.Window = true;
    } else if (t != "0" && t != "off") {
      problems->push_back(std::string("ORVA_WINDOW wants 1 or 0, not '") + v + "'");
    }
  }
  return settings;
}

std::vector<std::string> StartPresenter(const PresenterSettings& settings, int terminal) {
  // A running presenter must let go of its hook and window before the state that records them is
  // overwritten.
  StopPresenter();
  std::vector<std::string> messages;
  state = State{};
  state.settings = settings;
  state.terminal = terminal;
  // Automatic preview needs a terminal on both the output and standard input. The setting On needs
  // just a valid descriptor.
  bool interactive = terminal >= 0 && isatty(terminal) != 0 && isatty(STDIN_FILENO) != 0;
  state.preview = terminal >= 0 && (settings.Preview == PreviewSetting::On ||
                                    (settings.Preview == PreviewSetting::Auto && interactive));
  state.colours = TerminalColoursFor(std::getenv("COLORTERM"));
  if (!settings.ScreenshotFolder.empty()) {
    struct stat info {};
    // The result of mkdir is not looked at; the second stat decides. That also catches a plain
    // file of the same name.
    if (stat(settings.ScreenshotFolder.c_str(), &info) != 0) {
      mkdir(settings.ScreenshotFolder.c_str(), 0777);
    }
    if (stat(settings.ScreenshotFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      messages.push_back("ORVA_SCREENSHOTS: " + settings.ScreenshotFolder +
                         " is not a folder that can be made; no screenshots");
      state.settings.ScreenshotFolder.clear();
    }
  }
  if (settings.Window) {
    std::string why;
    state.window = OpenScreenWindow(&why);
    if (!state.window) messages.push_back("ORVA_WINDOW: " + why + "; going on without it");
  }
  state.running = true;
  // ResetKeyboard does not touch this hook, so the presenter stays attached across machine resets.
  SetKeyWaitHook(OnKeyWait);
  return messages;
}

void StopPresenter() {
  // Makes repeated calls do nothing, as when the exit handler runs after an explicit stop.
  if (!state.running) return;
  SetKeyWaitHook(nullptr);
  if (state.shown >= 0) WriteAll(state.terminal, "\x1b[0m\x1b[?25h");
  if (state.window) CloseScreenWindow();
  state = State{};
}

bool PresenterRunning() {
  return state.running;
}

void PresentScreens() {
  if (!state.running) return;
  // Counted before the comparison, so a change found in this round is stamped with the value
  // ChooseScreen tests against.
  ++state.presents;
  std::array<ScreenPicture, 2> now;
  PictureOfVgaScreen(&now[kVga]);
  PictureOfTargaBoard(&now[kTarga]);
  std::array<bool, 2> changed{};
  bool anyChange = false;
  for (int screen : {kVga, kTarga}) {
    bool same = SamePicture(now[screen], state.last[screen]);
    // This includes a screen going dark or leaving graphics mode, so the window follows those too;
    // changed is stricter and drives screenshots and the preview.
    anyChange = anyChange || !same;
    // A board that only went dark (opened, or cleared) has nothing to show.
    changed[screen] = !same && Usable(now[screen]) && (screen == kVga || !AllBlack(now[screen]));
    if (changed[screen]) state.changedAt[screen] = state.presents;
    // Moves the picture out of now, so code from here on reads state.last.
    state.last[screen] = std::move(now[screen]);
    if (changed[screen] && !state.settings.ScreenshotFolder.empty()) {
      WriteShot(state.last[screen], screen);
    }
  }
  if (state.window && anyChange) ShowOnScreenWindow(state.last[kVga], state.last[kTarga]);
  // Runs after the loop because choosing a screen needs the new pictures and stamps of both.
  if (state.preview) Preview(changed);
}

// Takes fresh pictures without updating last or changedAt, so a requested screenshot does not hide
// a change from the next wait. Without a configured folder the files go to the current one.
std::vector<std::string> TakeScreenshots() {
  std::vector<std::string> paths;
  std::array<ScreenPicture, 2> now;
  PictureOfVgaScreen(&now[kVga]);
  PictureOfTargaBoard(&now[kTarga]);
  for (int screen : {kVga, kTarga}) {
    if (!Usable(now[screen])) continue;
    std::string path = WriteShot(now[screen], screen);
    if (!path.empty()) paths.push_back(path);
  }
  return paths;
}

bool PreviewShowing() {
  return state.shown >= 0;
}

void SetTextScreenRedraw(void (*redraw)()) {
  redrawTextScreen = redraw;
}

bool TakePresenterKey(uint16_t* key) {
  if (!state.window) return false;
  // Screenshot keys are acted on and swallowed here, and the loop goes on to the next key, so the
  // program does not see them.
  while (TakeScreenWindowKey(key)) {
    if (*key != kScreenshotKey) return true;
    TakeScreenshots();
  }
  return false;
}

int PresenterKeyDescriptor() {
  return state.window ? ScreenWindowKeyDescriptor() : -1;
}

bool TakeScreenshotKey(uint16_t key) {
  // True tells the caller that the key has been used up; other keys pass through.
  if (key != kScreenshotKey) return false;
  TakeScreenshots();
  return true;
}

std::vector<std::string> StartPresenterOnHostConsole() {
  std::vector<std::string> messages;
  PresenterSettings settings = PresenterSettingsFromHost(&messages);
  // Setting problems are listed first, followed by those met while starting.
  std::vector<std::string> started = StartPresenter(settings, STDOUT_FILENO);
  messages.insert(messages.end(), started.begin(), started.end());
  SetTextScreenRedraw(DrawHostScreen);
  HostPresenterHooks hooks;
  hooks.ScreenCovered = PreviewShowing;
  hooks.KeyTaken = TakeScreenshotKey;
  hooks.WindowKey = TakePresenterKey;
  hooks.WindowKeyDescriptor = PresenterKeyDescriptor;
  SetHostPresenterHooks(hooks);
  // The window's thread must be joined before the program's statics go.
  std::atexit(StopPresenter);
  return messages;
}

// Counts automatic and requested pictures alike, and returns to zero when the state is replaced.
uint32_t ScreenshotsWritten() {
  return state.shotsWritten;
}
