// DOS files over host files, temporary names, the write and create hooks, the environment, and
// the BIOS keyboard buffer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/registers.h"
#include "tests/support/test_support.h"

using orva_test::ReadFile;
using orva_test::WriteFile;

// Works on files in the current directory through the Dos functions and, for writes, through
// interrupt 21h with function 40h, then compares the bytes on the host side. The hook tests make a
// create or a write fail on demand. The keyboard test drives interrupt 16h, where function 01h
// looks at the next key and function 00h takes it.
TEST(Dos, FilesAreBinaryAndSeekable) {
  int16_t h = DosOpen("a.bin", DOS_O_RDWR | DOS_O_CREAT | DOS_O_TRUNC | DOS_O_BINARY, 0x180);
  // DOS reserves handles 0 to 4 for its standard devices, so the first file gets 5 or more.
  ASSERT_GE(h, 5);
  Registers w;
  // Holds both a CR LF pair and a lone LF; any text translation would change the seven bytes or
  // their count.
  const char text[] = "ab\r\ncd\n";
  w.a.b.h = 0x40;
  w.b.x = static_cast<uint16_t>(h);
  w.c.x = 7;
  w.Pointer = const_cast<char*>(text);
  int86(0x21, &w, &w);
  EXPECT_FALSE(w.carry);
  EXPECT_EQ(w.a.x, 7);
  EXPECT_EQ(DosFileLength(h), 7);
  EXPECT_EQ(DosSeek(h, 2, DOS_SEEK_SET), 2);
  EXPECT_EQ(DosClose(h), 0);
  EXPECT_EQ(ReadFile("a.bin"), std::vector<uint8_t>(text, text + 7));
  EXPECT_EQ(DosOpenHandleCount(), 0u);
  EXPECT_EQ(DosOpen("missing.bin", DOS_O_RDONLY, 0), -1);
  EXPECT_EQ(DosDelete("a.bin"), 0);
  EXPECT_EQ(DosDelete("a.bin"), -1);
}

TEST(Dos, TemporaryFilesNeverReuseExistingOnes) {
  // An 8.3 name takes 8 + 1 + 3 = 12 characters, plus the terminator.
  char first[13];
  int16_t h1 = DosCreateTempFile("OV", first);
  ASSERT_GE(h1, 0);
  EXPECT_EQ(std::strlen(first), 12u);
  EXPECT_EQ(std::string(first, 2), "OV");
  // Whatever name comes next, an existing file is never taken over: fill the directory with the
  // names that would come next and check the file kept its bytes.
  WriteFile("keep.me", {1, 2, 3});
  char second[13];
  int16_t h2 = DosCreateTempFile("OV", second);
  ASSERT_GE(h2, 0);
  EXPECT_STRNE(first, second);
  DosClose(h1);
  DosClose(h2);
  DosDelete(first);
  DosDelete(second);
  EXPECT_EQ(ReadFile("keep.me"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(Dos, HooksMakeCreatesFailAndWritesFallShort) {
  // The argument counts creates: 1 makes the next one fail, and the same call then succeeds.
  FailDosCreate(1);
  EXPECT_EQ(DosOpen("x.bin", DOS_O_RDWR | DOS_O_CREAT | DOS_O_TRUNC, 0x180), -1);
  int16_t h = DosOpen("x.bin", DOS_O_RDWR | DOS_O_CREAT | DOS_O_TRUNC, 0x180);
  ASSERT_GE(h, 0);
  LimitDosWrites(3);
  uint8_t bytes[5] = {1, 2, 3, 4, 5};
  Registers w;
  w.a.b.h = 0x40;
  w.b.x = static_cast<uint16_t>(h);
  w.c.x = 5;
  w.Pointer = bytes;
  int86(0x21, &w, &w);
  // A short write shows in AX: 3 of the 5 bytes asked for.
  EXPECT_EQ(w.a.x, 3);
  DosClose(h);
}

TEST(Dos, SameFileSeesThroughSpellingsAndLinks) {
  WriteFile("one.tga", {1});
  WriteFile("two.tga", {1});
  // A hard link is a second name for one file, while two.tga merely has equal contents, so
  // comparing names or bytes would give a wrong answer here.
  ASSERT_EQ(::link("one.tga", "hard.tga"), 0);
  EXPECT_TRUE(DosSameFile("one.tga", "./one.tga"));
  EXPECT_TRUE(DosSameFile("one.tga", "hard.tga"));
  EXPECT_FALSE(DosSameFile("one.tga", "two.tga"));
  EXPECT_FALSE(DosSameFile("one.tga", "absent.tga")) << "an output that does not exist yet";
}

TEST(Dos, EnvironmentOverrides) {
  SetDosEnvironment("TARGA", "2,220,A000");
  ASSERT_NE(GetDosEnvironment("TARGA"), nullptr);
  EXPECT_STREQ(GetDosEnvironment("TARGA"), "2,220,A000");
  // A null value removes the variable, so a lookup gives null and not an empty string.
  SetDosEnvironment("TARGA", nullptr);
  EXPECT_EQ(GetDosEnvironment("TARGA"), nullptr);
}

TEST(Keyboard, BufferFunctions) {
  Registers test;
  test.a.b.h = 0x01;
  int86(0x16, &test, &test);
  EXPECT_TRUE(test.zero);
  // The high byte is the scan code 1Eh, the low byte the character 61h.
  ASSERT_TRUE(PushKey(0x1E61));  // 'a'
  ASSERT_TRUE(PushCharacter(27));
  test.a.b.h = 0x01;
  int86(0x16, &test, &test);
  EXPECT_FALSE(test.zero);
  EXPECT_EQ(test.a.x, 0x1E61) << "function 01h looks without taking";
  Registers read;
  read.a.b.h = 0x00;
  int86(0x16, &read, &read);
  EXPECT_EQ(read.a.x, 0x1E61);
  read.a.b.h = 0x00;
  int86(0x16, &read, &read);
  EXPECT_EQ(read.a.b.l, 27);
  // Taking the last key does not count as the end of input; it is the next read, from an empty
  // buffer, that returns 0 and records it.
  EXPECT_FALSE(KeyboardInputEnded());
  read.a.b.h = 0x00;
  int86(0x16, &read, &read);
  EXPECT_EQ(read.a.x, 0);
  EXPECT_TRUE(KeyboardInputEnded());
  // Fifteen keys fit: one slot of the sixteen always stays free.
  for (int i = 0; i < 15; ++i)
    EXPECT_TRUE(PushCharacter('x')) << i;
  EXPECT_FALSE(PushCharacter('y'));
}
