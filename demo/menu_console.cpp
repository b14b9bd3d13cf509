// The menu's console routines over the DOS console, the BIOS video and keyboard services and the
// text buffer.
#include "demo/menu_console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/status.h"
#include "platform/address_space.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "platform/registers.h"
#include "platform/video_bios.h"

namespace {

// Gives the menu its prompts, messages and saved screens by three routes to the same text screen:
// DOS character output, BIOS interrupts for cursor, mode and keys, and direct access to the text
// buffer. The prompts run through one line editor, convert or keep its text and then blank the
// bottom row. Saving and restoring a rectangle ask the BIOS for the active page, turn rows into
// buffer offsets and hand them to one copier, which waits for retraces where the adapter needs it.
// No state is kept here between calls: mode, page and adapter are looked up again when needed.
constexpr int16_t kIntegerLimit = 5;
constexpr int16_t kTextLimit = 128;
constexpr char kBackspace = 8;
constexpr char kCarriageReturn = 13;
constexpr char kLineFeed = 10;

// Snow-free copying on a colour adapter without EGA: a block fits in a vertical retrace, single
// bytes fit in a horizontal one.
constexpr uint16_t kRetraceBlockWords = 240;
constexpr uint16_t kHorizontalPieceWords = 94;
constexpr uint8_t kHorizontalRetrace = 0x01;
constexpr uint8_t kVerticalRetrace = 0x08;

struct Preset {
  const char* name;
  int16_t value;
};
// Negative codes keep the presets apart from the typed numbers 1..255, so one int16_t carries
// either. The names must stay upper case because ParseQfactor folds its input before comparing.
constexpr Preset kPresets[] = {{"PQ1", -1}, {"PQ2", -2}, {"QFS", -3}, {"QMS", -4}, {"QS", -5},
                               {"SQS", -6}, {"SQT", -7}, {"MCQ", -8}, {"MC", -9}};

int16_t Columns() {
  return PeekByte(kBiosDataSegment, kBdaVideoMode) == 1 ? 40 : 80;
}

// Bits 4 and 5 of the BIOS equipment word, both set, mean a monochrome adapter, whose text buffer
// lies at segment B000h instead of B800h.
bool MonochromeBuffer() {
  return (PeekWord(kBiosDataSegment, kBdaEquipment) & 0x0030) == 0x0030;
}

uint16_t BufferSegment() {
  return MonochromeBuffer() ? 0xB000 : 0xB800;
}

// A cell is two bytes, character and attribute, hence the doubling at the end. Row 24, column 0 of
// page 0 with 80 columns gives 24 * 80 * 2 = 3840.
uint16_t CellOffset(int16_t page, int16_t row, int16_t column) {
  return static_cast<uint16_t>((page * 2048 + row * Columns() + column) * 2);
}

// Spins until the bit reads as asked, with no time limit. Callers wait for clear and then for set,
// which catches the start of a retrace rather than the tail of one already running.
void WaitStatus(uint16_t port, uint8_t bit, bool set) {
  while (((inp(port) & bit) != 0) != set) {
  }
}

void CopyWord(uint16_t segment, uint16_t offset, uint8_t* buffer, bool toScreen) {
  for (uint16_t b = 0; b < 2; ++b) {
    uint8_t* cell = RealAddress(segment, static_cast<uint16_t>(offset + b));
    if (toScreen) {
      *cell = buffer[b];
    } else {
      buffer[b] = *cell;
    }
  }
}

// Copies `words` cells between the buffer and the text buffer at `offset`.
void CopyCells(uint16_t offset, uint8_t* buffer, uint16_t words, bool toScreen) {
  uint16_t segment = BufferSegment();
  // The status port lies 6 above the CRTC base port: 3D4h gives 3DAh, 3B4h gives 3BAh.
  uint16_t status = static_cast<uint16_t>(PeekWord(kBiosDataSegment, kBdaCrtcBase) + 6);
  while (words > 0) {
    uint8_t egaInfo = PeekByte(kBiosDataSegment, kBdaEgaInfo);
    // No waiting is needed on a monochrome buffer, on an active EGA (info byte non-zero with bit 3
    // clear) or in a mode above 3.
    bool atOnce = MonochromeBuffer() || (egaInfo != 0 && (egaInfo & 0x08) == 0) ||
                  PeekByte(kBiosDataSegment, kBdaVideoMode) > 3;
    // With atOnce the piece is the whole run and the loop ends after one pass. Otherwise 300 cells
    // go as 240 in one vertical retrace, then the remaining 60 as 120 single bytes in horizontal
    // ones.
    uint16_t piece = words;
    if (!atOnce && words > kHorizontalPieceWords) {
      WaitStatus(status, kVerticalRetrace, false);
      WaitStatus(status, kVerticalRetrace, true);
      piece = words < kRetraceBlockWords ? words : kRetraceBlockWords;
    }
    if (atOnce || words > kHorizontalPieceWords) {
      for (uint16_t i = 0; i < piece; ++i)
        CopyWord(segment, static_cast<uint16_t>(offset + i * 2), buffer + i * 2, toScreen);
    } else {
      for (uint16_t i = 0; i < piece * 2; ++i) {  // one byte in each horizontal retrace
        WaitStatus(status, kHorizontalRetrace, false);
        WaitStatus(status, kHorizontalRetrace, true);
        uint8_t* cell = RealAddress(segment, static_cast<uint16_t>(offset + i));
        if (toScreen) {
          *cell = buffer[i];
        } else {
          buffer[i] = *cell;
        }
      }
    }
    offset = static_cast<uint16_t>(offset + piece * 2);
    buffer += piece * 2;
    words = static_cast<uint16_t>(words - piece);
  }
}

void GetCursor(int16_t* column, int16_t* row) {
  int16_t mode = 0;
  int16_t page = 0;
  GetVideoState(&mode, &page);
  Registers r;
  r.a.b.h = 0x03;
  r.b.b.h = static_cast<uint8_t>(page);
  int86(0x10, &r, &r);
  *column = r.d.b.l;
  *row = r.d.b.h;
}

// Writes a carriage return, blanks the bottom row and writes another one: the next prompt
// starts at column 0 of row 24.
void FinishAnswer(const uint8_t* blankLine) {
  ConsoleWriteText("\r", 1);
  // Passing 79, 24 as the cursor moves it to the bottom row first, so the next carriage return
  // lands in column 0 of that row. The copy itself writes cells directly and leaves the cursor
  // alone.
  RestoreScreenRect(0, 24, 79, 24, blankLine, 79, 24);
  ConsoleWriteText("\r", 1);
}

}  // namespace

