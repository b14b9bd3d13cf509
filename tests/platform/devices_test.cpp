// The shared device plumbing of the virtual PC: port dispatch, memory-mapped device windows and
// the video BIOS dispatcher with its mode-set broadcast.
#include <gtest/gtest.h>

#include <array>

#include "platform/address_space.h"
#include "platform/keyboard.h"
#include "platform/ports.h"
#include "platform/registers.h"
#include "platform/screen_picture.h"
#include "platform/video_bios.h"

namespace {

std::array<uint8_t, 4> latch{};
uint8_t ReadLatch(uint16_t port) {
  return latch[port - 0x300];
}
void WriteLatch(uint16_t port, uint8_t value) {
  latch[port - 0x300] = value;
}

int modeCalls = 0;
// Counts refused modes too, so the count shows how often a mode set was offered, not how often it
// succeeded.
bool AcceptGraphics(uint8_t mode, bool) {
  ++modeCalls;
  return mode == 0x13;
}

int waits = 0;
void CountWait() {
  ++waits;
}

}  // namespace

TEST(Ports, UnclaimedReadsFFAndWordsSplitLowByteFirst) {
  EXPECT_EQ(inp(0x300), 0xFF);
  ClaimPorts(0x300, 0x303, ReadLatch, WriteLatch);
  outpw(0x300, 0x1234);
  EXPECT_EQ(latch[0], 0x34);
  EXPECT_EQ(latch[1], 0x12);
  EXPECT_EQ(inpw(0x300), 0x1234);
  ResetPorts();
  EXPECT_EQ(inp(0x300), 0xFF);
}

TEST(MemoryWindows, AdapterInGraphicsComesFirstAndTheBoardAnswersWhenItIsUnmapped) {
  std::array<uint8_t, 65536> vga{};
  std::array<uint8_t, 32768> board{};
  vga[0x10] = 1;
  board[0x10] = 2;
  MapMemoryWindow(MemoryWindow::Targa, 0xA000, 32768, board.data());
  EXPECT_EQ(PeekByte(0xA000, 0x10), 2);
  MapMemoryWindow(MemoryWindow::Vga, 0xA000, 65536, vga.data());
  EXPECT_EQ(PeekByte(0xA000, 0x10), 1);
  // Offset 8010h lies past the board's 32 KB but inside the adapter's 64 KB.
  PokeByte(0xA000, 0x8010, 7);
  EXPECT_EQ(vga[0x8010], 7);
  MapMemoryWindow(MemoryWindow::Vga, 0xA000, 0, nullptr);  // back to text
  EXPECT_EQ(PeekByte(0xA000, 0x10), 2);
  MapMemoryWindow(MemoryWindow::Targa, 0xA000, 0, nullptr);
}

TEST(VideoBios, ModeSetIsBroadcastAndOnlyAnAcceptedModeIsRecorded) {
  AddModeSetHandler(AcceptGraphics);
  modeCalls = 0;
  Registers r;
  r.a.x = 0x0055;  // nobody accepts 55h (the test handler takes 13h only, the adapter lacks it)
  int86(0x10, &r, &r);
  r.a.x = 0x0F00;
  int86(0x10, &r, &r);
  // Function 0Fh still reports mode 03h with 80 columns, so the refused 55h left the recorded mode
  // alone.
  EXPECT_EQ(r.a.b.l, 0x03);
  EXPECT_EQ(r.a.b.h, 80);
  r.a.x = 0x0093;  // 13h keeping video memory
  int86(0x10, &r, &r);
  r.a.x = 0x0F00;
  int86(0x10, &r, &r);
  EXPECT_EQ(r.a.b.l, 0x93);
  // Two mode sets, two calls: the refused one was broadcast as well, and the 0Fh queries were not.
  EXPECT_EQ(modeCalls, 2);
  EXPECT_EQ(PeekWord(kBiosDataSegment, kBdaCrtcBase), 0x3D4);
}

TEST(Keyboard, WaitHookHeardOncePerRunOfEmptyPolls) {
  waits = 0;
  SetKeyWaitHook(CountWait);
  Registers r;
  for (int i = 0; i < 3; ++i) {
    r.a.x = 0x0100;
    int86(0x16, &r, &r);
  }
  EXPECT_EQ(waits, 1);
  PushCharacter('a');
  r.a.x = 0x0100;
  int86(0x16, &r, &r);
  r.a.x = 0x0000;
  int86(0x16, &r, &r);
  // The pushed key ended the first run of empty polls; once it is taken, this poll starts a new
  // run and the hook is called again.
  r.a.x = 0x0100;
  int86(0x16, &r, &r);
  EXPECT_EQ(waits, 2);
  SetKeyWaitHook(nullptr);
}

TEST(ScreenPictures, EmptyWithoutADeviceAndTakenFromTheRegisteredOne) {
  ScreenPicture picture;
  picture.Width = 5;
  EXPECT_FALSE(PictureOfVgaScreen(&picture));
  // A failed request also resets the caller's picture: the width of 5 does not survive.
  EXPECT_EQ(picture.Width, 0);
  SetPictureSource(PictureSource::Targa, [](ScreenPicture* p) {
    p->Graphics = true;
    p->Width = 1;
    p->Height = 1;
    p->Rgb = {1, 2, 3};
    return true;
  });
  ASSERT_TRUE(PictureOfTargaBoard(&picture));
  EXPECT_EQ(picture.Rgb[2], 3);
  ResetPictureSources();
}
