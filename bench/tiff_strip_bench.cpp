// TIFF LZW decode of one strip holding a whole 6000 x 4000 24-bit picture (72 MB of rows, as
// ImageMagick writes a compressed TIFF), side by side with libtiff: LoadTif into a BitMap vs
// tiffcp -c none of the same file to an uncompressed one. Both decode the strip and write the
// rows out (tiffcp to its file, ours to BitMap storage); the strip is decoded as it is read, so
// it needs no strip-sized buffer. Our load runs in this process (best of the runs, wall time),
// tiffcp as a separate process (best of the runs). The ratio is ours / tiffcp. Not run by ctest.
//
//   tiff_strip_bench [runs]   (default 3)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "core/bitmap.h"
#include "core/status.h"
#include "formats/loader.h"
#include "formats/tiff.h"
#include "platform/far_heap.h"
#include "platform/machine.h"

namespace {

constexpr int16_t kWidth = 6000;
constexpr int16_t kHeight = 4000;

// A photograph-like picture: smooth shading in each channel with a little noise and edges.
bool MakeImage(BitMap* b) {
  *b = BitMap{};
  InitBitMap(b, kWidth, kHeight, 24);
  b->FileFormat = 4;
  b->BgrOrder = 1;
  if (AllocateBitMap(b, MEM_NOT_CONVENTIONAL) != SUCCESS) return false;
  std::vector<uint8_t> row(b->BytesPerLine);
  uint32_t seed = 11;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 1103515245 + 12345;
      const int noise = static_cast<int>((seed >> 16) % 3);
      const int edge = ((x / 400 + y / 300) % 2) * 30;
      row[3 * x] = static_cast<uint8_t>((x / 25 + edge + noise) & 255);
      row[3 * x + 1] = static_cast<uint8_t>((y / 17 + noise) & 255);
      row[3 * x + 2] = static_cast<uint8_t>(((x + y) / 40 + edge) & 255);
    }
    PutBitMapRow(b, row.data(), static_cast<int16_t>(y), b->BytesPerLine);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  if (runs < 1) runs = 1;
  if (access("/usr/bin/tiffcp", X_OK) != 0) {
    std::printf("tiffcp (libtiff-tools) is not installed\n");
    return 1;
  }
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "orva-tiff-strip-bench";
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  ConfigureMachine(MachineConfigFromHost());

  BitMap image;
  if (!MakeImage(&image)) {
    std::printf("no memory for the %d x %d image\n", kWidth, kHeight);
    return 1;
  }
  const bool made = SaveTif("plain.tif", &image, 24) == SUCCESS &&
                    std::system("/usr/bin/tiffcp -c lzw -r 4000 plain.tif one_strip.tif") == 0;
  FreeBitMap(&image);
  if (!made) {
    std::printf("could not make the LZW file\n");
    return 1;
  }
  const uint32_t heapBefore = FarHeapAvailable();
  uint32_t lowest = heapBefore;
  const double ours = Seconds(
      [&] {
        BitMap b{};
        bool ok =
            LoadTif("one_strip.tif", &b, LOAD_TO_BITMAP, MEM_NOT_CONVENTIONAL, 0, 0) == SUCCESS;
        if (FarHeapAvailable() < lowest) lowest = FarHeapAvailable();
        FreeBitMap(&b);
        return ok;
      },
      runs);
  const double theirs = Seconds(
      [&] {
        return std::system(
                   "/usr/bin/tiffcp -c none one_strip.tif peer_none.tif > /dev/null 2>&1") == 0;
      },
      runs);
  std::printf("TIFF LZW decode, %d x %d x 24 bits in one strip (%ju bytes of LZW data)\n", kWidth,
              kHeight, static_cast<uintmax_t>(std::filesystem::file_size("one_strip.tif")));
  if (ours < 0 || theirs < 0) {
    std::printf("  %s failed\n", ours < 0 ? "LoadTif" : "tiffcp");
  } else {
    std::printf("  ours (LoadTif to a BitMap)  %7.3f s\n", ours);
    std::printf("  tiffcp -c none               %7.3f s\n", theirs);
    std::printf("  ratio ours / tiffcp          %7.2f   (aim <= 0.8)\n", ours / theirs);
  }
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(dir);
  return 0;
}
