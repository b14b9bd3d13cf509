// Access to the Truevision TARGA board: configuration from the TARGA and TARGASET environment
// variables, the open and close sequences, the indexed registers, retrace and field, display
// modes and interlace, the memory window with its pages and pixel addressing, the row transfers
// (PutTargaRow is the row writer of every loader's TARGA destination), and the small sequence of
// the menu's hidden board test.
//
// The board: a 512 x 480 displayed image (line 0 at the bottom) in a frame buffer of 512 lines of
// 8-, 16- or 32-bit cells, seen 32 KB at a time through a memory window at MemorySegment:0000,
// and ports at IoBase. Row pixel formats by board type:
//   8   one byte                      16  5-5-5 word, blue in bits 0..4, bit 15 attribute
//   24  blue, green, red bytes        32  blue, green, red, attribute bytes
// A 24-bit board keeps one pixel per 32-bit cell (blue, green, red, then a zero attribute byte):
// row transfers widen 3-byte pixels to cells as they write and pack cells to 3 bytes as they read,
// so a row written and read back is unchanged and every cell holds one whole pixel.
#pragma once

#include <cstdint>

#include "core/bitmap.h"

inline constexpr int16_t kTargaScreenWidth = 512;
inline constexpr int16_t kTargaScreenHeight = 480;
inline constexpr int16_t kTargaFrameLines = 512;

// The board context (one instance). Defaults in parentheses are set by OpenTarga before the
// configuration is read.
struct TargaContext {
  uint16_t MemorySegment;  // segment of the 32 KB window (0xA000)
  uint16_t IoBase;         // base port B (0x220)
  int16_t BytesPerPixel;   // bytes per pixel in row transfers: 1, 2, 3 or 4
  int16_t RowsPerPage;     // 512 / CellBits
  int16_t CellBits;        // bits per cell in board memory: 8, 16 or 32
  int16_t PixelShift;      // CellBits / 16: log2 of the cell bytes
  uint16_t ControlWord;    // shadow of the control port
  int16_t DisplayMode;     // 0..7, bits 3..5 of the control word (0)
  int16_t CurrentPage;     // last page written to the page port, -1 when none (-1)
  uint8_t ModeRegister;    // shadow of B + 0
  uint8_t ToneRegister;    // shadow of B + 402h
  int16_t BoardType;       // 8, 16, 24 or 32 (-1 until decided)
  int16_t SettingX, SettingY, SettingP, SettingIN, SettingG, SettingC, SettingH, SettingS, SettingR,
      SettingBV, SettingE;        // (0, 0, 200, 0, 0, 16, 16, 4, 0, 0, 0)
  uint16_t IndexedRegisters[32];  // shadows of the 9-bit indexed registers, by index
  uint32_t PortValue;             // last value written to the word ports B and B + 2 (0)
  // Settings the board types of this system do not use, kept as read.
  int16_t SettingA, SettingL, SettingO;
  int16_t RequestedType;  // TARGASET T, 0 when none
  // The screen the views and the compressor work with, and the switch-over state.
  int16_t ScreenWidth, ScreenHeight, ScreenX, ScreenY;
  int16_t SavedMode;  // display mode remembered by TargaSwitchOver
  int16_t Option;     // SetTargaOption
};

// The context (read by the views, the decoder's board sink and tests).
TargaContext* GetTargaContext();
// Back to the state before any OpenTarga (tests).
void ResetTargaContext();

// Configuration: the defaults, then TARGASET and TARGA from the DOS environment (null: not set).
// Exposed for tests; OpenTarga calls them.
void SetTargaDefaults(TargaContext* context);
void ParseTargaSet(TargaContext* context, const char* text);
void ParseTargaBase(TargaContext* context, const char* text);

// 1 when the board answered, 0 otherwise. boardType 8, 16, 24 or 32 overrides TARGASET T.
int16_t OpenTarga(int16_t boardType = 0);
void CloseTarga();

// Sets the control word (shadow and port).
void SetTargaControlWord(uint16_t value);
void WriteTargaIndexed(int16_t index, uint16_t value);
// 0, or -1 when the retrace did not come and go within 20000 status reads.
int16_t WaitTargaRetrace();
// The field being displayed: 0 or 1.
int16_t ReadTargaField();
void SetTargaDisplayMode(int16_t mode);
void SetTargaInterlace(int16_t value);
void SelectTargaPage(int16_t page);
void TargaPixelAddress(int16_t x, int16_t y, int16_t* page, uint16_t* offset);

// Row transfers. Both stay inside the board line and the 32 KB window: pixels left of column 0,
// beyond the line's last column, past the end of the window, or on a line outside the frame
// buffer are not transferred.
void WriteTargaPixels(const uint8_t* buffer, int16_t x0, int16_t x1, int16_t y);
void ReadTargaPixels(uint8_t* buffer, int16_t y, int16_t count, int16_t bytesPerPixel);

// Converts `width` pixels of a BitMap row (at the BitMap's depth) in place to the board's pixel
// format and writes them at columns XPosition.. of board line boardLine + YPosition. The buffer
// must hold width x 4 bytes (bufferBytes says how many it holds): a shorter one is refused with
// ERR_ARGUMENT and nothing is written. 1 otherwise.
int16_t PutTargaRow(const BitMap* bitMap, uint8_t* row, int16_t width, int16_t boardLine,
                    uint32_t bufferBytes);

// The hidden board test of the menu.
int16_t SetTargaOption(int16_t value);  // value for 0, 1 or 2, else ERR_ARGUMENT
void TargaSwitchOver();
void TargaSwitchBack();
void TargaRestoreMode();
