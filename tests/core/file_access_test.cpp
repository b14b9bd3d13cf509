// OpenFile, the split reads and writes, and the Escape check.
#include "core/file_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/registers.h"
#include "tests/support/test_support.h"

namespace {

// Records the DOS read and write calls (count and buffer) by wrapping interrupt 21h.
struct Call {
  uint16_t count;
  const void* buffer;
};
std::vector<Call> calls;
// The handler found by Record. RecordingDos passes each call on to it, so the file operations
// still take place.
InterruptHandler dosHandler = nullptr;

void RecordingDos(Registers* r) {
  // AH holds the DOS function: 3Fh reads and 40h writes. The count in CX and the buffer are noted
  // before the call is passed on, because the handler may change the registers.
  if (r->a.b.h == 0x3F || r->a.b.h == 0x40) calls.push_back({r->c.x, r->Pointer});
  dosHandler(r);
}

// Call this once before the transfers to be watched. A second call while RecordingDos is installed
// would save it as its own dosHandler, and the next interrupt would recurse without end. To start
// a new count, clear calls instead.
void Record() {
  calls.clear();
  dosHandler = GetInterruptHandler(0x21);
  SetInterruptHandler(0x21, RecordingDos);
}

}  // namespace

TEST(FileAccess, TransfersAbove32KAreTwoCalls) {
  // The i / 251 term keeps the pattern from repeating every 256 bytes. Byte 0 is 0 but byte 32768
  // is 130, so a second half taken from the wrong offset shows up in the comparison.
  std::vector<uint8_t> data(40000);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 7 + i / 251);
  int16_t out = OpenFile("big.bin", OPEN_CREATE_BINARY, OPEN_MODE_READ_WRITE);
  ASSERT_GE(out, 0);
  Record();
  EXPECT_EQ(WriteFileBytes(out, data.data(), 40000), 40000);
  ASSERT_EQ(calls.size(), 2u);
  // The remainder is 7232 bytes.
  EXPECT_EQ(calls[1].count, 40000 - 32768);
  DosClose(out);

  int16_t in = OpenFile("big.bin", OPEN_READ_BINARY, OPEN_MODE_READ);
  ASSERT_GE(in, 0);
  std::vector<uint8_t> back(40000, 0);
  calls.clear();
  EXPECT_EQ(ReadFileBytes(in, back.data(), 40000), 40000);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].count, 32768);
  EXPECT_EQ(calls[1].count, 40000 - 32768);
  // The second read must continue 32768 bytes into the buffer, or it would overwrite the first
  // part.
  EXPECT_EQ(calls[1].buffer, back.data() + 0x8000);
  EXPECT_EQ(back, data);
  EXPECT_EQ(ReadFileBytes(in, back.data(), 100), 0) << "at the end of the file: 0";
  calls.clear();
  // The file position is still at the end, so nothing is delivered. What matters is the number of
  // calls: the split starts above 32768, not at it.
  EXPECT_EQ(ReadFileBytes(in, back.data(), 32768), 0);
  EXPECT_EQ(calls.size(), 1u) << "exactly 32768 is one call";
  DosClose(in);
  EXPECT_EQ(ReadFileBytes(in, back.data(), 100), 0) << "a closed handle: a DOS error, 0";
  EXPECT_EQ(WriteFileBytes(in, back.data(), 100), 0);
}

