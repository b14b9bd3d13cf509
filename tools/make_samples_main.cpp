// make_samples: draws the project's own sample images and writes them in every format with the
// toolkit's savers, so that the tool has something to work on out of the box.
//
//   make_samples [DIRECTORY]      (default: samples)
//
// Pictures: "pattern" (colour bars, a grey ramp, a checkerboard and a red F on blue that shows
// flips and channel swaps) and "gradient" (smooth photograph-like shading with soft highlights,
// the kind of picture baseline JPEG is made for).
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/status.h"
#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "platform/dos.h"
#include "platform/far_heap.h"
#include "platform/machine.h"

namespace {

struct Rgb {
  uint8_t r, g, b;
};

Rgb Pattern(int x, int y, int w, int h) {
  // A red F on blue in the top-left quarter.
  int fx = x - w / 16;
  int fy = y - h / 16;
  int fw = w / 6;
  int fh = h / 3;
  int stroke = std::max(2, w / 40);
  if (fx >= 0 && fy >= 0 && fx < fw && fy < fh) {
    bool stem = fx < stroke;
    bool top = fy < stroke;
    bool middle = fy >= fh / 2 - stroke / 2 && fy < fh / 2 + stroke / 2 && fx < fw * 3 / 4;
    return stem || top || middle ? Rgb{230, 20, 20} : Rgb{20, 40, 200};
  }
  if (y < h / 2 && x >= w / 2) {  // colour bars
    static const Rgb bars[] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                               {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    return bars[(x - w / 2) * 8 / (w - w / 2)];
  }
  if (y < h * 3 / 4) {  // grey ramp
    uint8_t v = static_cast<uint8_t>(x * 255 / std::max(1, w - 1));
    return {v, v, v};
  }
  bool dark = ((x / 8) + (y / 8)) % 2 == 0;  // checkerboard
  return dark ? Rgb{30, 30, 30} : Rgb{220, 220, 200};
}

Rgb Gradient(int x, int y, int w, int h) {
  double u = static_cast<double>(x) / w;
  double v = static_cast<double>(y) / h;
  double sky = 0.5 + 0.5 * std::cos(3.0 * u + 1.5 * v);
  double sun = std::exp(-((u - 0.7) * (u - 0.7) + (v - 0.3) * (v - 0.3)) * 18.0);
  double hill = v > 0.6 + 0.1 * std::sin(u * 9.0) ? 1.0 : 0.0;
  auto clamp = [](double c) {
    return static_cast<uint8_t>(std::lround(std::min(255.0, std::max(0.0, c))));
  };
  double r = 60 + 120 * sky + 180 * sun - 40 * hill;
  double g = 90 + 100 * sky + 150 * sun + 40 * hill;
  double b = 170 + 60 * sky - 60 * sun - 120 * hill;
  return {clamp(r), clamp(g), clamp(b)};
}

// Fills a 24-bit BitMap (red, green, blue byte order) with a picture.
bool Draw(BitMap* bitMap, Rgb (*picture)(int, int, int, int)) {
  std::vector<uint8_t> row(bitMap->BytesPerLine, 0);
  for (int y = 0; y < bitMap->Height; ++y) {
    for (int x = 0; x < bitMap->Width; ++x) {
      Rgb c = picture(x, y, bitMap->Width, bitMap->Height);
      row[x * 3] = c.r;
      row[x * 3 + 1] = c.g;
      row[x * 3 + 2] = c.b;
    }
    if (PutBitMapRow(bitMap, row.data(), static_cast<int16_t>(y), bitMap->BytesPerLine) < 0) {
      return false;
    }
  }
  return true;
}

struct Output {
  const char* suffix;
  int16_t (*save)(const char*, BitMap*, int16_t);
  int16_t bits;
};

int16_t SaveBmpWindows(const char* name, BitMap* b, int16_t bits) {
  return SaveBmp(name, b, bits, 1);
}
int16_t SaveBmpOs2(const char* name, BitMap* b, int16_t bits) {
  return SaveBmp(name, b, bits, 2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string directory = argc > 1 ? argv[1] : "samples";
  if (argc > 2 || (argc == 2 && directory.size() > 1 && directory[0] == '-')) {
    std::printf(
        "Usage: make_samples [DIRECTORY]\n\nDraws the sample pictures and writes them in "
        "every format into DIRECTORY (default: samples).\n");
    return directory == "--help" || directory == "-h" ? 0 : 2;
  }
  ::mkdir(directory.c_str(), 0755);
  ConfigureMachine(MachineConfigFromHost());
  InstallTempFileCleanup();
  const Output outputs[] = {
      {"-24.tga", SaveTga, 24},      {"-16.tga", SaveTga, 16},      {"-8.tga", SaveTga, 8},
      {"-8.pcx", SavePcx, 8},        {"-1.pcx", SavePcx, 1},        {".gif", SaveGif, 8},
      {"-24.tif", SaveTif, 24},      {"-8.tif", SaveTif, 8},        {"-24.bmp", SaveBmpWindows, 24},
      {"-8.bmp", SaveBmpWindows, 8}, {"-4-os2.bmp", SaveBmpOs2, 4},
  };
  struct Picture {
    const char* name;
    Rgb (*draw)(int, int, int, int);
    int16_t width, height;
  } pictures[] = {{"pattern", Pattern, 320, 240}, {"gradient", Gradient, 800, 600}};
  int failures = 0;
  for (const Picture& picture : pictures) {
    BitMap bitMap{};
    InitBitMap(&bitMap, picture.width, picture.height, 24);
    int16_t status = AllocateBitMap(&bitMap, MEM_NOT_CONVENTIONAL);
    if (status != SUCCESS || !Draw(&bitMap, picture.draw)) {
      std::fprintf(stderr, "make_samples: cannot draw %s (status %d)\n", picture.name, status);
      FreeBitMap(&bitMap);
      return 1;
    }
    for (const Output& output : outputs) {
      std::string path = directory + "/" + picture.name + output.suffix;
      status = output.save(path.c_str(), &bitMap, output.bits);
      if (status != SUCCESS) {
        std::fprintf(stderr, "make_samples: %s: status %d\n", path.c_str(), status);
        ++failures;
      }
    }
    FreeBitMap(&bitMap);
  }
  return failures == 0 ? 0 : 1;
}
