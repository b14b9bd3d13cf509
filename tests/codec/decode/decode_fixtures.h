// Test support for the decoder: pictures, PPM files for cjpeg, reading back what the decoder
// wrote (TGA files, BitMaps) and comparing decoded pixels with a reference decoding.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "tests/support/test_support.h"

namespace decode_test {

// RGB pixels, top row first.
struct Image {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Rgb;
  const uint8_t* At(int x, int y) const { return &Rgb[(static_cast<size_t>(y) * Width + x) * 3]; }
};

// A smooth asymmetric picture with a few sharp edges: gradients across and down, a bright
// square in the upper left, a dark bar near the bottom.
inline Image MakePicture(int width, int height) {
  Image im{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &im.Rgb[(static_cast<size_t>(y) * width + x) * 3];
      int r = width > 1 ? 40 + 180 * x / (width - 1) : 100;
      int g = height > 1 ? 30 + 200 * y / (height - 1) : 120;
      int b = 90 + static_cast<int>(60 * std::sin((x + 2 * y) / 9.0));
      if (x < width / 3 && y < height / 3) r = g = b = 235;
      if (y > height * 3 / 4 && y < height * 7 / 8) r = g = b = 20;
      p[0] = static_cast<uint8_t>(r);
      p[1] = static_cast<uint8_t>(g);
      p[2] = static_cast<uint8_t>(b);
    }
  }
  return im;
}

inline void WritePpm(const std::string& path, const Image& im) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << im.Width << " " << im.Height << "\n255\n";
  out.write(reinterpret_cast<const char*>(im.Rgb.data()),
            static_cast<std::streamsize>(im.Rgb.size()));
}

// P5 (grey, expanded to RGB) or P6.
inline bool ReadPnm(const std::string& path, Image* im) {
  std::vector<uint8_t> f = orva_test::ReadFile(path);
  if (f.size() < 2 || f[0] != 'P' || (f[1] != '5' && f[1] != '6')) return false;
  const bool grey = f[1] == '5';
  size_t pos = 2;
  int values[3] = {};
  for (int& v : values) {
    while (pos < f.size() && (f[pos] == ' ' || f[pos] == '\n' || f[pos] == '\r' || f[pos] == '\t'))
      ++pos;
    while (pos < f.size() && f[pos] >= '0' && f[pos] <= '9')
      v = v * 10 + (f[pos++] - '0');
  }
  ++pos;
  im->Width = values[0];
  im->Height = values[1];
  const size_t pixels = static_cast<size_t>(im->Width) * im->Height;
  if (f.size() < pos + pixels * (grey ? 1 : 3)) return false;
  im->Rgb.resize(pixels * 3);
  for (size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < 3; ++c)
      im->Rgb[i * 3 + c] = grey ? f[pos + i] : f[pos + i * 3 + c];
  }
  return true;
}

inline bool ToolAvailable(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline int Run(const std::string& command) {
  return std::system((command + " 2>/dev/null").c_str());
}

// A TGA file of type 2 at 16, 24 or 32 bits, honouring the descriptor's origin bit.
inline bool ReadTga(const std::string& path, Image* im, std::vector<uint8_t>* header = nullptr) {
  std::vector<uint8_t> f = orva_test::ReadFile(path);
  if (f.size() < 18 || f[2] != 2) return false;
  if (header) header->assign(f.begin(), f.begin() + 18);
  const int w = f[12] | f[13] << 8;
  const int h = f[14] | f[15] << 8;
  const int bpp = f[16] / 8;
  const bool topDown = (f[17] & 0x20) != 0;
  const size_t start = 18 + f[0];
  if (f.size() < start + static_cast<size_t>(w) * h * bpp) return false;
  im->Width = w;
  im->Height = h;
  im->Rgb.assign(static_cast<size_t>(w) * h * 3, 0);
  for (int row = 0; row < h; ++row) {
    const int y = topDown ? row : h - 1 - row;
    const uint8_t* src = &f[start + static_cast<size_t>(row) * w * bpp];
    for (int x = 0; x < w; ++x) {
      uint8_t* d = &im->Rgb[(static_cast<size_t>(y) * w + x) * 3];
      const uint8_t* s = src + x * bpp;
      if (bpp == 2) {
        const int v = s[0] | s[1] << 8;
        d[0] = static_cast<uint8_t>(((v >> 10) & 31) << 3);
        d[1] = static_cast<uint8_t>(((v >> 5) & 31) << 3);
        d[2] = static_cast<uint8_t>((v & 31) << 3);
      } else {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
      }
    }
  }
  return true;
}

// The picture a BitMap holds: 8-bit through its palette, 24-bit by BgrOrder; Orientation 2 or 3
// means row 0 is the top.
inline Image FromBitMap(BitMap* b) {
  Image im{b->Width, b->Height,
           std::vector<uint8_t>(static_cast<size_t>(b->Width) * b->Height * 3)};
  std::vector<uint8_t> row(b->BytesPerLine);
  const bool topFirst = b->Orientation >= 2;
  for (int r = 0; r < b->Height; ++r) {
    GetBitMapRow(b, row.data(), static_cast<int16_t>(r), b->BytesPerLine);
    const int y = topFirst ? r : b->Height - 1 - r;
    for (int x = 0; x < b->Width; ++x) {
      uint8_t* d = &im.Rgb[(static_cast<size_t>(y) * b->Width + x) * 3];
      if (b->BitsPerPixel == 8) {
        const uint8_t* p = &b->Palette[row[x] * 3];
        d[0] = p[0];
        d[1] = p[1];
        d[2] = p[2];
      } else {
        const uint8_t* s = &row[x * (b->BitsPerPixel / 8)];
        d[0] = b->BgrOrder ? s[2] : s[0];
        d[1] = s[1];
        d[2] = b->BgrOrder ? s[0] : s[2];
      }
    }
  }
  return im;
}

struct Agreement {
  double Psnr = 0;       // dB, 99 for identical pictures
  double WithinTwo = 0;  // fraction of pixels whose three channels are all within 2
  int MaxDifference = 0;
};

inline Agreement Compare(const Image& a, const Image& b) {
  Agreement r;
  if (a.Width != b.Width || a.Height != b.Height || a.Rgb.size() != b.Rgb.size()) return r;
  double squares = 0;
  size_t within = 0;
  const size_t pixels = static_cast<size_t>(a.Width) * a.Height;
  for (size_t i = 0; i < pixels; ++i) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      const int d = std::abs(a.Rgb[i * 3 + c] - b.Rgb[i * 3 + c]);
      squares += d * d;
      if (d > worst) worst = d;
    }
    if (worst <= 2) ++within;
    if (worst > r.MaxDifference) r.MaxDifference = worst;
  }
  const double mse = squares / (3.0 * pixels);
  r.Psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
  r.WithinTwo = static_cast<double>(within) / pixels;
  return r;
}

}  // namespace decode_test
