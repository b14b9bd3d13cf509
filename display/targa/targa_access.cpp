// The board's registers, open and close sequences, pages and pixel addressing, row transfers and
// the switch-over sequence of the hidden board test.
#include <cstring>

#include "core/pixel_convert.h"
#include "core/status.h"
#include "display/targa/targa.h"
#include "platform/address_space.h"
#include "platform/dos.h"
#include "platform/ports.h"

namespace {

// Drives the board through one shared context that holds the settings and shadows of registers
// written to it. Opening reads the configuration, fixes the cell layout from the board type,
// programs the registers and then uses the retrace as proof that a board answers. Row transfers
// clip their span, turn column and line into a page and window offset, select the page and copy
// through the memory window. Later changes to the control word start from its shadow, so a bit
// changed there reaches the board only with the next control write. The board test's switch-over
// must come before its switch-back, which relies on the mode saved by the first.
TargaContext context;
bool contextSet = false;

constexpr uint16_t kWindowBytes = 32768;
constexpr int32_t kRetraceReads = 20000;
constexpr int kStableRereads = 20;

// Control word bits.
constexpr uint16_t kInterlaceFieldBit = 0x0004;
// The display mode 0..7 sits in bits 3..5, so mode 5 is stored as 5 << 3 = 0x28.
constexpr uint16_t kModeBits = 0x0038;
// Tells the index port what the next byte is: clear for a register index, set for a value.
constexpr uint16_t kValuePhase = 0x0040;
// Carries bit 8 of an indexed register's value, which does not fit in the byte written to the
// index port.
constexpr uint16_t kValueBit8 = 0x0080;
// Set by TargaSwitchOver and cleared by TargaRestoreMode.
constexpr uint16_t kSwitchBits = 0x3000;
constexpr uint16_t kPulseBit = 0x4000;
constexpr uint16_t kOverlayBit = 0x8000;

// Ports relative to the base.
constexpr uint16_t kModePort = 0x000;
constexpr uint16_t kDataPort2 = 0x002;
constexpr uint16_t kIndexPort = 0x401;
constexpr uint16_t kTonePort = 0x402;
constexpr uint16_t kSizePort = 0x403;
constexpr uint16_t kPort800 = 0x800;
constexpr uint16_t kPagePort = 0x802;
constexpr uint16_t kControlPort = 0xC00;
constexpr uint16_t kFieldPort = 0xC02;

// The routines here reach the context through this function, which fills in the defaults on first
// use, so a call made before OpenTarga still finds them set.
TargaContext& C() {
  if (!contextSet) {
    SetTargaDefaults(&context);
    contextSet = true;
  }
  return context;
}

// Offsets are added to the configured base: with IoBase 0x220 the control port is 0xE20.
uint16_t Port(uint16_t offset) {
  return static_cast<uint16_t>(C().IoBase + offset);
}

void WriteControl() {
  outpw(Port(kControlPort), C().ControlWord);
}

void WriteMode() {
  outp(Port(kModePort), C().ModeRegister);
}

void WriteTone() {
  outp(Port(kTonePort), C().ToneRegister);
}

// A port byte is taken when two consecutive reads agree (up to 20 re-reads); `reads` counts
// every read.
uint8_t StableRead(uint16_t port, int32_t* reads) {
  uint8_t a = inp(port);
  ++*reads;
  // Each re-read is compared with the one before it, not with the first. If no two agree, the last
  // value read is returned.
  for (int i = 0; i < kStableRereads; ++i) {
    const uint8_t b = inp(port);
    ++*reads;
    if (a == b) break;
    a = b;
  }
  return a;
}

// Bit 2: the second field is shown interlaced when register 20 asks for more than one field and
// the mode is an odd mode above 1.
void ApplyInterlaceBit() {
  // Changes the shadow only; the caller must write the control word afterwards. It reads
  // DisplayMode and the shadow of register 20, so both must be up to date first. Modes 3, 5 and 7
  // with register 20 at 2 or 3 turn the bit on.
  TargaContext& c = C();
  const int16_t m = c.DisplayMode;
  const bool on = c.IndexedRegisters[20] > 1 && m > 1 && (m & 1) != 0;
  c.ControlWord = static_cast<uint16_t>(on ? (c.ControlWord | kInterlaceFieldBit)
                                           : (c.ControlWord & ~kInterlaceFieldBit));
}

bool Is32BitBoard() {
  return C().BoardType == 32;
}

// Depends on BoardType, so it has an effect only once the type has been decided as 32.
void ClearModeBit0On32BitBoard() {
  if (!Is32BitBoard()) return;
  C().ModeRegister = static_cast<uint8_t>(C().ModeRegister & ~1);
  WriteMode();
}

void WriteDataPorts() {
  const uint16_t high = static_cast<uint16_t>(C().PortValue >> 16);
  outpw(Port(kModePort), high);
  outpw(Port(kDataPort2), high);
}

// The caller's type wins over the one from TARGASET, and 16 is used when neither is given.
// Everything that computes addresses or copies cells depends on the fields set here.
void DecideBoardType(TargaContext& c, int16_t requested) {
  if (requested == 8 || requested == 16 || requested == 24 || requested == 32) {
    c.BoardType = requested;
  } else if (c.RequestedType != 0) {
    c.BoardType = c.RequestedType;
  } else {
    c.BoardType = 16;
  }
  switch (c.BoardType) {
    case 8:
      c.CellBits = 8;
      c.BytesPerPixel = 1;
      break;
    case 16:
      c.CellBits = 16;
      c.BytesPerPixel = 2;
      break;
    // A 24-bit board has 3 bytes per pixel in a row but 32-bit cells in memory. This is the one
    // listed type where the two differ, and the row transfers test for it.
    case 24:
      c.CellBits = 32;
      c.BytesPerPixel = 3;
      break;
    default:
      c.CellBits = 32;
      c.BytesPerPixel = 4;
      break;
  }
  // A 32 KB page holds 64, 32 or 16 lines of 512 cells for 8-, 16- or 32-bit cells.
  c.RowsPerPage = static_cast<int16_t>(512 / c.CellBits);
  // Integer division makes this the log2 of the cell bytes: 8 / 16 = 0, 16 / 16 = 1, 32 / 16 = 2.
  c.PixelShift = static_cast<int16_t>(c.CellBits / 16);
}

void WriteTiming(TargaContext& c) {
  if (c.SettingE == 0) {
    (void)inp(Port(kPort800));
    // SettingX moves registers 0, 8, 9 and 1 by the same amount, so register 1 stays 0x100 above
    // the others. The other branch uses fixed values and ignores SettingX.
    const uint16_t h = static_cast<uint16_t>(0x55 + c.SettingX);
    WriteTargaIndexed(0, h);
    WriteTargaIndexed(8, h);
    WriteTargaIndexed(9, h);
    WriteTargaIndexed(1, static_cast<uint16_t>(0x155 + c.SettingX));
    WriteTargaIndexed(4, 0x160);
    WriteTargaIndexed(5, 1);
  } else {
    (void)inp(Port(kPagePort));
    WriteTargaIndexed(0, 0x40);
    WriteTargaIndexed(1, 0x16B);
    WriteTargaIndexed(4, 0x16B);
    WriteTargaIndexed(5, 0x11);
  }
  WriteDataPorts();
}

// The displayed lines: SettingP lines centred on line 140 of the video timing, moved by SettingY
// and held inside lines 20..261 (a move that would pass a limit is cut to it).
void WriteVerticalWindow(TargaContext& c) {
  // With SettingP 200 and SettingY 0 the window runs from 140 - 100 = 40 to 240.
  int32_t start = 140 - c.SettingP / 2;
  int32_t end = start + c.SettingP;
  int32_t y = c.SettingY;
  if (y > 0) {
    start -= y;
    if (start < 20) {
      y = 20 - start;
      start = 20;
    }
    end -= y;
  } else if (y < 0) {
    end -= y;
    if (end > 261) {
      y = 261 - end;
      end = 261;
    }
    start -= y;
  }
  c.SettingY = static_cast<int16_t>(y);
  // Needed even when SettingY is 0 and neither branch above ran: SettingP 250 gives 15..265, which
  // is held to 20..261.
  if (start < 20) start = 20;
  if (end > 261) end = 261;
  WriteTargaIndexed(2, static_cast<uint16_t>(start));
  WriteTargaIndexed(10, static_cast<uint16_t>(start));
  WriteTargaIndexed(3, static_cast<uint16_t>(end));
  WriteTargaIndexed(11, static_cast<uint16_t>(end));
}

// The cells a transfer on line y from column x0 may touch: the count is cut at the end of the
// line and at the end of the window. Returns the pixels that may be moved (0: none).
int32_t ClipTransfer(int32_t x0, int32_t count, int32_t y, int16_t* page, uint16_t* offset) {
  const TargaContext& c = C();
  // A negative BoardType means that no type has been decided yet, so there is no cell layout to
  // address with. On a return of 0 from these checks, page and offset are left unset.
  if (c.BoardType < 0 || count <= 0 || x0 < 0 || y < 0) return 0;
  // Modes 4 and up show lines of 256 cells, and modes 2 and up have 256 lines. In mode 0, 20
  // pixels from column 500 are cut to 12.
  const int32_t lineWidth = c.DisplayMode >= 4 ? 256 : 512;
  const int32_t lines = c.DisplayMode >= 2 ? 256 : kTargaFrameLines;
  if (x0 >= lineWidth || y >= lines) return 0;
  if (count > lineWidth - x0) count = lineWidth - x0;
  TargaPixelAddress(static_cast<int16_t>(x0), static_cast<int16_t>(y), page, offset);
  const int32_t room = (kWindowBytes - *offset) >> c.PixelShift;
  return count < room ? count : room;
}

// The pixel byte-size conversion, with the two conversions every true-colour view makes (3 to 2
// bytes for a 16-bit board, 3 to 4 for a 32-bit one) as plain loops giving the same bytes.
void ConvertForBoard(uint8_t* row, int32_t width, int16_t from, int16_t to) {
  // Works in place from the front, since two bytes out never overtake three bytes in. Each byte
  // loses its low 3 bits: blue 255, green 128, red 64 become 31 + 512 + 8192 = 0x221F, stored low
  // byte first as 1F 22.
  if (from == 3 && to == 2) {
    for (int32_t i = 0; i < width; ++i) {
      const uint8_t* p = row + 3 * i;
      const uint32_t w = (p[0] >> 3) | ((p[1] & 0xF8u) << 2) | ((p[2] & 0xF8u) << 7);
      row[2 * i] = static_cast<uint8_t>(w);
      row[2 * i + 1] = static_cast<uint8_t>(w >> 8);
    }
  } else if (from == 3 && to == 4) {
    // Runs from the last pixel back, and from the highest byte down within a pixel, because the
    // wider result overlaps sources still to be read. Pixel 1 goes from bytes 3..5 to 4..7;
    // writing byte 4 first would destroy its own green.
    for (int32_t i = width - 1; i >= 0; --i) {
      row[4 * i + 3] = 0;
      row[4 * i + 2] = row[3 * i + 2];
      row[4 * i + 1] = row[3 * i + 1];
      row[4 * i] = row[3 * i];
    }
  } else {
    ConvertPixelBytes(row, static_cast<uint16_t>(width), from, to);
  }
}

}  // namespace

