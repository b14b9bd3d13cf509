// The host terminal or script behind the virtual PC's keyboard and text screen.
#include "platform/host_console.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/text_screen.h"

namespace {

// Code page 437, the PC's character set, as Unicode (cell character 0 shows as a blank).
constexpr uint16_t kCodePage437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The adapter's colour numbers (blue is bit 0, green bit 1, red bit 2) as ANSI colour numbers
// (red bit 0, green bit 1, blue bit 2).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr uint16_t kKeyEnter = 0x1C0D;
constexpr uint16_t kKeyBackspace = 0x0E08;
constexpr uint16_t kKeyEscape = 0x011B;
constexpr uint16_t kKeyTab = 0x0F09;
constexpr uint16_t kKeyCtrlC = 0x2E03;
constexpr int kPollMs = 20;            // a poll that finds no key waits this long (about a tick)
constexpr int kEscapeSequenceMs = 30;  // after Escape: how long the rest of a sequence may take

HostConsoleMode mode = HostConsoleMode::Scripted;
bool started = false;
bool rawTerminal = false;
struct termios savedTermios;

// Scripted output, written out at every key wait and at exit.
char pending[4096];
size_t pendingBytes = 0;
size_t lineBytes = 0;       // bytes written since the last line break
bool crEndedLine = false;   // the last byte was a carriage return that ended a line
bool skipLineFeed = false;  // input: the last byte was a carriage return

HostPresenterHooks presenterHooks;

// Interactive drawing: what the terminal shows now.
volatile sig_atomic_t resized = 0;  // SIGWINCH: the terminal changed its size
uint8_t drawnCells[80 * kTextRows * 2];
int drawnColumn = -1;
int drawnRow = -1;
bool drawnOnce = false;

void WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t put = ::write(fd, bytes, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes += put;
    count -= static_cast<size_t>(put);
  }
}

void FlushPending() {
  WriteAll(STDOUT_FILENO, pending, pendingBytes);
  pendingBytes = 0;
}

void PendByte(char c) {
  if (pendingBytes == sizeof pending) FlushPending();
  pending[pendingBytes++] = c;
}

// Scripted console output: plain text, one line per line the program writes.
void ScriptSink(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    char c = bytes[i];
    if (c == '\r') {
      crEndedLine = lineBytes > 0;
      if (crEndedLine) PendByte('\n');
      lineBytes = 0;
      continue;
    }
    if (c == '\n') {
      if (!crEndedLine) PendByte('\n');
      crEndedLine = false;
      lineBytes = 0;
      continue;
    }
    crEndedLine = false;
    PendByte(c);
    if (c != '\a') ++lineBytes;  // the bell takes no place on the line
  }
}

// The program put the cursor elsewhere: what it writes next starts a new line.
void ScriptCursorMoved() {
  if (lineBytes > 0) PendByte('\n');
  lineBytes = 0;
  crEndedLine = false;
}

// A byte read ahead after Escape that began no sequence: the next key.
int heldByte = -1;

