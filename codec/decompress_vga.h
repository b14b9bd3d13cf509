// A compressed file (ORVA file, JFIF stream or JTIF file) decompressed straight onto the VGA
// screen, and the VGA address routines of the direct output.
#pragma once

#include <cstdint>

// x and y in 0..2048 (ERR_X_POSITION, ERR_Y_POSITION otherwise): the image's left edge at
// screen column x, its bottom edge y lines above the screen's last line (files whose rows run
// top down and go through the palette row writer are anchored at the top instead, row t on line
// t - y). In a high-colour mode the decoder's 15-bit rows go straight into video memory, and so
// do a grey ORVA file's rows in 8 bits over a grey ramp; otherwise an image with a palette (or
// grey) is drawn row by row through the palette row writer, and a true-colour image is reduced
// to 256 colours and shown with ViewBitMapOnVga. 1 or a negative status.
int16_t ViewCompressedOnVga(const char* path, int16_t x, int16_t y);

// The window offset of screen column x on the screen row y counted from the bottom (y = 1 the
// last line) of the current mode (ScreenWidth x ScreenHeight of the decoder state), 8-bit and
// 15-bit pixels: the bank into `bank`, and `straddle` set when the line runs past the end of
// that bank.
uint16_t VgaRowAddress8(int16_t x, int16_t y, int16_t* bank, bool* straddle);
uint16_t VgaRowAddress16(int16_t x, int16_t y, int16_t* bank, bool* straddle);
