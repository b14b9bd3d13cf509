// The menu's console routines in process: the Qfactor answer, the line editor, the pause and the
// screen rectangle copies (with the snow-avoiding path of a colour adapter without EGA).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/status.h"
#include "demo/menu_console.h"
#include "platform/address_space.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/video_bios.h"
#include "tests/support/test_support.h"

namespace {

// Queues text as BIOS key words, with the scan code in the high byte and the character in the low
// byte. Enter becomes 0x1C0D and backspace 0x0E08. Other characters get scan code 0, so they count
// as typed by their character alone.
void PushText(const std::string& keys) {
  for (char c : keys)
    ASSERT_TRUE(PushKey(c == '\n' ? 0x1C0D : c == '\b' ? 0x0E08 : static_cast<uint8_t>(c)));
}

// A key poll that reports the end of the input.
int endingPoll(uint16_t*) {
  return -1;
}

}  // namespace

// Preset names give -1 to -9 in either letter case, and numbers are accepted from 1 to 255.
// ERR_QFACTOR is -21, so an error cannot be mistaken for a preset. Text after a number is ignored,
// as "50x" gives 50, but a name has to match in full: "QS" is a preset and "QSX" is not.
TEST(ParseQfactor, PresetsNumbersAndBadAnswers) {
  struct Case {
    const char* text;
    int16_t value;
  } cases[] = {
      {"PQ1", -1},        {"pq2", -2},          {"QFS", -3},
      {"qms", -4},        {"qs", -5},           {"SQS", -6},
      {"sqt", -7},        {"MCQ", -8},          {"mc", -9},
      {"1", 1},           {"255", 255},         {"50x", 50},
      {"0", ERR_QFACTOR}, {"256", ERR_QFACTOR}, {"-3", ERR_QFACTOR},
      {"", ERR_QFACTOR},  {"abc", ERR_QFACTOR}, {"QSX", ERR_QFACTOR},
  };
  for (const Case& c : cases) {
    // ParseQfactor gets a writable copy, since a string literal must not be modified.
    char text[100];
    std::strcpy(text, c.text);
    EXPECT_EQ(ParseQfactor(text), c.value) << c.text;
  }
}

// Blanks and control characters are dropped, a backspace removes the last character kept, and on
// an empty line it does nothing. So "46", backspace, "5" gives "45". The limit counts characters
// without the terminator, which is why "1234567" with limit 5 gives "12345".
TEST(ReadLine, EditsSkipsBlanksAndControlsAndStopsAtTheLimit) {
  struct Case {
    const char* keys;
    int16_t limit;
    const char* text;
  } cases[] = {
      {"45\n", 5, "45"},
      {" 4 5\n", 5, "45"},
      {"46\b5\n", 5, "45"},
      {"\b\b7\n", 5, "7"},
      {"1234567\n", 5, "12345"},
      {"a\tb\x01"
       "c\n",
       128, "abc"},
      {"ab", 128, "ab"},  // the end of input stops it too
  };
  for (const Case& c : cases) {
    ConfigureMachine(orva_test::DefaultConfig());
    PushText(c.keys);
    // Holds the largest limit, 128, and the terminating zero.
    char text[130];
    ReadLine(text, c.limit);
    EXPECT_STREQ(text, c.text) << c.keys;
  }
  // An extended key (up arrow: character 0, scan code 48h 'H') types nothing.
  ConfigureMachine(orva_test::DefaultConfig());
  PushKey(0x4800);
  PushText("9\n");
  char text[8];
  ReadLine(text, 5);
  EXPECT_STREQ(text, "9");
}

// The result is 1 in all three situations, so only the remaining key and the elapsed time tell
// them apart.
TEST(PauseForKey, TakesOneKeyOrEndsWithTheInputOrTheTime) {
  PushText("xy");
  EXPECT_EQ(PauseForKey(99), 1);
  Registers r;
  r.a.b.h = 0x00;
  int86(0x16, &r, &r);
  EXPECT_EQ(r.a.b.l, 'y') << "the pause took exactly one key";

  SetKeyPoll(endingPoll);
  uint32_t start = ClockMs();
  EXPECT_EQ(PauseForKey(99), 1);
  EXPECT_LT(ClockMs() - start, 1000u) << "at the end of input the pause returns at once";
  // Removes the poll before the timed case, which would otherwise return at once as well.
  SetKeyPoll(nullptr);

  ConfigureMachine(orva_test::DefaultConfig());
  start = ClockMs();
  EXPECT_EQ(PauseForKey(1), 1);
  EXPECT_GE(ClockMs() - start, 1000u) << "without a key the pause lasts its time";
}

// Runs the same checks on the normal and the retrace-waiting path, which must give identical
// bytes. The screen has 80 × 25 cells of two bytes, character and attribute, 4000 in all. Columns
// and rows count from 0 and both corners belong to the rectangle.
TEST(ScreenRect, SavesAndRestoresRectanglesAndTheCursor) {
  for (bool snowy : {false, true}) {
    ConfigureMachine(orva_test::DefaultConfig());
    // A colour adapter without EGA: every copy waits for the retrace.
    if (snowy) PokeByte(kBiosDataSegment, kBdaEgaInfo, 0);
    for (uint16_t i = 0; i < 4000; ++i)
      PokeByte(0xB800, i, static_cast<uint8_t>(i * 7));
    uint8_t whole[4000];
    int16_t column = -1;
    int16_t row = -1;
    SetTextCursor(12, 5);
    SaveScreenRect(0, 0, 79, 24, whole, &column, &row);
    EXPECT_EQ(std::memcmp(whole, RealAddress(0xB800, 0), 4000), 0) << snowy;
    EXPECT_EQ(column, 12);
    EXPECT_EQ(row, 5);

    // Rows 2 to 4 and columns 10 to 13 make 3 · 4 cells of two bytes, 24 in all.
    uint8_t box[3 * 4 * 2];
    SaveScreenRect(10, 2, 13, 4, box, &column, &row);
    EXPECT_EQ(box[0], PeekByte(0xB800, (2 * 80 + 10) * 2));
    // Saved rows are packed without gaps, so the second one starts at 4 · 2 = 8, although on
    // screen it lies 160 bytes after the first.
    EXPECT_EQ(box[8], PeekByte(0xB800, (3 * 80 + 10) * 2));

    uint8_t zeros[4000] = {};
    // Blanks the screen and moves the cursor to 79, 24, the position that the last two checks
    // expect to find again.
    RestoreScreenRect(0, 0, 79, 24, zeros, 79, 24);
    EXPECT_EQ(PeekByte(0xB800, 3998), 0);
    RestoreScreenRect(10, 2, 13, 4, box, -1, 0);
    // box[10] is the second cell of the second saved row: 8 + 2. Its place on screen is row 3,
    // column 11.
    EXPECT_EQ(PeekByte(0xB800, (3 * 80 + 11) * 2), box[10]);
    EXPECT_EQ(PeekByte(0xB800, (3 * 80 + 14) * 2), 0) << "outside the rectangle";
    int16_t mode = 0;
    int16_t page = 0;
    GetVideoState(&mode, &page);
    EXPECT_EQ(mode, 3);
    // Used only to read the cursor back, as a one-cell save also reports its position.
    SaveScreenRect(0, 0, 0, 0, box, &column, &row);
    EXPECT_EQ(column, 79) << "a negative cursor value leaves the cursor where it was";
    EXPECT_EQ(row, 24);
  }
}