TargaContext* GetTargaContext() {
  return &C();
}

void ResetTargaContext() {
  SetTargaDefaults(&context);
  contextSet = true;
}

// Starts again from the defaults on each call, so values from an earlier open do not survive. The
// type must be decided before any register work, because the 32-bit case below tests it.
int16_t OpenTarga(int16_t boardType) {
  TargaContext& c = C();
  SetTargaDefaults(&c);
  ParseTargaSet(&c, GetDosEnvironment("TARGASET"));
  ParseTargaBase(&c, GetDosEnvironment("TARGA"));
  DecideBoardType(c, boardType);

  // The tone register packs SettingS into bits 5..7 and SettingH into bits 0..4. Settings 4 and 16
  // give 0x80 | 0x10 = 0x90.
  c.ToneRegister = static_cast<uint8_t>((c.ToneRegister & 0x1F) | (c.SettingS & 7) << 5);
  WriteTone();
  c.ToneRegister = static_cast<uint8_t>((c.ToneRegister & 0xE0) | (c.SettingH & 31));
  WriteTone();
  // SettingC occupies bits 1..5 of the mode register, so 16 becomes 0x20. Bits 6 and 7 are filled
  // later from SettingR and SettingBV.
  c.ModeRegister = static_cast<uint8_t>((c.ModeRegister & ~0x3E) | (c.SettingC & 31) << 1);
  WriteMode();
  c.ControlWord = c.SettingG == 1 ? 0x8001 : 0x0001;
  WriteControl();
  ClearModeBit0On32BitBoard();
  SetTargaInterlace(c.SettingIN);

  struct Initial {
    int16_t Index;
    uint16_t Value;
  };
  static constexpr Initial kInitial[] = {{6, 0},    {7, 511}, {12, 20}, {13, 22}, {14, 0},
                                         {15, 511}, {16, 0},  {17, 0},  {18, 0},  {19, 4}};
  for (const Initial& r : kInitial)
    WriteTargaIndexed(r.Index, r.Value);
  WriteTiming(c);
  WriteVerticalWindow(c);

  outpw(Port(kPort800), 0);
  c.ModeRegister = static_cast<uint8_t>((c.ModeRegister & ~0x40) | (c.SettingR & 1) << 6);
  WriteMode();
  c.ModeRegister = static_cast<uint8_t>((c.ModeRegister & ~0x80) | (c.SettingBV & 1) << 7);
  WriteMode();
  outp(Port(kSizePort), static_cast<uint8_t>(256 - c.SettingP));

  // This is the one place where a missing retrace counts as a failure. The screen fields below are
  // then not set.
  if (WaitTargaRetrace() < 0) return 0;
  // Drops what the setup left in the control word, including the value phase of the indexed writes
  // and the bit chosen by SettingG. TargaRestoreMode then puts the interlace setting back.
  c.ControlWord = 1;
  WriteControl();
  TargaRestoreMode();
  c.ScreenWidth = kTargaScreenWidth;
  c.ScreenHeight = kTargaScreenHeight;
  c.ScreenX = 0;
  c.ScreenY = 0;
  return 1;
}

