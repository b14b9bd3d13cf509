// Console routines of the menu program: formatted output, the line editor of the prompts, the
// Qfactor answer, the pause, and the copies of text-screen rectangles that save and restore the
// menu screen.
#pragma once

#include <cstdint>

// Formatted console output (the run-time library's printf to the console).
void MenuPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes the bell character.
void MenuBell();

// Reads at most 5 characters as a signed decimal number into `value` (an optional sign, digits
// up to the first other character, 0 without digits), then blanks the bottom row for the next
// prompt. `blankLine` is the 80-cell blank line.
void ReadInteger(int16_t* value, const uint8_t* blankLine);
// The same for a text of at most 128 characters, copied to `text` with its terminating zero.
void ReadText(char* text, const uint8_t* blankLine);
// The line editor behind both: reads up to `limit` characters into `text` (zero-terminated);
// returns the count. Keys above 32 are echoed and stored, backspace takes the last one back,
// Enter, line feed or the end of input stop it; everything else is ignored.
int16_t ReadLine(char* text, int16_t limit);

// The Qfactor answer: the preset names PQ1..MC (any case) give -1..-9, a number 1..255 itself,
// anything else ERR_QFACTOR (-21). `text` is upper-cased in place.
int16_t ParseQfactor(char* text);

// Waits until a key is pressed (and takes it) or `seconds` have passed; returns 1. Returns at once
// when the keyboard input has ended.
int16_t PauseForKey(int16_t seconds);

// Text cells of the rectangle left..right x top..bottom of the active page into `buffer` (two
// bytes a cell, row by row); the cursor position comes back in column and row.
void SaveScreenRect(int16_t left, int16_t top, int16_t right, int16_t bottom, uint8_t* buffer,
                    int16_t* cursorColumn, int16_t* cursorRow);
// The buffer back into the rectangle; the cursor is first set to column, row unless either is
// negative.
void RestoreScreenRect(int16_t left, int16_t top, int16_t right, int16_t bottom,
                       const uint8_t* buffer, int16_t cursorColumn, int16_t cursorRow);

// Cursor position on the current page (BIOS video function 02h).
void SetTextCursor(int16_t column, int16_t row);
// The current BIOS video mode and display page (function 0Fh).
void GetVideoState(int16_t* mode, int16_t* page);