void MenuPrint(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) return;
  // vsnprintf returns the length the full text would have had, so a longer message is cut to the
  // 1023 characters that text really holds.
  size_t count =
      static_cast<size_t>(length) < sizeof text ? static_cast<size_t>(length) : sizeof text - 1;
  ConsoleWriteText(text, count);
}

void MenuBell() {
  ConsoleWriteText("\a", 1);
}

// `text` must have room for limit + 1 characters, the last for the zero. Reaching the limit ends
// the input at once, without waiting for Enter, so a character can no longer be taken back after
// it.
int16_t ReadLine(char* text, int16_t limit) {
  int16_t count = 0;
  while (count < limit) {
    int16_t key = DosReadKeyNoEcho();
    if (key == kCarriageReturn || key == kLineFeed || key < 0) break;
    if (key == 0) {  // an extended key (arrow, function key): its scan code follows, not a letter
      DosReadKeyNoEcho();
      continue;
    }
    if (key == kBackspace) {
      if (count > 0) {
        --count;
        // A backspace only moves the cursor left, so a blank is written over the character and a
        // second backspace returns to its place.
        DosDirectOutput(kBackspace);
        DosDirectOutput(' ');
        DosDirectOutput(kBackspace);
      }
      continue;
    }
    // Blanks are dropped along with the control codes, so an answer never contains a space.
    if (key <= 32) continue;
    DosDirectOutput(static_cast<char>(key));
    text[count++] = static_cast<char>(key);
  }
  text[count] = '\0';
  return count;
}

void ReadInteger(int16_t* value, const uint8_t* blankLine) {
  char text[kIntegerLimit + 1];
  ReadLine(text, kIntegerLimit);
  // As the 16-bit run-time library converts: five digits may wrap around.
  *value = static_cast<int16_t>(std::atoi(text));
  FinishAnswer(blankLine);
}

void ReadText(char* text, const uint8_t* blankLine) {
  ReadLine(text, kTextLimit);
  FinishAnswer(blankLine);
}

