// The board's configuration: the defaults and the two environment variables.
//
// TARGA names the switch settings of the board's address decoders: each digit closes one switch.
// With the variable set, the window starts at segment 8000h and the ports at 200h; "2", "3" and
// "4" add 4000h, 2000h and 1000h to the segment, "5" to "8" add 128, 64, 32 and 16 to the port.
//
// TARGASET holds letters with optional signed decimal numbers ("T24 P300 X-20 C50"), read letter
// by letter in either case; see ApplyLetter for what each letter sets.
#include <cctype>
#include <cstring>

#include "display/targa/targa.h"

namespace {

// Numbers beyond this are held at it: the settings are 16-bit values and every limit below is
// far inside.
constexpr int32_t kNumberLimit = 32767;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// A signed decimal number at text[*at] after optional blanks. On success *at is past its last
// digit; otherwise *at is unchanged and false comes back.
bool ReadNumber(const char* text, size_t* at, int32_t* number) {
  size_t i = *at;
  while (IsBlank(text[i]))
    ++i;
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') {
    negative = text[i] == '-';
    ++i;
  }
  if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  int32_t value = 0;
  while (std::isdigit(static_cast<unsigned char>(text[i]))) {
    value = value * 10 + (text[i] - '0');
    if (value > kNumberLimit) value = kNumberLimit;
    ++i;
  }
  *number = negative ? -value : value;
  *at = i;
  return true;
}

int16_t CapByte(int32_t n) {
  if (n > 255) return 255;
  if (n < 1) return 0;
  return static_cast<int16_t>(n);
}

bool Percent(int32_t n) {
  return n >= 0 && n <= 100;
}

// Letters that take no number.
bool ApplyPlainLetter(TargaContext* c, char letter) {
  switch (letter) {
    case 'B':
      c->SettingBV = 0;
      return true;
    case 'E':
      c->SettingE = 1;
      return true;
    case 'G':
      c->SettingG = 1;
      return true;
    case 'N':
      c->SettingIN = 2;
      return true;
    case 'R':
      c->SettingR = 1;
      return true;
    case 'V':
      c->SettingBV = 1;
      return true;
    default:
      return false;
  }
}

void ApplyNumberLetter(TargaContext* c, char letter, int32_t n) {
  switch (letter) {
    case 'A':
      c->SettingA = CapByte(n);
      break;
    case 'C':
      if (Percent(n)) c->SettingC = static_cast<int16_t>(n * 31 / 100);
      break;
    case 'H':
      if (Percent(n)) c->SettingH = static_cast<int16_t>(n * 31 / 100);
      break;
    case 'I':
      if (n >= 0 && n <= 3) c->SettingIN = static_cast<int16_t>(n);
      break;
    case 'L':
      c->SettingL = static_cast<int16_t>(n > 2 ? 3 : (n < 0 ? 0 : n));
      break;
    case 'O':
      c->SettingO = CapByte(n);
      break;
    case 'P':
      c->SettingP = static_cast<int16_t>(n > 241 ? 241 : (n < 1 ? 200 : n));
      break;
    case 'S':
      if (Percent(n)) c->SettingS = static_cast<int16_t>(n * 7 / 100);
      break;
    case 'T':
      if (n == 8 || n == 16 || n == 24 || n == 32) c->RequestedType = static_cast<int16_t>(n);
      break;
    case 'X':
      c->SettingX = static_cast<int16_t>(n > 10 ? 10 : (n < -10 ? -10 : n));
      break;
    case 'Y':
      c->SettingY = static_cast<int16_t>(n);
      break;
    default:
      break;
  }
}

}  // namespace

void SetTargaDefaults(TargaContext* c) {
  std::memset(c, 0, sizeof(*c));
  c->MemorySegment = 0xA000;
  c->IoBase = 0x220;
  c->CurrentPage = -1;
  c->BoardType = -1;
  c->SettingP = 200;
  c->SettingC = 16;
  c->SettingH = 16;
  c->SettingS = 4;
}

void ParseTargaSet(TargaContext* c, const char* text) {
  if (text == nullptr) return;
  size_t at = 0;
  while (text[at] != '\0') {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[at])));
    ++at;
    if (ApplyPlainLetter(c, letter)) continue;
    if (!std::strchr("ACHILOPSTXY", letter)) continue;  // any other character is skipped
    // I clears the interlace setting before its number is looked at, even when none follows.
    if (letter == 'I') c->SettingIN = 0;
    int32_t n = 0;
    if (ReadNumber(text, &at, &n)) ApplyNumberLetter(c, letter, n);
  }
}

void ParseTargaBase(TargaContext* c, const char* text) {
  if (text == nullptr) return;
  c->MemorySegment = 0x8000;
  c->IoBase = 0x200;
  for (const char* p = text; *p != '\0'; ++p) {
    switch (*p) {
      case '2':
        c->MemorySegment = static_cast<uint16_t>(c->MemorySegment + 0x4000);
        break;
      case '3':
        c->MemorySegment = static_cast<uint16_t>(c->MemorySegment + 0x2000);
        break;
      case '4':
        c->MemorySegment = static_cast<uint16_t>(c->MemorySegment + 0x1000);
        break;
      case '5':
        c->IoBase = static_cast<uint16_t>(c->IoBase + 128);
        break;
      case '6':
        c->IoBase = static_cast<uint16_t>(c->IoBase + 64);
        break;
      case '7':
        c->IoBase = static_cast<uint16_t>(c->IoBase + 32);
        break;
      case '8':
        c->IoBase = static_cast<uint16_t>(c->IoBase + 16);
        break;
      default:
        break;
    }
  }
}