TEST(FileAccess, OpenFileNames) {
  orva_test::WriteFile("x.bin", {1});
  int16_t h = OpenFile("x.bin", OPEN_READ_BINARY, OPEN_MODE_READ);
  EXPECT_GE(h, 0);
  DosClose(h);
  EXPECT_LT(OpenFile(nullptr, OPEN_READ_BINARY, OPEN_MODE_READ), 0);
  EXPECT_LT(OpenFile("absent.bin", OPEN_READ_BINARY, OPEN_MODE_READ), 0);
  // A name of 149 characters opens; one of 150 is refused, never cut to a different name.
  std::string longest = "./" + std::string(147, 'n');
  // "./" and 147 letters make 149 characters, and one more letter makes 150.
  std::string tooLong = longest + "n";
  orva_test::WriteFile(std::string(147, 'n'), {1});
  // Both files exist, so the refusal below cannot come from a missing file. If the long name were
  // cut to 149 characters, it would open the 147-letter file instead.
  orva_test::WriteFile(std::string(148, 'n'), {2});
  h = OpenFile(longest.c_str(), OPEN_READ_BINARY, OPEN_MODE_READ);
  EXPECT_GE(h, 0);
  DosClose(h);
  EXPECT_LT(OpenFile(tooLong.c_str(), OPEN_READ_BINARY, OPEN_MODE_READ), 0);
}

TEST(FileAccess, AFileOpenForReadingIsNeverTruncated) {
  orva_test::WriteFile("source.tga", {1, 2, 3, 4});
  int16_t in = OpenFile("source.tga", OPEN_READ_BINARY, OPEN_MODE_READ);
  ASSERT_GE(in, 0);
  EXPECT_TRUE(DosNameIsOpen("./source.tga"));
  // The two spellings differ, so the check has to match the file and not just the text of the
  // name. Creating it here would empty the input while it is being read.
  EXPECT_LT(OpenFile("./source.tga", OPEN_CREATE_BINARY, OPEN_MODE_READ_WRITE), 0);
  EXPECT_EQ(orva_test::ReadFile("source.tga").size(), 4u) << "the open input keeps its bytes";
  int16_t again = OpenFile("source.tga", OPEN_READ_BINARY, OPEN_MODE_READ);
  EXPECT_GE(again, 0) << "reading it twice is fine";
  DosClose(again);
  DosClose(in);
  EXPECT_FALSE(DosNameIsOpen("source.tga"));
  int16_t out = OpenFile("source.tga", OPEN_CREATE_BINARY, OPEN_MODE_READ_WRITE);
  EXPECT_GE(out, 0) << "once closed it may be written";
  DosClose(out);
}

TEST(FileAccess, WriteOfZeroBytesLeavesTheFile) {
  orva_test::WriteFile("keep.bin", {1, 2, 3});
  // Opened without a create or truncate option, so the three bytes survive the open and only the
  // write could remove them.
  int16_t h = OpenFile("keep.bin", DOS_O_RDWR | DOS_O_BINARY, OPEN_MODE_READ_WRITE);
  ASSERT_GE(h, 0);
  // DOS function 40h with a count of zero cuts the file at the current position, here 0. The zero
  // count must therefore not reach DOS.
  EXPECT_EQ(WriteFileBytes(h, nullptr, 0), 0);
  DosClose(h);
  EXPECT_EQ(orva_test::ReadFile("keep.bin").size(), 3u);
}

TEST(CheckEscape, FlagAndKeys) {
  PushCharacter('A');
  EXPECT_EQ(CheckEscape(), 0) << "flag off";
  Registers peek;
  // Keyboard function 01h looks at the next key without removing it, and a set zero flag means
  // that none is waiting.
  peek.a.b.h = 0x01;
  int86(0x16, &peek, &peek);
  EXPECT_FALSE(peek.zero) << "flag off leaves typed keys";

  SetEscapeAbort(1);
  // The 'A' pushed earlier is still queued, so the buffer holds A, B, Escape, D. The check has to
  // go past two ordinary keys to find the Escape and then stop.
  PushCharacter('B');
  PushCharacter(27);
  PushCharacter('D');
  EXPECT_EQ(CheckEscape(), 1);
  Registers read;
  read.a.b.h = 0x00;
  int86(0x16, &read, &read);
  EXPECT_EQ(read.a.b.l, 'D') << "keys after the Escape stay";
  EXPECT_EQ(CheckEscape(), 0) << "empty buffer";
  // The flag outlives this test, so it is switched off again for whatever runs next.
  SetEscapeAbort(0);
}