void CloseTarga() {
  TargaContext& c = C();
  // Clears only bits 0 and 1; the display mode and the other control bits stay as they were.
  c.ControlWord = static_cast<uint16_t>(c.ControlWord & ~3);
  WriteControl();
}

void SetTargaControlWord(uint16_t value) {
  C().ControlWord = value;
  WriteControl();
}

// Takes two steps on one port: the index with the phase bit clear, then the low byte of the value
// with it set. For 0x155 the control word carries kValueBit8 and the port gets 0x55. The control
// write must come before each byte, or the byte would be taken in the wrong phase. The phase bit
// is left set afterwards.
void WriteTargaIndexed(int16_t index, uint16_t value) {
  TargaContext& c = C();
  c.ControlWord = static_cast<uint16_t>(c.ControlWord & ~kValuePhase);
  WriteControl();
  outp(Port(kIndexPort), static_cast<uint8_t>(index));
  c.ControlWord = static_cast<uint16_t>((c.ControlWord | kValuePhase) & ~kValueBit8);
  if ((value & 0x100) != 0) c.ControlWord |= kValueBit8;
  WriteControl();
  outp(Port(kIndexPort), static_cast<uint8_t>(value));
  // Indexes outside 0..31 still go to the port but have no shadow.
  if (index >= 0 && index < 32) c.IndexedRegisters[index] = static_cast<uint16_t>(value & 0x1FF);
}

