// PNG files through libpng, for the presenter's screenshots and the command-line tool.
//
// A PngImage holds 8-bit samples in one of three layouts: palette indices (one byte a pixel,
// with up to 256 red-green-blue palette entries), grey (one byte a pixel) or true colour (red,
// green, blue). Reading brings every PNG to one of these: 1, 2 and 4-bit samples are widened to
// bytes, 16-bit samples keep their high byte and alpha channels (and a palette's
// transparency) are dropped; the notes say which of those happened so that a caller can warn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum class PngLayout { Palette, Grey, Rgb };

struct PngImage {
  int32_t Width = 0;
  int32_t Height = 0;
  PngLayout Layout = PngLayout::Rgb;
  std::vector<uint8_t> Pixels;   // Height rows of Width x (1 or 3) bytes, top row first
  std::vector<uint8_t> Palette;  // Palette layout: entries x 3 bytes (red, green, blue)
};

struct PngReadNotes {
  bool Reduced16 = false;     // 16-bit samples were cut to 8 bits
  bool DroppedAlpha = false;  // an alpha channel or palette transparency was dropped
};

// Largest width or height either direction accepts (a BitMap's sizes are 16-bit), and the
// largest picture read (bytes of 8-bit samples; as much as the virtual PC's EMS holds).
inline constexpr int32_t kPngMaxSide = 32767;
inline constexpr size_t kPngMaxBytes = size_t{256} << 20;

// Bytes a pixel takes in `layout`.
int32_t PngBytesPerPixel(PngLayout layout);

// Reads `path`; false with a short message in `error` when it is not a PNG we can read.
bool ReadPng(const std::string& path, PngImage* image, PngReadNotes* notes, std::string* error);
// Writes `image` to `path` (created or truncated); false with a message when it fails, and
// then no partial file is left.
bool WritePng(const std::string& path, const PngImage& image, std::string* error);
// Writes `image` to an open stream (the caller opened and closes it).
bool WritePngStream(std::FILE* file, const PngImage& image, std::string* error);
