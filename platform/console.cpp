// DOS console functions over the BIOS keyboard and the text screen's teletype.
#include "platform/console.h"

#include <signal.h>

#include "platform/keyboard.h"
#include "platform/text_screen.h"

namespace {

constexpr uint8_t kCtrlC = 3;

ConsoleSink sink = nullptr;
int16_t pendingScan = -1;  // the scan code of an extended key, given by the next read

void Emit(uint8_t byte) {
  TeletypeOutput(byte);
  if (sink != nullptr) {
    char c = static_cast<char>(byte);
    sink(&c, 1);
  }
}

// Control-Break: DOS calls interrupt 23h, whose default handler ends the program.
[[noreturn]] void Break() {
  ::raise(SIGINT);
  ::signal(SIGINT, SIG_DFL);  // a handler that returned: end the program all the same
  ::raise(SIGINT);
  for (;;) {
  }
}

// BIOS function 00h: the key word, or -1 when input has ended.
int32_t BiosReadKey() {
  Registers r;
  r.a.b.h = 0x00;
  int86(0x16, &r, &r);
  if (r.a.x == 0 && KeyboardInputEnded()) return -1;
  return r.a.x;
}

int16_t ReadCharacter(bool checkBreak) {
  if (pendingScan >= 0) {
    int16_t scan = pendingScan;
    pendingScan = -1;
    return scan;
  }
  int32_t key = BiosReadKey();
  if (key < 0) return -1;
  uint8_t character = static_cast<uint8_t>(key);
  if (character == 0 || character == 0xE0) {
    if (character == 0xE0 && (key >> 8) == 0) return character;
    pendingScan = static_cast<int16_t>(key >> 8);
    return 0;
  }
  if (checkBreak && character == kCtrlC) Break();
  return character;
}

// Function 06h with DL = FFh: a key only when one is waiting.
void DirectInput(Registers* r) {
  if (pendingScan < 0) {
    Registers test;
    test.a.b.h = 0x01;
    int86(0x16, &test, &test);
    if (test.zero) {
      r->zero = true;
      r->a.b.l = 0;
      return;
    }
  }
  r->zero = false;
  int16_t c = ReadCharacter(false);
  r->a.b.l = static_cast<uint8_t>(c < 0 ? 0 : c);
}

}  // namespace

int16_t DosReadKeyNoEcho() {
  Registers r;
  r.a.b.h = 0x08;
  int86(0x21, &r, &r);
  if (r.a.b.l == 0 && pendingScan < 0 && KeyboardInputEnded()) return -1;
  return r.a.b.l;
}

void DosDirectOutput(char character) {
  Registers r;
  r.a.b.h = 0x06;
  r.d.b.l = static_cast<uint8_t>(character);
  int86(0x21, &r, &r);
}

void ConsoleWriteText(const char* text, size_t count) {
  static const char kCrLf[2] = {'\r', '\n'};
  auto write = [](const char* bytes, size_t n) {
    Registers r;
    r.a.b.h = 0x40;
    r.b.x = 1;  // standard output
    r.c.x = static_cast<uint16_t>(n);
    r.Pointer = const_cast<char*>(bytes);
    int86(0x21, &r, &r);
  };
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    if (text[i] != '\n') continue;
    if (i > start) write(text + start, i - start);
    write(kCrLf, 2);
    start = i + 1;
  }
  if (count > start) write(text + start, count - start);
}

void SetConsoleSink(ConsoleSink newSink) {
  sink = newSink;
}

void ConsoleWrite(const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i)
    Emit(bytes[i]);
}

void ConsoleService(Registers* r) {
  r->carry = false;
  switch (r->a.b.h) {
    case 0x02:
      Emit(r->d.b.l);
      return;
    case 0x06:
      if (r->d.b.l == 0xFF) return DirectInput(r);
      Emit(r->d.b.l);
      return;
    case 0x08: {
      int16_t c = ReadCharacter(true);
      r->a.b.l = static_cast<uint8_t>(c < 0 ? 0 : c);
      return;
    }
    default:
      return;
  }
}

void ResetConsole() {
  pendingScan = -1;
}