// Waits for the status to become non-zero and then zero again, so it returns at the end of a
// retrace. A call made during one returns when that one ends.
int16_t WaitTargaRetrace() {
  const uint16_t port = Port(kControlPort);
  // Both loops share this count, so a status stuck at either level ends the wait. A re-read inside
  // StableRead counts too.
  int32_t reads = 0;
  while (StableRead(port, &reads) == 0) {
    if (reads >= kRetraceReads) return -1;
  }
  while (StableRead(port, &reads) != 0) {
    if (reads >= kRetraceReads) return -1;
  }
  return 0;
}

int16_t ReadTargaField() {
  int32_t reads = 0;
  return static_cast<int16_t>(StableRead(Port(kFieldPort), &reads) & 1);
}

void SetTargaDisplayMode(int16_t mode) {
  TargaContext& c = C();
  // Must be stored before ApplyInterlaceBit, which reads it. A retrace that fails to come does not
  // stop the change.
  c.DisplayMode = static_cast<int16_t>(mode & 7);
  WaitTargaRetrace();
  c.ControlWord = static_cast<uint16_t>((c.ControlWord & ~kModeBits) | (c.DisplayMode << 3));
  ApplyInterlaceBit();
  WriteControl();
}

void SetTargaInterlace(int16_t value) {
  TargaContext& c = C();
  c.SettingIN = static_cast<int16_t>(value & 3);
  // Goes before ApplyInterlaceBit, which looks at the shadow of register 20 that this write
  // updates.
  WriteTargaIndexed(20, static_cast<uint16_t>(value & 3));
  ApplyInterlaceBit();
  WriteControl();
}

void SelectTargaPage(int16_t page) {
  TargaContext& c = C();
  // Saves a port write for consecutive rows on one page. This holds only while the page port is
  // written through this function; the -1 of a fresh context forces the first write.
  if (page == c.CurrentPage) return;
  outp(Port(kPagePort), static_cast<uint8_t>(page));
  c.CurrentPage = page;
}

