// Half-block rendering of a screen picture for the host terminal.
#include "platform/presenter/terminal_preview.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The cube's six levels per channel in xterm's 256-colour palette.
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

// A tie keeps the lower level: 115 lies 20 from both 95 and 135 and gives index 1 (95).
int NearestLevel(int value) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(kCubeLevels[i] - value) < std::abs(kCubeLevels[best] - value)) best = i;
  }
  return best;
}

// The squared distance; no root is needed because results are only compared with each other.
int Distance(int r, int g, int b, int r2, int g2, int b2) {
  return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
}

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  bool operator==(const Rgb&) const = default;
};

// The picture reduced (or enlarged) to `size`, each output pixel the mean of its source area.
std::vector<Rgb> Scale(const ScreenPicture& picture, PreviewSize size) {
  std::vector<Rgb> out(static_cast<size_t>(size.Width) * size.Height);
  for (int32_t oy = 0; oy < size.Height; ++oy) {
    int64_t y0 = int64_t{oy} * picture.Height / size.Height;
    // At least one source row is taken, which matters when enlarging: from 200 rows to 300, output
    // rows 0 and 1 both read source row 0. Reducing 480 rows to 100, output row 1 averages rows 4
    // to 8.
    int64_t y1 = std::max(y0 + 1, int64_t{oy + 1} * picture.Height / size.Height);
    for (int32_t ox = 0; ox < size.Width; ++ox) {
      int64_t x0 = int64_t{ox} * picture.Width / size.Width;
      int64_t x1 = std::max(x0 + 1, int64_t{ox + 1} * picture.Width / size.Width);
      uint64_t sum[3] = {0, 0, 0};
      for (int64_t y = y0; y < y1; ++y) {
        const uint8_t* p = picture.Rgb.data() + (y * picture.Width + x0) * 3;
        for (int64_t x = x0; x < x1; ++x, p += 3) {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      // Adding half of `n` before dividing rounds to the nearest value: a sum of 5 over 2 pixels
      // gives 3.
      uint64_t n = static_cast<uint64_t>((y1 - y0) * (x1 - x0));
      out[static_cast<size_t>(oy) * size.Width + ox] = {static_cast<uint8_t>((sum[0] + n / 2) / n),
                                                        static_cast<uint8_t>((sum[1] + n / 2) / n),
                                                        static_cast<uint8_t>((sum[2] + n / 2) / n)};
    }
  }
  return out;
}

void AppendColour(std::string* text, bool foreground, Rgb c, TerminalColours colours) {
  char code[32];
  if (colours == TerminalColours::TrueColour) {
    std::snprintf(code, sizeof code, "\x1b[%d;2;%u;%u;%um", foreground ? 38 : 48, c.r, c.g, c.b);
  } else {
    std::snprintf(code, sizeof code, "\x1b[%d;5;%um", foreground ? 38 : 48,
                  NearestPaletteIndex(c.r, c.g, c.b));
  }
  *text += code;
}

// Takes positions counted from 0; the terminal counts from 1.
void MoveTo(std::string* text, int32_t row, int32_t column) {
  char code[32];
  std::snprintf(code, sizeof code, "\x1b[%d;%dH", row + 1, column + 1);
  *text += code;
}

}  // namespace

TerminalColours TerminalColoursFor(const char* colorTerm) {
  if (colorTerm != nullptr &&
      (std::strcmp(colorTerm, "truecolor") == 0 || std::strcmp(colorTerm, "24bit") == 0)) {
    return TerminalColours::TrueColour;
  }
  return TerminalColours::Palette256;
}

uint8_t NearestPaletteIndex(uint8_t red, uint8_t green, uint8_t blue) {
  int ri = NearestLevel(red);
  int gi = NearestLevel(green);
  int bi = NearestLevel(blue);
  // Choosing each channel's level separately gives the nearest cube colour, because the distance
  // is a sum over the channels.
  int cube = Distance(red, green, blue, kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]);
  // Grey ramp: 24 steps 8, 18, ..., 238.
  int mean = (red + green + blue) / 3;
  // Rounds to the nearest step: a mean of 100 gives step 9, grey 98. The clamp holds near-white at
  // 23.
  int step = std::clamp((mean - 8 + 5) / 10, 0, 23);
  int grey = 8 + step * 10;
  // A tie goes to the cube. Grey 100 is 12 from grey 98 but 75 from the cube's 95, so it becomes
  // 241.
  if (Distance(red, green, blue, grey, grey, grey) < cube) return static_cast<uint8_t>(232 + step);
  return static_cast<uint8_t>(16 + ri * 36 + gi * 6 + bi);
}