// One byte of standard input; false at its end.
bool ReadByte(uint8_t* byte) {
  if (heldByte >= 0) {
    *byte = static_cast<uint8_t>(heldByte);
    heldByte = -1;
    return true;
  }
  for (;;) {
    ssize_t got = ::read(STDIN_FILENO, byte, 1);
    if (got == 1) return true;
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

// True when standard input has a byte (or its end) to give within `ms` milliseconds.
bool InputReady(int ms) {
  if (heldByte >= 0) return true;
  struct pollfd p {};
  p.fd = STDIN_FILENO;
  p.events = POLLIN;
  for (;;) {
    int ready = ::poll(&p, 1, ms);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

// A script byte as a key; false for a line feed that completes a CR LF pair.
bool ScriptKey(uint8_t byte, uint16_t* key) {
  bool afterCr = skipLineFeed;
  skipLineFeed = byte == '\r';
  switch (byte) {
    case '\n':
      if (afterCr) return false;
      *key = kKeyEnter;
      return true;
    case '\r':
      *key = kKeyEnter;
      return true;
    case 8:
    case 0x7F:
      *key = kKeyBackspace;
      return true;
    case 0x1B:
      *key = kKeyEscape;
      return true;
    case 3:
      *key = kKeyCtrlC;
      return true;
    case '\t':
      *key = kKeyTab;
      return true;
    default:
      *key = byte;
      return true;
  }
}

// A key typed into the presenter's window.
bool WindowKey(uint16_t* key) {
  return presenterHooks.WindowKey != nullptr && presenterHooks.WindowKey(key);
}

// A terminal key that the presenter keeps for itself.
bool KeyTaken(uint16_t key) {
  return presenterHooks.KeyTaken != nullptr && presenterHooks.KeyTaken(key);
}

// Waits up to `ms` milliseconds (-1: for ever) for standard input or a key in the presenter's
// window; true when standard input has a byte (or its end) to give.
bool InputOrWindowKey(int ms) {
  int window =
      presenterHooks.WindowKeyDescriptor != nullptr ? presenterHooks.WindowKeyDescriptor() : -1;
  struct pollfd p[2] = {};
  p[0].fd = STDIN_FILENO;
  p[0].events = POLLIN;
  p[1].fd = window;
  p[1].events = POLLIN;
  for (;;) {
    int ready = ::poll(p, window >= 0 ? 2 : 1, ms);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0 && p[0].revents != 0;
  }
}

bool ScriptSource(uint16_t* key) {
  FlushPending();
  uint8_t byte = 0;
  for (;;) {
    if (WindowKey(key)) return true;
    if (!InputOrWindowKey(-1)) continue;
    if (!ReadByte(&byte)) return false;
    if (ScriptKey(byte, key)) return true;
  }
}

int ScriptPoll(uint16_t* key) {
  FlushPending();
  if (WindowKey(key)) return 1;
  while (InputReady(kPollMs)) {
    uint8_t byte = 0;
    if (!ReadByte(&byte)) return -1;
    if (ScriptKey(byte, key)) return 1;
  }
  return 0;
}

// Interactive keys. The terminal sends Escape sequences for the keys without a character:
// CSI (ESC [) or SS3 (ESC O) with a final letter, or CSI with a number and "~".
uint16_t ExtendedKey(uint8_t scan) {
  return static_cast<uint16_t>(scan << 8);
}

uint16_t KeyOfFinalLetter(uint8_t letter) {
  switch (letter) {
    case 'A':
      return ExtendedKey(0x48);  // up
    case 'B':
      return ExtendedKey(0x50);  // down
    case 'C':
      return ExtendedKey(0x4D);  // right
    case 'D':
      return ExtendedKey(0x4B);  // left
    case 'H':
      return ExtendedKey(0x47);  // home
    case 'F':
      return ExtendedKey(0x4F);  // end
    case 'P':
      return ExtendedKey(0x3B);  // F1
    case 'Q':
      return ExtendedKey(0x3C);
    case 'R':
      return ExtendedKey(0x3D);
    case 'S':
      return ExtendedKey(0x3E);  // F4
    default:
      return 0;
  }
}

uint16_t KeyOfNumber(int number) {
  switch (number) {
    case 1:
    case 7:
      return ExtendedKey(0x47);  // home
    case 2:
      return ExtendedKey(0x52);  // insert
    case 3:
      return ExtendedKey(0x53);  // delete
    case 4:
    case 8:
      return ExtendedKey(0x4F);  // end
    case 5:
      return ExtendedKey(0x49);  // page up
    case 6:
      return ExtendedKey(0x51);  // page down
    case 11:
    case 12:
    case 13:
    case 14:
      return ExtendedKey(static_cast<uint8_t>(0x3B + number - 11));  // F1-F4
    case 15:
      return ExtendedKey(0x3F);  // F5
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return ExtendedKey(static_cast<uint8_t>(0x40 + number - 17));  // F6-F10
    case 23:
      return ExtendedKey(0x85);  // F11
    case 24:
      return ExtendedKey(0x86);  // F12
    default:
      return 0;
  }
}

// The rest of a sequence after ESC; 0 when it is no key we know (it is dropped).
uint16_t EscapeSequence() {
  uint8_t introducer = 0;
  if (!InputReady(kEscapeSequenceMs) || !ReadByte(&introducer)) return kKeyEscape;
  if (introducer != '[' && introducer != 'O') {
    heldByte = introducer;  // Escape, then an ordinary key
    return kKeyEscape;
  }
  int number = 0;
  for (int length = 0; length < 16; ++length) {
    uint8_t byte = 0;
    if (!InputReady(kEscapeSequenceMs) || !ReadByte(&byte)) return 0;
    if (byte >= '0' && byte <= '9') {
      number = number * 10 + (byte - '0');
      continue;
    }
    if (byte == ';') {
      number = 0;  // a modifier follows: the key is the same
      continue;
    }
    if (byte == '~') return KeyOfNumber(number);
    if (byte >= 0x40 && byte <= 0x7E) return KeyOfFinalLetter(byte);
  }
  return 0;
}

// One key from the terminal; false when the terminal is gone.
bool TerminalKey(uint16_t* key) {
  for (;;) {
    uint8_t byte = 0;
    if (!ReadByte(&byte)) return false;
    switch (byte) {
      case '\r':
      case '\n':
        *key = kKeyEnter;
        return true;
      case 8:
      case 0x7F:
        *key = kKeyBackspace;
        return true;
      case '\t':
        *key = kKeyTab;
        return true;
      case 3:
        *key = kKeyCtrlC;
        return true;
      case 0x1B:
        *key = EscapeSequence();
        if (*key != 0) return true;
        continue;
      default:
        *key = byte;
        return true;
    }
  }
}

void AppendUtf8(std::string* out, uint16_t code) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

void AppendAttribute(std::string* out, uint8_t attribute) {
  int foreground = kAnsiColour[attribute & 7];
  int background = kAnsiColour[(attribute >> 4) & 7];
  char sgr[40];
  std::snprintf(sgr, sizeof sgr, "\x1b[0;%d;%dm",
                (attribute & 8) != 0 ? 90 + foreground : 30 + foreground, 40 + background);
  out->append(sgr);
}

void TerminalSize(int* columns, int* rows) {
  struct winsize size {};
  *columns = 80;
  *rows = kTextRows;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    *columns = size.ws_col;
    *rows = size.ws_row;
  }
}

void Redraw(bool always) {
  if (presenterHooks.ScreenCovered != nullptr && presenterHooks.ScreenCovered()) return;
  TextScreenView view = ViewTextScreen();
  if (!view.Shown) {    // a graphics mode covers the text screen: its picture is shown elsewhere
    drawnOnce = false;  // and the text is drawn in full when it comes back
    return;
  }
  size_t bytes = static_cast<size_t>(view.Columns) * kTextRows * 2;
  if (resized != 0) {
    resized = 0;
    always = true;
  }
  if (!always && drawnOnce && std::memcmp(drawnCells, view.Cells, bytes) == 0 &&
      drawnColumn == view.CursorColumn && drawnRow == view.CursorRow) {
    return;
  }
  std::memcpy(drawnCells, view.Cells, bytes);
  drawnColumn = view.CursorColumn;
  drawnRow = view.CursorRow;
  drawnOnce = true;
  int columns = 0;
  int rows = 0;
  TerminalSize(&columns, &rows);
  if (columns > view.Columns) columns = view.Columns;
  if (rows > kTextRows) rows = kTextRows;
  std::string out = "\x1b[?25l";
  for (int row = 0; row < rows; ++row) {
    char move[24];
    std::snprintf(move, sizeof move, "\x1b[%d;1H", row + 1);
    out.append(move);
    int lastAttribute = -1;
    for (int column = 0; column < columns; ++column) {
      const uint8_t* cell = view.Cells + (row * view.Columns + column) * 2;
      if (cell[1] != lastAttribute) {
        AppendAttribute(&out, cell[1]);
        lastAttribute = cell[1];
      }
      AppendUtf8(&out, kCodePage437[cell[0]]);
    }
  }
  char cursor[48];
  std::snprintf(cursor, sizeof cursor, "\x1b[0m\x1b[%d;%dH\x1b[?25h", view.CursorRow + 1,
                view.CursorColumn + 1);
  out.append(cursor);
  WriteAll(STDOUT_FILENO, out.data(), out.size());
}

bool TerminalSource(uint16_t* key) {
  for (;;) {
    Redraw(false);
    if (WindowKey(key)) return true;
    if (!InputOrWindowKey(-1)) continue;
    if (!TerminalKey(key)) return false;
    if (!KeyTaken(*key)) return true;
  }
}

int TerminalPoll(uint16_t* key) {
  Redraw(false);
  if (WindowKey(key)) return 1;
  if (!InputOrWindowKey(kPollMs)) return WindowKey(key) ? 1 : 0;
  if (!TerminalKey(key)) return -1;
  return KeyTaken(*key) ? 0 : 1;
}

void RingTerminalBell() {
  WriteAll(STDOUT_FILENO, "\a", 1);
}

// Async-signal-safe: the terminal settings back and the colours reset, on the line below the
// screen.
void RestoreTerminal() {
  if (!rawTerminal) return;
  rawTerminal = false;
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTermios);
  static const char kReset[] = "\x1b[0m\x1b[?25h\x1b[25;1H\r\n";
  WriteAll(STDOUT_FILENO, kReset, sizeof kReset - 1);
}

void OnTermination() {
  if (mode == HostConsoleMode::Scripted) {
    FlushPending();
  } else {
    RestoreTerminal();
  }
}

void OnCrash(int signal) {
  RestoreTerminal();
  RemoveTempFiles();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void OnResize(int) {
  resized = 1;
}

void InstallCrashHandlers() {
  struct sigaction action {};
  action.sa_handler = OnCrash;
  sigemptyset(&action.sa_mask);
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    ::sigaction(signal, &action, nullptr);
}

bool EnterRawMode() {
  if (::tcgetattr(STDIN_FILENO, &savedTermios) != 0) return false;
  struct termios raw = savedTermios;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_lflag |= ISIG;  // Ctrl-C stays SIGINT, as it ends a DOS program
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) return false;
  rawTerminal = true;
  struct sigaction resize {};
  resize.sa_handler = OnResize;
  sigemptyset(&resize.sa_mask);
  ::sigaction(SIGWINCH, &resize, nullptr);
  static const char kClear[] = "\x1b[0m\x1b[2J";
  WriteAll(STDOUT_FILENO, kClear, sizeof kClear - 1);
  return true;
}

}  // namespace

HostConsoleMode StartHostConsole() {
  EnsureMachineStarted();
  if (started) return mode;
  started = true;
  bool terminal = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
  mode = terminal && EnterRawMode() ? HostConsoleMode::Interactive : HostConsoleMode::Scripted;
  if (mode == HostConsoleMode::Interactive) {
    SetKeySource(TerminalSource);
    SetKeyPoll(TerminalPoll);
    SetBellHook(RingTerminalBell);
    SetConsoleSink(nullptr);
  } else {
    SetKeySource(ScriptSource);
    SetKeyPoll(ScriptPoll);
    SetBellHook(nullptr);  // the BEL byte reaches standard output with the rest
    SetConsoleSink(ScriptSink);
    SetCursorMoveHook(ScriptCursorMoved);
  }
  SetTerminationHook(OnTermination);
  InstallCrashHandlers();
  std::atexit(StopHostConsole);
  return mode;
}

void SetHostPresenterHooks(const HostPresenterHooks& hooks) {
  presenterHooks = hooks;
}

void DrawHostScreen() {
  if (started && mode == HostConsoleMode::Interactive && rawTerminal) Redraw(true);
}

void StopHostConsole() {
  if (!started) return;
  if (mode == HostConsoleMode::Scripted) {
    FlushPending();
    return;
  }
  if (rawTerminal) Redraw(false);
  RestoreTerminal();
}
