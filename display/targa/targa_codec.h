// The TARGA board and the codec: the board's screen as a compression source, and compressed
// files decoded straight onto the board. The board must have been opened with OpenTarga.
#pragma once

#include <cstdint>

// Compresses the 512 x 480 screen in `format` (0..6) at `qfactor`. Board lines are read from
// line 0 (the bottom) up; the JFIF-family streams (formats 1, 3 and 5) read them from the top line
// down and are marked as running top-down. 1 or a negative status: the option checks' failure,
// ERR_NO_MEMORY, ERR_FORMAT for a board type other than 8, 16, 24 or 32, ERR_OUTPUT_CREATE, the
// encoder's failure.
int16_t CompressTargaScreen(const char* outPath, int16_t format, int16_t qfactor);

// Decodes a compressed file onto the board with its lower-left corner at x, y (each -1..2048, -1:
// the position stored in the file). An image larger than the screen shown at 0, 0 is shrunk by
// dropping evenly spread columns and rows (not for 4 x 1 sampling). 1 or a negative status:
// ERR_X_POSITION, ERR_Y_POSITION, ERR_FORMAT (not a compressed file, or an 8-bit board), the
// decoder's failures, ERR_ABORTED.
int16_t ViewCompressedOnTarga(const char* path, int16_t x, int16_t y);

// The board address of screen pixel x of board line y for screen pixels of `screenBits` (16 or
// 32): the offset in the 32 KB window and the page.
void TargaRowAddress(int16_t x, int16_t y, int16_t screenBits, uint16_t* offset, int16_t* page);