PreviewSize FitPreview(int32_t width, int32_t height, int32_t columns, int32_t rows) {
  if (width < 1 || height < 1 || columns < 1 || rows < 1) return {};
  int64_t room = int64_t{rows} * 2;
  // The larger picture that fits both ways: width / height kept, rounded down.
  int64_t w = columns;
  int64_t h = w * height / width;
  // For 640 x 480 in 80 x 24 cells, the full width would need 60 rows but there is room for 48, so
  // the result is 64 x 48.
  if (h > room) {
    h = room;
    w = h * width / height;
  }
  // A very long or very tall picture could round down to nothing on one side; it keeps at least
  // one pixel.
  return {static_cast<int32_t>(std::max<int64_t>(w, 1)),
          static_cast<int32_t>(std::max<int64_t>(h, 1))};
}

std::string RenderPreview(const ScreenPicture& picture, int32_t columns, int32_t rows,
                          TerminalColours colours, const std::string& caption) {
  // The size check matters because Scale indexes the pixels by width and height without further
  // tests.
  if (!picture.Graphics || picture.Width < 1 || picture.Height < 1 ||
      picture.Rgb.size() != static_cast<size_t>(picture.Width) * picture.Height * 3) {
    return {};
  }
  int32_t pictureRows = rows - 1;  // the caption's row
  PreviewSize size = FitPreview(picture.Width, picture.Height, columns, pictureRows);
  // Also reached with a single terminal row, which the caption's row uses up.
  if (size.Width < 1) return {};
  std::vector<Rgb> pixels = Scale(picture, size);
  // Rounded up: an odd height leaves the last cell with an upper pixel only, and its lower half is
  // drawn black.
  int32_t cells = (size.Height + 1) / 2;
  int32_t left = (columns - size.Width) / 2;
  int32_t top = (pictureRows - cells) / 2;
  // Colours are reset before clearing so that the cleared screen takes the default background.
  std::string text = "\x1b[0m\x1b[2J";
  text.reserve(text.size() + static_cast<size_t>(size.Width) * cells * 24);
  for (int32_t cell = 0; cell < cells; ++cell) {
    MoveTo(&text, top + cell, left);
    bool first = true;
    Rgb fg;
    Rgb bg;
    for (int32_t x = 0; x < size.Width; ++x) {
      Rgb upper = pixels[static_cast<size_t>(cell) * 2 * size.Width + x];
      int32_t lowerRow = cell * 2 + 1;
      bool hasLower = lowerRow < size.Height;
      Rgb lower = hasLower ? pixels[static_cast<size_t>(lowerRow) * size.Width + x] : Rgb{};
      // A colour code is sent only when the colour changes, which keeps the text short. The first
      // cell of a row sends both, because the previous row ended with a reset.
      if (first || !(upper == fg)) AppendColour(&text, true, upper, colours);
      if (first || !(lower == bg)) AppendColour(&text, false, lower, colours);
      first = false;
      fg = upper;
      bg = lower;
      text += "\u2580";  // upper half block
    }
    text += "\x1b[0m";
  }
  if (!caption.empty()) {
    MoveTo(&text, rows - 1, 0);
    // Cut to the terminal's width, since wrapping on the last row would scroll the picture.
    text += caption.substr(0, static_cast<size_t>(columns));
  }
  return text;
}