void TargaPixelAddress(int16_t x, int16_t y, int16_t* page, uint16_t* offset) {
  const TargaContext& c = C();
  const int32_t s = c.PixelShift;
  const int32_t m = c.DisplayMode;
  const int32_t ux = static_cast<uint16_t>(x);
  const int32_t uy = static_cast<uint16_t>(y);
  int32_t a = 0;
  int32_t b = 0;
  if (m <= 1) {
    a = uy * 512 + (ux & 511);
    b = uy & 511;
  } else if (m <= 3) {
    a = uy * 512 + (ux & 511);
    // Modes 2 and 3 use the lower and upper 256 lines of the frame buffer.
    b = 256 * (m & 1) + (uy & 255);
  } else {
    a = uy * 256 + (ux & 255);
    b = 128 * (m & 3) + ((uy / 2) & 127);
  }
  *offset = static_cast<uint16_t>((a << s) & (kWindowBytes - 1));
  *page = static_cast<int16_t>(b >> (6 - s));
}

// x1 is the last column, not one past it. Columns -3..6 make 10 pixels: three are skipped in the
// buffer and 7 are written from column 0.
void WriteTargaPixels(const uint8_t* buffer, int16_t x0, int16_t x1, int16_t y) {
  int32_t first = x0;
  int32_t count = static_cast<int32_t>(x1) - x0 + 1;
  if (first < 0) {  // columns left of the screen are dropped, the rest moves in
    count += first;
    buffer += static_cast<size_t>(-first) * C().BytesPerPixel;
    first = 0;
  }
  int16_t page = 0;
  uint16_t offset = 0;
  count = ClipTransfer(first, count, y, &page, &offset);
  if (count <= 0) return;
  // The page must be selected before the window is touched, or the cells would land in whichever
  // page was shown last.
  SelectTargaPage(page);
  uint8_t* window = RealAddress(C().MemorySegment, offset);
  if (C().BytesPerPixel == 3) {
    for (int32_t i = 0; i < count; ++i) {
      window[4 * i] = buffer[3 * i];
      window[4 * i + 1] = buffer[3 * i + 1];
      window[4 * i + 2] = buffer[3 * i + 2];
      window[4 * i + 3] = 0;
    }
    return;
  }
  // A shift by PixelShift suffices because for 1, 2 and 4 bytes per pixel the row format and the
  // cell are the same size.
  std::memcpy(window, buffer, static_cast<size_t>(count) << C().PixelShift);
}

// Reads from column 0. When the line is clipped or refused, the rest of the buffer keeps its old
// contents.
void ReadTargaPixels(uint8_t* buffer, int16_t y, int16_t count, int16_t bytesPerPixel) {
  int16_t page = 0;
  uint16_t offset = 0;
  const int32_t n = ClipTransfer(0, count, y, &page, &offset);
  if (n <= 0) return;
  SelectTargaPage(page);
  const uint8_t* window = RealAddress(C().MemorySegment, offset);
  const int32_t cell = 1 << C().PixelShift;
  if (bytesPerPixel == cell) {
    std::memcpy(buffer, window, static_cast<size_t>(n) * cell);
    return;
  }
  if (bytesPerPixel == 3 && cell == 4) {  // a 24-bit board: blue, green, red of every cell
    for (int32_t i = 0; i < n; ++i) {
      buffer[3 * i] = window[4 * i];
      buffer[3 * i + 1] = window[4 * i + 1];
      buffer[3 * i + 2] = window[4 * i + 2];
    }
    return;
  }
  // Other pixel sizes take the first bytes of each cell.
  const int32_t keep = bytesPerPixel < cell ? bytesPerPixel : cell;
  for (int32_t i = 0; i < n; ++i)
    std::memcpy(buffer + i * bytesPerPixel, window + i * cell, static_cast<size_t>(keep));
}

