// The terminal preview: a screen picture drawn with upper-half-block characters, each character
// cell showing two picture rows (the top one as the character's colour, the bottom one as its
// background), in 24-bit colour or in the 256-colour palette of xterm-like terminals.
#pragma once

#include <cstdint>
#include <string>

#include "platform/screen_picture.h"

enum class TerminalColours { TrueColour, Palette256 };

// 24-bit colour when COLORTERM (as given) says "truecolor" or "24bit", else the 256 palette.
TerminalColours TerminalColoursFor(const char* colorTerm);

// The index in the 256-colour palette nearest to a colour: the 6 x 6 x 6 cube (16..231) or the
// grey ramp (232..255).
uint8_t NearestPaletteIndex(uint8_t red, uint8_t green, uint8_t blue);

// The picture's size in cell columns and half-block rows (two picture rows a cell) once scaled
// to fit `columns` x `rows` cells keeping its aspect (square pixels).
struct PreviewSize {
  int32_t Width = 0;   // columns used
  int32_t Height = 0;  // picture rows used (cells x 2, the last cell may hold one)
};
PreviewSize FitPreview(int32_t width, int32_t height, int32_t columns, int32_t rows);

// Escape text that clears the terminal and draws `picture` centred in `columns` x `rows` cells,
// each output pixel the average of the picture pixels it covers; `caption` goes on the row
// below the picture. Empty when the picture is empty or the terminal has no room.
std::string RenderPreview(const ScreenPicture& picture, int32_t columns, int32_t rows,
                          TerminalColours colours, const std::string& caption);
