// Viewing a BitMap on the simulated SuperVGA against a plain memory copy of the same screen
// bytes, in one run.
//
// Two screens: a 1024 x 768 8-bit BitMap in the Trident's 256-colour mode 62h, and an 800 x 600
// 24-bit BitMap in its high-colour mode 76h (every pixel converted to a 15-bit word). The
// reference is a memcpy of the screen's bytes (786432 and 960000) into a host buffer, and the
// same plus reading every BitMap row (GetBitMapRow) as the view does. The aim: a full screen in at
// most 3 x the reference, so that the port and bank emulation is never what a view waits for.
//
//   vga_bench [repetitions]   (default 40)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "core/bitmap.h"
#include "core/status.h"
#include "display/vga/vga.h"
#include "display/vga/vga_view.h"
#include "platform/machine.h"

namespace {

double Seconds(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool Fill(BitMap* b, int16_t w, int16_t h, int16_t bits) {
  if (InitBitMap(b, w, h, bits) < 0 || AllocateBitMap(b, MEM_NOT_CONVENTIONAL) != SUCCESS) {
    return false;
  }
  b->Orientation = 2;
  b->BgrOrder = 1;
  for (int i = 0; i < 768; ++i)
    b->Palette[i] = static_cast<uint8_t>(i * 5);
  std::vector<uint8_t> row(b->BytesPerLine);
  for (int16_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < row.size(); ++x)
      row[x] = static_cast<uint8_t>(x * 7 + y * 3);
    PutBitMapRow(b, row.data(), y, b->BytesPerLine);
  }
  return true;
}

void Compare(const char* name, BitMap* b, int16_t code, uint32_t screenBytes, int repetitions) {
  GetDisplaySettings()->vgaResolution = code;
  if (ViewBitMapOnVga(b, 0, 0) != SUCCESS) {  // the mode is set once, outside the timing
    std::printf("%s: the view failed\n", name);
    return;
  }
  double view = Seconds([&] {
    for (int i = 0; i < repetitions; ++i)
      ViewBitMapOnVga(b, 0, 0);
  });
  std::vector<uint8_t> source(screenBytes, 0x5A), screen(screenBytes);
  double copy = Seconds([&] {
    for (int i = 0; i < repetitions; ++i) {
      std::memcpy(screen.data(), source.data(), screenBytes);
      source[static_cast<size_t>(i) % screenBytes] ^= screen[static_cast<size_t>(i)];
    }
  });
  std::vector<uint8_t> row(b->BytesPerLine);
  double reads = Seconds([&] {
    for (int i = 0; i < repetitions; ++i)
      for (int16_t y = 0; y < b->Height; ++y)
        GetBitMapRow(b, row.data(), y, b->BytesPerLine);
  });
  const double n = repetitions;
  std::printf(
      "%-34s view %7.3f ms   memcpy %6.3f ms   row reads %6.3f ms   "
      "view / memcpy %5.2f   view / (memcpy + reads) %5.2f\n",
      name, 1e3 * view / n, 1e3 * copy / n, 1e3 * reads / n, view / copy, view / (copy + reads));
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::atoi(argv[1]) : 40;
  MachineConfig config;
  config.vga = VgaConfig{VgaFamily::Trident, 1024};
  ConfigureMachine(config);
  BitMap indexed{};
  BitMap deep{};
  if (!Fill(&indexed, 1024, 768, 8) || !Fill(&deep, 800, 600, 24)) {
    std::printf("no memory for the BitMaps\n");
    return 1;
  }
  Compare("1024 x 768 8-bit, mode 62h", &indexed, 4, 1024u * 768, repetitions);
  Compare("800 x 600 24-bit, high colour 76h", &deep, 3, 800u * 600 * 2, repetitions);
  FreeBitMap(&indexed);
  FreeBitMap(&deep);
  return 0;
}