// Presets are matched whole, before any number is tried. The number is read up to the first other
// character, so "75X" gives 75, while "0", "256" and an empty text give ERR_QFACTOR.
int16_t ParseQfactor(char* text) {
  for (char* c = text; *c != '\0'; ++c) {
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  }
  for (const Preset& preset : kPresets) {
    if (std::strcmp(text, preset.name) == 0) return preset.value;
  }
  long value = std::strtol(text, nullptr, 10);
  if (value >= 1 && value <= 255) return static_cast<int16_t>(value);
  return ERR_QFACTOR;
}

// Polls the keyboard without blocking, so the deadline is still noticed when no key comes. With 0
// seconds it returns before looking at the keyboard.
int16_t PauseForKey(int16_t seconds) {
  int32_t deadline = static_cast<int32_t>(ClockMs()) + seconds * 1000;
  bool keyMark = false;
  for (;;) {
    if (static_cast<int32_t>(ClockMs()) >= deadline || keyMark) return 1;
    keyMark = false;
    Registers test;
    test.a.b.h = 0x01;
    int86(0x16, &test, &test);
    // Function 01h only peeks: a clear zero flag means a key is waiting. Function 00h then removes
    // it, so that it does not turn up as the first character of a later prompt.
    if (!test.zero) {
      Registers read;
      read.a.b.h = 0x00;
      int86(0x16, &read, &read);
      keyMark = true;
    } else if (KeyboardInputEnded()) {
      return 1;  // no key can come any more
    }
  }
}

void SaveScreenRect(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t* buffer,
                    int16_t* cursorColumn, int16_t* cursorRow) {
  int16_t mode = 0;
  int16_t page = 0;
  GetVideoState(&mode, &page);
  uint16_t width = static_cast<uint16_t>(right - left + 1);
  // Full-width rows follow each other in the text buffer without gaps, so they go as one run; 25
  // rows of 80 cells make 2000 cells, or 4000 bytes. A narrower rectangle needs one copy per row
  // to skip the cells beside it.
  if (left == 0 && width == Columns()) {
    CopyCells(CellOffset(page, top, 0), buffer, static_cast<uint16_t>(width * (bottom - top + 1)),
              false);
  } else {
    for (int16_t row = top; row <= bottom; ++row, buffer += width * 2)
      CopyCells(CellOffset(page, row, left), buffer, width, false);
  }
  GetCursor(cursorColumn, cursorRow);
}

// The rectangle must be the one given to SaveScreenRect, since the buffer carries no dimensions
// and its row length is taken from left and right.
void RestoreScreenRect(int16_t left, int16_t top, int16_t right, int16_t bottom,
                       const uint8_t* buffer, int16_t cursorColumn, int16_t cursorRow) {
  if (cursorColumn >= 0 && cursorRow >= 0) SetTextCursor(cursorColumn, cursorRow);
  int16_t mode = 0;
  int16_t page = 0;
  GetVideoState(&mode, &page);
  uint16_t width = static_cast<uint16_t>(right - left + 1);
  uint8_t* cells = const_cast<uint8_t*>(buffer);  // only read when copying to the screen
  if (left == 0 && width == Columns()) {
    CopyCells(CellOffset(page, top, 0), cells, static_cast<uint16_t>(width * (bottom - top + 1)),
              true);
  } else {
    for (int16_t row = top; row <= bottom; ++row, cells += width * 2)
      CopyCells(CellOffset(page, row, left), cells, width, true);
  }
}

void SetTextCursor(int16_t column, int16_t row) {
  int16_t mode = 0;
  int16_t page = 0;
  GetVideoState(&mode, &page);
  Registers r;
  r.a.b.h = 0x02;
  r.b.b.h = static_cast<uint8_t>(page);
  r.d.b.h = static_cast<uint8_t>(row);
  r.d.b.l = static_cast<uint8_t>(column);
  int86(0x10, &r, &r);
}

// Function 0Fh returns the mode in AL and the active page in BH. The cursor and rectangle routines
// call it first so that they act on the page being shown.
void GetVideoState(int16_t* mode, int16_t* page) {
  Registers r;
  r.a.b.h = 0x0F;
  int86(0x10, &r, &r);
  *mode = r.a.b.l;
  *page = r.b.b.h;
}
