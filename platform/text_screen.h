// The text screen of the virtual PC: the character/attribute cells of the text buffer and the
// text side of the video BIOS (interrupt 10h).
//
// The buffer lies at B800:0000 (32 KB, eight pages of 4 KB) on a colour adapter and at B000:0000
// (4 KB, one page) when the equipment word's display bits (0040:0010 bits 4-5) say monochrome.
// Each cell is two bytes, the character then its attribute (bits 0-3 foreground, 4-6 background,
// 7 blink); a cell of row r, column c on page p lies at byte (p * 2048 + r * columns + c) * 2.
//
// BIOS functions answered here (BH is the page where the BIOS takes one):
//   01h cursor shape CX    02h set cursor DH row, DL column    03h cursor -> DH, DL, CX shape
//   05h select page AL     06h/07h scroll the window CH,CL-DH,DL up/down by AL lines (0 clears)
//   08h character AL and attribute AH at the cursor    09h write AL with attribute BL CX times
//   0Ah write AL CX times, attributes kept             0Eh teletype AL (bell, backspace, CR, LF)
// Mode set (00h) accepts the text modes 0-3 (colour, 40 columns for 0 and 1) and 7 (monochrome)
// and clears every page to blanks with attribute 07h unless AL bit 7 asks to keep the memory;
// any other mode is left to the graphics adapter and marks the text screen as covered.
// Cursor positions live in the BIOS data area at 0040:0050 (eight words: column, row), the
// cursor shape at 0040:0060, the page's offset in the buffer at 0040:004E.
#pragma once

#include <cstdint>

inline constexpr uint16_t kColourTextSegment = 0xB800;
inline constexpr uint16_t kMonoTextSegment = 0xB000;
inline constexpr int kTextRows = 25;

// The segment of the text buffer the equipment word selects.
uint16_t TextBufferSegment();
// Columns of the current mode (40 for modes 0 and 1, else 80).
int TextColumns();

// True while a text mode is shown (no graphics mode covers the text screen).
bool TextScreenShown();

// Told when the teletype writes the bell character (7). Null: the bell is silent.
using BellHook = void (*)();
void SetBellHook(BellHook hook);

// Told when the program sets the cursor (function 02h): the scripted console starts a new output
// line there, as the text then appears somewhere else on the screen. Null: nobody is told.
using CursorMoveHook = void (*)();
void SetCursorMoveHook(CursorMoveHook hook);

// Teletype output of one character on the active page (what INT 10h 0Eh does).
void TeletypeOutput(uint8_t character);

// What a person sees: the cells of the active page (columns x 25, character then attribute), and
// the cursor there.
struct TextScreenView {
  const uint8_t* Cells = nullptr;
  int Columns = 80;
  int Rows = kTextRows;
  int CursorColumn = 0;
  int CursorRow = 0;
  bool Shown = true;
};
TextScreenView ViewTextScreen();

// Machine reset: registers the BIOS functions and the mode handler; mode 3, page 0, cursor at
// the top left, the buffer blank.
void ResetTextScreen();
