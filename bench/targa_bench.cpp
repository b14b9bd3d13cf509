// The TARGA board paths against their BitMap peers, in one process on the same pixels:
//   - ViewBitMapOnTarga of a 512 x 480 24-bit BitMap, against reading every row of that BitMap
//     (the least any view must do);
//   - CompressTargaScreen of that picture on the board, against CompressBitMap of the BitMap
//     (same format, same Qfactor).
// The image is a smooth photograph-like field with fine noise (the encoder's cost depends on
// the content). Times are the best of the runs; ratios are board / BitMap.
//
//   targa_bench [runs]        (default 5)
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "codec/compress.h"
#include "core/bitmap.h"
#include "core/status.h"
#include "display/targa/targa.h"
#include "display/targa/targa_codec.h"
#include "display/targa/targa_view.h"
#include "platform/machine.h"

namespace fs = std::filesystem;

namespace {

template <typename F>
double Best(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!f()) return -1;
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (s < best) best = s;
  }
  return best;
}

bool MakeImage(BitMap* b) {
  if (InitBitMap(b, 512, 480, 24) != 0 || AllocateBitMap(b, MEM_NOT_CONVENTIONAL) != SUCCESS) {
    return false;
  }
  b->BgrOrder = 1;
  b->Orientation = 2;
  std::vector<uint8_t> row(b->BytesPerLine);
  uint32_t noise = 12345;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 512; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int n = static_cast<int>((noise >> 16) & 15) - 8;
      const double r = 128 + 100 * std::sin(x / 37.0) * std::cos(y / 53.0);
      const double g = 128 + 90 * std::sin((x + y) / 61.0);
      const double bl = 128 + 80 * std::cos(x / 23.0 - y / 41.0);
      auto clamp = [](double v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
      row[3 * x] = clamp(bl + n);
      row[3 * x + 1] = clamp(g + n);
      row[3 * x + 2] = clamp(r + n);
    }
    if (PutBitMapRow(b, row.data(), static_cast<int16_t>(y), b->BytesPerLine) <= 0) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const fs::path dir = fs::temp_directory_path() / ("targa-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  std::printf("%-28s %10s %10s %8s\n", "operation", "board ms", "BitMap ms", "ratio");
  bool ok = true;
  for (int16_t kind : {16, 24, 32}) {
    MachineConfig config = MachineConfigFromHost();
    config.targaBoard = kind;
    ConfigureMachine(config);
    BitMap image{};
    if (OpenTarga(kind) != 1 || !MakeImage(&image)) {
      std::fprintf(stderr, "set-up failed for the %d-bit board\n", kind);
      return 1;
    }
    std::vector<uint8_t> row(image.BytesPerLine);
    const double read = Best(runs, [&] {
      for (int16_t r = 0; r < image.Height; ++r)
        if (GetBitMapRow(&image, row.data(), r, image.BytesPerLine) <= 0) return false;
      return true;
    });
    const double view = Best(runs, [&] { return ViewBitMapOnTarga(&image, 0, 0) == SUCCESS; });
    std::printf("view, %2d-bit board %9s %10.2f %10.2f %8.2f\n", kind, "", view * 1e3, read * 1e3,
                view / read);
    for (int16_t format : {0, 1, 2}) {
      const double screen =
          Best(runs, [&] { return CompressTargaScreen("screen.cmp", format, 75) == SUCCESS; });
      const double bitmap = Best(
          runs, [&] { return CompressBitMap(&image, "bitmap.cmp", format, 75, 0) == SUCCESS; });
      std::printf("compress format %d, %2d-bit %11.2f %10.2f %8.2f\n", format, kind, screen * 1e3,
                  bitmap * 1e3, screen / bitmap);
      ok = ok && screen > 0 && bitmap > 0;
    }
    FreeBitMap(&image);
    CloseTarga();
  }
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return ok ? 0 : 1;
}
