// The text side of the virtual PC: the text buffer and its BIOS functions, the CRTC status
// port, the DOS console over the keyboard, the key poll and the clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/address_space.h"
#include "platform/console.h"
#include "platform/crtc_status.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "platform/registers.h"
#include "platform/text_screen.h"
#include "platform/video_bios.h"

namespace {

// Drives the video BIOS through Video, which loads the registers for interrupt 10h and returns
// them as the call left them, then reads the effect straight from text memory. Type feeds strings
// to the teletype function, and Row reads a line back. The variables at namespace scope hold what
// the bell, sink, key source and key poll callbacks see or supply, as those take no context. Each
// test sets the variables it relies on before use.
Registers Video(uint8_t ah, uint8_t al = 0, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Registers r;
  r.a.b.h = ah;
  r.a.b.l = al;
  r.b.x = bx;
  r.c.x = cx;
  r.d.x = dx;
  int86(0x10, &r, &r);
  return r;
}

// The characters of a row of page 0 (colour buffer), trailing blanks dropped.
std::string Row(int row) {
  std::string text;
  for (int c = 0; c < 80; ++c)
    text.push_back(static_cast<char>(PeekByte(0xB800, static_cast<uint16_t>((row * 80 + c) * 2))));
  // For a blank row the search returns npos, and npos + 1 wraps to 0, so the result is an empty
  // string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

void Type(const std::string& text) {
  for (char c : text)
    TeletypeOutput(static_cast<uint8_t>(c));
}

int bells = 0;
void CountBell() {
  ++bells;
}

std::string sunk;
void Sink(const char* bytes, size_t count) {
  sunk.append(bytes, count);
}

std::vector<uint16_t> sourceKeys;
// Returning false tells the console that input has ended, not that a key may come later.
bool ListSource(uint16_t* key) {
  if (sourceKeys.empty()) return false;
  *key = sourceKeys.front();
  sourceKeys.erase(sourceKeys.begin());
  return true;
}

int pollAnswer = 0;
// The key is written even when the answer is 0 or -1, so a caller that ignored the answer would
// see a false 'k'.
int Poll(uint16_t* key) {
  *key = 'k';
  return pollAnswer;
}

}  // namespace

TEST(TextScreen, ModeSetClearsEveryPageAndSetsTheDataArea) {
  PokeByte(0xB800, 0, 'x');
  // A page takes 4096 bytes, but its 25 rows of 80 cells fill only 4000. This cell lies in the
  // remainder, so the clear has to cover whole pages and not just the visible rows.
  PokeByte(0xB800, 0x7FFE, 'y');  // last cell of page 7
  // Moves the cursor to row 5, column 16, so that finding it at 0 later proves the mode set reset
  // it.
  Video(0x02, 0, 0, 0, 0x0510);
  Video(0x00, 0x03);
  EXPECT_EQ(PeekByte(0xB800, 0), ' ');
  EXPECT_EQ(PeekByte(0xB800, 1), 0x07);
  EXPECT_EQ(PeekByte(0xB800, 0x7FFE), ' ');
  Registers cursor = Video(0x03);
  EXPECT_EQ(cursor.d.x, 0);
  Registers state = Video(0x0F);
  EXPECT_EQ(state.a.b.l, 3);
  EXPECT_EQ(state.a.b.h, 80);
  EXPECT_TRUE(TextScreenShown());

  PokeByte(0xB800, 0, 'k');
  Video(0x00, 0x83);  // keep-memory bit
  EXPECT_EQ(PeekByte(0xB800, 0), 'k');

  Video(0x00, 0x01);  // 40 columns
  EXPECT_EQ(TextColumns(), 40);
  EXPECT_EQ(Video(0x0F).a.b.h, 40);

  // A graphics mode: the adapter takes it and the text screen is covered.
  Video(0x00, 0x13);
  EXPECT_FALSE(TextScreenShown());
  EXPECT_EQ(Video(0x0F).a.b.l, 0x13);
}

TEST(TextScreen, MonochromeBufferFollowsTheEquipmentWord) {
  EXPECT_EQ(TextBufferSegment(), kColourTextSegment);
  // Sets bits 4 and 5, which mean a monochrome display. This comes before the mode set, which
  // moves the buffer to B000h and the CRTC base to 3B4h.
  PokeWord(kBiosDataSegment, kBdaEquipment,
           static_cast<uint16_t>(PeekWord(kBiosDataSegment, kBdaEquipment) | 0x30));
  Video(0x00, 0x07);
  EXPECT_EQ(TextBufferSegment(), kMonoTextSegment);
  EXPECT_EQ(PeekWord(kBiosDataSegment, kBdaCrtcBase), 0x3B4);
  Type("mono");
  EXPECT_EQ(PeekByte(0xB000, 0), 'm');
  EXPECT_EQ(PeekByte(0xB000, 6), 'o');
}

TEST(TextScreen, TeletypeControlsWrapScrollAndBell) {
  SetBellHook(CountBell);
  bells = 0;
  // The backspace returns to column 1, so 'c' replaces 'b'; the carriage return goes to column 0,
  // so 'X' replaces 'a'. Row 0 ends as "Xc".
  Type("ab\bc\rX\n");
  EXPECT_EQ(Row(0), "Xc");
  Registers cursor = Video(0x03);
  EXPECT_EQ(cursor.d.b.h, 1);
  EXPECT_EQ(cursor.d.b.l, 1);  // a line feed keeps the column
  Type("\a");
  EXPECT_EQ(bells, 1);
  EXPECT_EQ(Row(1), "") << "the bell writes nothing";

  Video(0x02, 0, 0, 0, 0x1800 | 78);  // row 24, column 78
  Type("yzW");                        // wraps past column 79 and scrolls the screen up
  // 'y' and 'z' fill columns 78 and 79 of the bottom row; 'W' forces the scroll that lifts them to
  // row 23.
  EXPECT_EQ(Row(23).substr(78), "yz");
  EXPECT_EQ(Row(24), "W");
  EXPECT_EQ(Row(0), "") << "row 1 moved up";
  cursor = Video(0x03);
  EXPECT_EQ(cursor.d.b.h, 24);
  EXPECT_EQ(cursor.d.b.l, 1);
}

TEST(TextScreen, PagesCursorsAndCellFunctions) {
  Video(0x05, 2);
  EXPECT_EQ(PeekByte(kBiosDataSegment, kBdaActivePage), 2);
  EXPECT_EQ(Video(0x0F).b.b.h, 2);
  Video(0x02, 0, 0x0200, 0, 0x0304);  // page 2: row 3, column 4
  Video(0x09, 'Q', 0x021E, 3);        // 'Q' with attribute 1Eh, three times
  // Pages are 2048 cells apart, so this is (4096 + 240 + 4) * 2 = 8680. The three cells written
  // start at +0, +2 and +4, and +6 must still be blank.
  uint16_t at = static_cast<uint16_t>((2 * 2048 + 3 * 80 + 4) * 2);
  EXPECT_EQ(PeekByte(0xB800, at), 'Q');
  EXPECT_EQ(PeekByte(0xB800, at + 1), 0x1E);
  EXPECT_EQ(PeekByte(0xB800, at + 4), 'Q');
  EXPECT_EQ(PeekByte(0xB800, at + 6), ' ');
  // Function 09h leaves the cursor in place, so this reads the first 'Q'.
  Registers cell = Video(0x08, 0, 0x0200);
  EXPECT_EQ(cell.a.b.l, 'Q');
  EXPECT_EQ(cell.a.b.h, 0x1E);
  EXPECT_EQ(Video(0x03, 0, 0x0000).d.x, 0) << "each page keeps its own cursor";
  TextScreenView view = ViewTextScreen();
  EXPECT_EQ(view.CursorRow, 3);
  // The view starts at the active page, so the index has no page offset.
  EXPECT_EQ(view.Cells[(3 * 80 + 4) * 2], 'Q');

  Video(0x06, 0, 0x0700, 0, 0x184F);  // scroll page 2 with 0 lines: blank it
  EXPECT_EQ(PeekByte(0xB800, at), ' ');
}

TEST(CrtcStatus, RetraceBitsAdvanceSoWaitingLoopsEnd) {
  for (uint16_t port : {uint16_t{0x3DA}, uint16_t{0x3BA}}) {
    for (uint8_t bit : {uint8_t{0x01}, uint8_t{0x08}}) {
      int reads = 0;
      // Waits for the bit to clear and then to set, as programs do to catch the start of a
      // retrace. The cap of 100000 turns a stuck bit into a failed check instead of a hang.
      while ((inp(port) & bit) != 0 && reads < 100000)
        ++reads;
      while ((inp(port) & bit) == 0 && reads < 100000)
        ++reads;
      EXPECT_LT(reads, 1000) << std::hex << port << " bit " << int(bit);
    }
  }
}

TEST(DosConsole, OutputReachesTheScreenAndTheSinkWithCrLf) {
  sunk.clear();
  SetConsoleSink(Sink);
  // The line feed goes out as CR LF; without the added carriage return, "two" would start in
  // column 3 of row 1.
  ConsoleWriteText("one\ntwo", 7);
  DosDirectOutput('!');
  SetConsoleSink(nullptr);
  EXPECT_EQ(sunk, "one\r\ntwo!");
  EXPECT_EQ(Row(0), "one");
  EXPECT_EQ(Row(1), "two!");
}

TEST(DosConsole, ReadsKeysWithExtendedCodesAndTheEnd) {
  PushKey(0x1E61);  // 'a'
  PushKey(0x4800);  // up arrow: no character
  PushKey(0x1C0D);  // Enter
  EXPECT_EQ(DosReadKeyNoEcho(), 'a');
  // A key without a character takes two reads: 0 first, then its scan code.
  EXPECT_EQ(DosReadKeyNoEcho(), 0);
  EXPECT_EQ(DosReadKeyNoEcho(), 0x48) << "the scan code follows";
  EXPECT_EQ(DosReadKeyNoEcho(), 13);
  sourceKeys = {'z'};
  SetKeySource(ListSource);
  EXPECT_EQ(DosReadKeyNoEcho(), 'z');
  // The source has run dry, which reads as -1, distinct from the 0 that announces a scan code.
  EXPECT_EQ(DosReadKeyNoEcho(), -1);
  EXPECT_TRUE(KeyboardInputEnded());
  SetKeySource(nullptr);
}

TEST(Keyboard, PollHandsOverHostKeysAndRecordsTheEnd) {
  SetKeyPoll(Poll);
  Registers r;
  r.a.b.h = 0x01;
  pollAnswer = 0;
  int86(0x16, &r, &r);
  EXPECT_TRUE(r.zero);
  pollAnswer = 1;
  r.a.b.h = 0x01;
  int86(0x16, &r, &r);
  EXPECT_FALSE(r.zero);
  EXPECT_EQ(r.a.b.l, 'k');
  r.a.b.h = 0x00;
  int86(0x16, &r, &r);
  EXPECT_EQ(r.a.b.l, 'k');
  // -1 means the host has no more keys; the 'k' that Poll still writes must not reach the buffer.
  pollAnswer = -1;
  r.a.b.h = 0x01;
  int86(0x16, &r, &r);
  EXPECT_TRUE(r.zero);
  EXPECT_TRUE(KeyboardInputEnded());
  SetKeyPoll(nullptr);
}

TEST(Clock, AdvancesInTimerTicks) {
  uint32_t first = ClockMs();
  uint32_t next = first;
  while (next == first)
    next = ClockMs();
  // The PC timer ticks about 18.2 times a second, or every 54.9 ms. The upper bound of 112 leaves
  // room for two ticks, in case the loop was held up.
  uint32_t step = next - first;
  EXPECT_GE(step, 54u);
  EXPECT_LE(step, 56u * 2);
}
