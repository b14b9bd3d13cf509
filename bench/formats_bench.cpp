// Load and save times of a 6000 x 4000 true-colour image in TGA, PCX and BMP, side by side with
// ImageMagick (/usr/bin/convert) doing the same work on the same files, and the ratios ours /
// ImageMagick (the aim is 0.3 or below).
//
// Ours: LoadTga/LoadPcx/LoadBmp into a BitMap in expanded memory, and SaveTga (24 bits), SavePcx
// (8 bits: the colour reduction by OptimizeBitMap included, PCX has no 24-bit saver), SaveBmp
// (24 bits). ImageMagick: decoding the file ("convert file null:"), and writing it from raw
// red, green, blue bytes ("convert rgb:file file"; 256 colours for PCX, as ours writes).
// Each time is the best of three runs.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/status.h"
#include "formats/bmp.h"
#include "formats/loader.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "platform/machine.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kRuns = 3;
constexpr char kConvert[] = "/usr/bin/convert";

double Seconds(const std::function<bool()>& work) {
  double best = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    auto start = std::chrono::steady_clock::now();
    if (!work()) return -1;
    std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    best = std::min(best, taken.count());
  }
  return best;
}

bool Convert(const std::string& arguments) {
  std::string command = std::string(kConvert) + " " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A picture with smooth gradients and some detail, in a BitMap and as raw red, green, blue.
bool MakePicture(BitMap* picture) {
  *picture = BitMap{};
  InitBitMap(picture, kWidth, kHeight, 24);
  if (AllocateBitMap(picture, MEM_ANY) != SUCCESS) return false;
  picture->BgrOrder = 1;
  std::vector<uint8_t> row(picture->BytesPerLine);
  std::ofstream raw("picture.rgb", std::ios::binary);
  std::vector<uint8_t> rgb(kWidth * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t r = static_cast<uint8_t>(x * 255 / kWidth);
      uint8_t g = static_cast<uint8_t>(y * 255 / kHeight);
      uint8_t b = static_cast<uint8_t>(((x / 40 + y / 40) & 1) != 0 ? 200 : (x ^ y) & 0x3F);
      row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;
      rgb[3 * x] = r, rgb[3 * x + 1] = g, rgb[3 * x + 2] = b;
    }
    PutBitMapRow(picture, row.data(), static_cast<int16_t>(y), picture->BytesPerLine);
    raw.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  }
  picture->Orientation = 2;
  return true;
}

bool LoadWith(LoaderFn load, const char* file) {
  BitMap b{};
  bool ok = load(file, &b, LOAD_TO_BITMAP, MEM_ANY, 0, 0) == SUCCESS;
  FreeBitMap(&b);
  return ok;
}

void Report(const char* what, double ours, double theirs) {
  if (ours < 0 || theirs < 0) {
    std::printf("%-10s failed\n", what);
    return;
  }
  std::printf("%-10s ours %8.3f s   ImageMagick %8.3f s   ratio %.2f\n", what, ours, theirs,
              ours / theirs);
}

}  // namespace

int main() {
  if (access(kConvert, X_OK) != 0) {
    std::printf("ImageMagick (%s) is not installed\n", kConvert);
    return 0;
  }
  std::string dir = (std::filesystem::temp_directory_path() / "orva-formats-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return 1;
  std::filesystem::current_path(dir);
  ConfigureMachine(MachineConfigFromHost());
  BitMap picture{};
  if (!MakePicture(&picture)) {
    std::printf("no room for a %d x %d picture\n", kWidth, kHeight);
    return 1;
  }
  const std::string size = "-size " + std::to_string(kWidth) + "x" + std::to_string(kHeight);
  const std::string raw = size + " -depth 8 rgb:picture.rgb ";
  std::printf("%d x %d, 24 bits per pixel, best of %d runs\n", kWidth, kHeight, kRuns);

  double ours = Seconds([&] { return SaveTga("ours.tga", &picture, 24) == SUCCESS; });
  double theirs = Seconds([&] { return Convert(raw + "-compress None magick.tga"); });
  Report("TGA save", ours, theirs);
  ours = Seconds([] { return LoadWith(LoadTga, "ours.tga"); });
  theirs = Seconds([] { return Convert("ours.tga null:"); });
  Report("TGA load", ours, theirs);
  Convert(raw + "-compress RLE magick_rle.tga");
  ours = Seconds([] { return LoadWith(LoadTga, "magick_rle.tga"); });
  theirs = Seconds([] { return Convert("magick_rle.tga null:"); });
  Report("TGA RLE load", ours, theirs);

  ours = Seconds([&] { return SavePcx("ours.pcx", &picture, 8) == SUCCESS; });
  theirs = Seconds([&] { return Convert(raw + "-colors 256 magick.pcx"); });
  Report("PCX save", ours, theirs);
  Convert(raw + "magick24.pcx");
  ours = Seconds([] { return LoadWith(LoadPcx, "magick24.pcx"); });
  theirs = Seconds([] { return Convert("magick24.pcx null:"); });
  Report("PCX load", ours, theirs);

  ours = Seconds([&] { return SaveBmp("ours.bmp", &picture, 24, BMP_KIND_WINDOWS) == SUCCESS; });
  theirs = Seconds([&] { return Convert(raw + "BMP3:magick.bmp"); });
  Report("BMP save", ours, theirs);
  ours = Seconds([] { return LoadWith(LoadBmp, "ours.bmp"); });
  theirs = Seconds([] { return Convert("ours.bmp null:"); });
  Report("BMP load", ours, theirs);

  FreeBitMap(&picture);
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::remove_all(dir);
  return 0;
}
