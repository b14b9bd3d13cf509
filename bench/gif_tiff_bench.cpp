// GIF and TIFF side by side with their peers in one run, on a 6000 x 4000 8-bit image:
//   GIF encode   SaveGif                    vs ImageMagick convert from an 8-bit TGA to GIF
//   GIF decode   LoadGif                    vs giflib's gif2rgb (decode and palette lookup), and
//                                           ImageMagick convert to raw RGB
//   GIF decode + encode  LoadGif, SaveGif   vs giflib's giftool (reads a GIF, writes it again)
//   TIFF LZW     LoadTif of an LZW file     vs libtiff's tiffcp -c none, and ImageMagick
//   ConvertFile  8-bit TGA -> GIF, BMP, PCX, TIFF  vs ImageMagick convert
// Our operations run in this process (the best of the runs, wall time); each peer is a separate
// process (best of the runs). Ratios are ours / peer. Not run by ctest.
//
//   gif_tiff_bench [runs]   (default 2)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "core/bitmap.h"
#include "core/status.h"
#include "formats/convert.h"
#include "formats/gif.h"
#include "formats/loader.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "platform/machine.h"

namespace {

constexpr int16_t kWidth = 6000;
constexpr int16_t kHeight = 4000;

double Command(const std::string& command, int runs) {
  return Seconds([&] { return std::system((command + " > /dev/null 2>&1").c_str()) == 0; }, runs);
}

// The first three fields of /proc/loadavg: benchmark figures mean little on a busy machine.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

bool Have(const char* path) {
  return access(path, X_OK) == 0;
}

void Report(const char* what, double ours, const char* peer, double theirs, double aim) {
  if (ours < 0) {
    std::printf("%-28s ours failed\n", what);
    return;
  }
  if (theirs <= 0) {
    std::printf("%-28s ours %7.3f s   %s not available\n", what, ours, peer);
    return;
  }
  std::printf("%-28s ours %7.3f s   %-14s %7.3f s   ratio %.2f", what, ours, peer, theirs,
              ours / theirs);
  if (aim > 0) std::printf(" (aim <= %.1f)", aim);
  std::printf("\n");
}

// A photograph-like 8-bit image: smooth shading with texture and edges over a 256-colour ramp.
bool MakeImage(BitMap* b) {
  *b = BitMap{};
  InitBitMap(b, kWidth, kHeight, 8);
  b->FileFormat = 4;
  if (AllocateBitMap(b, MEM_ANY) != SUCCESS) return false;
  for (int i = 0; i < 256; ++i) {
    b->Palette[3 * i] = static_cast<uint8_t>(i);
    b->Palette[3 * i + 1] = static_cast<uint8_t>((i * 3) & 255);
    b->Palette[3 * i + 2] = static_cast<uint8_t>(255 - i);
  }
  b->ColorCount = 256;
  std::vector<uint8_t> row(b->BytesPerLine);
  uint32_t seed = 7;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 1103515245 + 12345;
      int shade = (x / 24 + y / 16) % 200 + ((x / 300 + y / 200) % 2) * 40;
      row[x] = static_cast<uint8_t>(shade + ((seed >> 16) % 4));
    }
    PutBitMapRow(b, row.data(), static_cast<int16_t>(y), b->BytesPerLine);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 2;
  if (runs < 1) runs = 1;
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "orva-gif-tiff-bench";
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  ConfigureMachine(MachineConfigFromHost());

  BitMap image;
  if (!MakeImage(&image)) {
    std::printf("no memory for the %d x %d image\n", kWidth, kHeight);
    return 1;
  }
  const bool magick = Have("/usr/bin/convert");
  const bool gif2rgb = Have("/usr/bin/gif2rgb");
  const bool tiffcp = Have("/usr/bin/tiffcp");
  const bool giftool = Have("/usr/bin/giftool");
  std::printf("image %d x %d, 8 bits per pixel; best of %d runs; %u cores, load average %s\n",
              kWidth, kHeight, runs, std::thread::hardware_concurrency(), LoadAverage().c_str());

  // GIF encode.
  double ours = Seconds([&] { return SaveGif("ours.gif", &image, 8) == SUCCESS; }, runs);
  double theirs = -1;
  // ImageMagick reads the same 8-bit colour-mapped picture from a TGA file (a small part of its
  // time) and writes it as GIF without changing its colours.
  if (magick && SaveTga("peer.tga", &image, 8) == SUCCESS) {
    theirs = Command("/usr/bin/convert peer.tga peer.gif", runs);
  }
  Report("GIF encode", ours, "convert", theirs, 0.3);

  // GIF decode of our file.
  ours = Seconds(
      [&] {
        BitMap b{};
        bool ok = LoadGif("ours.gif", &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0) == SUCCESS;
        FreeBitMap(&b);
        return ok;
      },
      runs);
  theirs = gif2rgb ? Command("/usr/bin/gif2rgb -1 -o peer.rgb ours.gif", runs) : -1;
  Report("GIF decode", ours, "gif2rgb", theirs, 0.7);
  if (magick) {
    Report("GIF decode", ours, "convert", Command("/usr/bin/convert ours.gif rgb:peer.rgb", runs),
           0);
  }

  // GIF decode and encode again: giflib's giftool reads the file and writes it back out.
  if (giftool) {
    ours = Seconds(
        [&] {
          BitMap b{};
          bool ok = LoadGif("ours.gif", &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0) == SUCCESS &&
                    SaveGif("again.gif", &b, 8) == SUCCESS;
          FreeBitMap(&b);
          return ok;
        },
        runs);
    Report("GIF decode + encode", ours, "giftool",
           Command("/usr/bin/giftool < ours.gif > peer_again.gif", runs), 0);
  }

  // TIFF LZW decode: libtiff writes the LZW file, both decode it.
  theirs = -1;
  ours = -1;
  if (tiffcp && SaveTif("plain.tif", &image, 8) == SUCCESS &&
      std::system("/usr/bin/tiffcp -c lzw plain.tif lzw.tif") == 0) {
    ours = Seconds(
        [&] {
          BitMap b{};
          bool ok = LoadTif("lzw.tif", &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0) == SUCCESS;
          FreeBitMap(&b);
          return ok;
        },
        runs);
    theirs = Command("/usr/bin/tiffcp -c none lzw.tif peer_none.tif", runs);
  }
  Report("TIFF LZW decode", ours, "tiffcp", theirs, 1.0);
  if (ours > 0 && magick) {
    Report("TIFF LZW decode", ours, "convert",
           Command("/usr/bin/convert lzw.tif gray:peer.raw", runs), 0.3);
  }

  // ConvertFile from an 8-bit TGA file.
  if (SaveTga("source.tga", &image, 8) == SUCCESS) {
    struct Target {
      const char* what;
      int16_t format;
      const char* name;
    };
    const Target targets[] = {{"ConvertFile TGA -> GIF", 2, "out.gif"},
                              {"ConvertFile TGA -> BMP", 6, "out.bmp"},
                              {"ConvertFile TGA -> PCX", 1, "out.pcx"},
                              {"ConvertFile TGA -> TIFF", 3, "out.tif"}};
    for (const Target& t : targets) {
      ours = Seconds(
          [&] { return ConvertFile("source.tga", 4, t.name, t.format, 0, 0, 8) == SUCCESS; }, runs);
      std::string peer = std::string("/usr/bin/convert source.tga peer_") + t.name;
      theirs = magick ? Command(peer, runs) : -1;
      Report(t.what, ours, "convert", theirs, 0.3);
    }
  }
  FreeBitMap(&image);
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(dir);
  return 0;
}