// The row is used as working space and comes back converted, even when it lies off the board and
// nothing is written, so the caller cannot use it again as source data.
int16_t PutTargaRow(const BitMap* bitMap, uint8_t* row, int16_t width, int16_t boardLine,
                    uint32_t bufferBytes) {
  if (width <= 0) return SUCCESS;
  // Four bytes per pixel is the widest form the in-place steps below can produce.
  if (bufferBytes < static_cast<uint32_t>(width) * 4) return ERR_ARGUMENT;
  const TargaContext& c = C();
  const int16_t bits = bitMap->BitsPerPixel;
  const uint8_t* palette = bitMap->Palette;
  int16_t bytes = 3;
  if (bits == 1 || bits == 4 || bits == 8) {
    // From the end backwards: pixel i's three bytes lie at or beyond its packed position.
    for (int32_t i = width - 1; i >= 0; --i) {
      uint32_t index = 0;
      if (bits == 8) {
        index = row[i];
      } else if (bits == 4) {
        // The even pixel is in the high nibble: pixel 3 is the low nibble of byte 1. One-bit rows
        // likewise start at bit 7.
        index = (row[i / 2] >> ((i & 1) != 0 ? 0 : 4)) & 0x0F;
      } else {
        index = (row[i / 8] >> (7 - (i & 7))) & 1;
      }
      const uint8_t* rgb = palette + 3 * index;
      uint8_t* out = row + 3 * i;
      // Palette entries are red, green, blue, while the board wants blue first.
      out[0] = rgb[2];
      out[1] = rgb[1];
      out[2] = rgb[0];
    }
  } else if (bits == 16) {
    bytes = 2;
  } else if (bits == 24 || bits == 32) {
    bytes = static_cast<int16_t>(bits / 8);
    // Rows stored red first have bytes 0 and 2 exchanged; a fourth byte stays where it is.
    if (bitMap->BgrOrder == 0) {
      for (int32_t i = 0; i < width; ++i) {
        uint8_t* p = row + bytes * i;
        const uint8_t t = p[0];
        p[0] = p[2];
        p[2] = t;
      }
    }
  } else {
    return ERR_ARGUMENT;
  }
  if (c.BytesPerPixel >= 1 && c.BytesPerPixel <= 4 && bytes != c.BytesPerPixel) {
    ConvertForBoard(row, width, bytes, c.BytesPerPixel);
  }
  const int32_t x0 = bitMap->XPosition;
  const int32_t x1 = x0 + width - 1;
  const int32_t y = static_cast<int32_t>(boardLine) + bitMap->YPosition;
  // A row wholly outside the board is no error. The check also precedes the narrowing to int16_t
  // below, so a large line number cannot wrap into a visible one.
  if (x1 < 0 || y < 0 || y >= kTargaFrameLines || x0 >= kTargaScreenWidth) return SUCCESS;
  WriteTargaPixels(row, static_cast<int16_t>(x0), static_cast<int16_t>(x1 > 0x7FFF ? 0x7FFF : x1),
                   static_cast<int16_t>(y));
  return SUCCESS;
}

int16_t SetTargaOption(int16_t value) {
  if (value < 0 || value > 2) return ERR_ARGUMENT;
  C().Option = value;
  return value;
}

// Saves the mode for TargaSwitchBack, then sets bits 12 and 13 and, in a separate control write,
// bit 15.
void TargaSwitchOver() {
  TargaContext& c = C();
  c.SavedMode = c.DisplayMode;
  WaitTargaRetrace();
  SetTargaInterlace(c.SettingIN);
  c.ControlWord |= kSwitchBits;
  WriteControl();
  ClearModeBit0On32BitBoard();
  c.ControlWord |= kOverlayBit;
  WriteControl();
}

void TargaSwitchBack() {
  TargaContext& c = C();
  const int16_t m = c.SavedMode;
  // The pulse on bit 14 starts in the field the mode shows first.
  if (m == 0 || m == 1) {
    if (ReadTargaField() == 0) WaitTargaRetrace();
    WaitTargaRetrace();
    c.ControlWord |= kPulseBit;
    WriteControl();
    WaitTargaRetrace();
  } else {
    if (ReadTargaField() == (m & 1)) WaitTargaRetrace();
    WaitTargaRetrace();
    c.ControlWord |= kPulseBit;
    WriteControl();
  }
  WaitTargaRetrace();
  c.ControlWord = static_cast<uint16_t>(c.ControlWord & ~kPulseBit);
  WriteControl();
  c.ControlWord |= kPulseBit;
  WriteControl();
  TargaRestoreMode();
  // Brings back the mode saved by TargaSwitchOver, whatever was set in between.
  SetTargaDisplayMode(m);
}

// Leaves DisplayMode alone: it writes the interlace setting again and takes back the switch bits.
// OpenTarga uses it too, as its last register step.
void TargaRestoreMode() {
  TargaContext& c = C();
  WaitTargaRetrace();
  SetTargaInterlace(c.SettingIN);
  c.ControlWord = static_cast<uint16_t>(c.ControlWord & ~kSwitchBits);
  WriteControl();
  ClearModeBit0On32BitBoard();
}
