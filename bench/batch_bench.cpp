// A batch of mixed image files through the orva tool: one process per file run one after the
// other (a shell loop), against one command with -o DIR and -j 4 (the tool's own processes, up
// to four at a time), and the same with -j 1. The outputs of the runs must be identical byte for
// byte; the times are printed side by side with the ratio one-by-one / -j 4.
//
// The files: 60 pictures of 800 x 600 (smooth colour with detail, a different one each) written
// by the toolkit's savers as 24-bit TGA and BMP, 8-bit PCX and GIF, and 24-bit TIFF. Two jobs:
// convert every file to BMP, and compress every file to JFIF.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/status.h"
#include "formats/bmp.h"
#include "formats/gif.h"
#include "formats/loader.h"
#include "formats/pcx.h"
#include "formats/tga.h"
#include "formats/tiff.h"
#include "platform/machine.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 60;
constexpr int kWidth = 800;
constexpr int kHeight = 600;
const std::string kOrva = std::string(ORVA_BIN_DIR) + "/orva";

bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

double Seconds(const std::function<bool()>& work, bool* ok) {
  auto start = std::chrono::steady_clock::now();
  *ok = work();
  std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
  return taken.count();
}

bool MakeFiles(const std::string& dir, std::vector<std::string>* files) {
  const char* exts[] = {"tga", "bmp", "pcx", "gif", "tif"};
  BitMap picture{};
  InitBitMap(&picture, kWidth, kHeight, 24);
  if (AllocateBitMap(&picture, MEM_ANY) != SUCCESS) return false;
  std::vector<uint8_t> row(picture.BytesPerLine);
  for (int f = 0; f < kFiles; ++f) {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        row[3 * x] = static_cast<uint8_t>((x * (f + 3)) / 7 + y / 3);
        row[3 * x + 1] = static_cast<uint8_t>((y * (f + 5)) / 9 + ((x ^ y) & 15));
        row[3 * x + 2] = static_cast<uint8_t>((x + y) / 6 + 11 * f);
      }
      PutBitMapRow(&picture, row.data(), static_cast<int16_t>(y), picture.BytesPerLine);
    }
    const char* ext = exts[f % 5];
    std::string name = dir + "/p" + std::to_string(f) + "." + ext;
    int16_t status = SUCCESS;
    switch (f % 5) {
      case 0:
        status = SaveTga(name.c_str(), &picture, 24);
        break;
      case 1:
        status = SaveBmp(name.c_str(), &picture, 24, BMP_KIND_WINDOWS);
        break;
      case 2:
        status = SavePcx(name.c_str(), &picture, 8);
        break;
      case 3:
        status = SaveGif(name.c_str(), &picture, 8);
        break;
      default:
        status = SaveTif(name.c_str(), &picture, 24);
        break;
    }
    if (status != SUCCESS) return false;
    files->push_back(name);
  }
  FreeBitMap(&picture);
  return true;
}

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool SameOutputs(const std::string& a, const std::string& b) {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(a)) {
    fs::path other = fs::path(b) / entry.path().filename();
    if (!fs::exists(other) || Slurp(entry.path()) != Slurp(other)) return false;
    ++count;
  }
  return count == kFiles;
}

void Job(const char* title, const std::string& verb, const std::string& options,
         const std::string& ext, const std::vector<std::string>& files) {
  std::string all;
  for (const std::string& f : files)
    all += " " + f;
  const std::string one = "one-" + ext, four = "four-" + ext, single = "single-" + ext;
  for (const std::string& d : {one, four, single}) {
    fs::remove_all(d);
    fs::create_directory(d);
  }
  bool ok1 = false, ok4 = false, okS = false;
  double oneByOne = Seconds(
      [&] {
        for (const std::string& f : files) {
          std::string stem = fs::path(f).stem().string();
          if (!Run(kOrva + " " + verb + " " + options + " " + f + " " + one + "/" + stem + "." +
                   ext)) {
            return false;
          }
        }
        return true;
      },
      &ok1);
  double jobs4 = Seconds(
      [&] { return Run(kOrva + " " + verb + " " + options + " -j 4 -o " + four + all); }, &ok4);
  double jobs1 = Seconds(
      [&] { return Run(kOrva + " " + verb + " " + options + " -j 1 -o " + single + all); }, &okS);
  bool same = SameOutputs(one, four) && SameOutputs(one, single);
  std::printf(
      "%-26s one by one %6.2f s   -j 1 %6.2f s   -j 4 %6.2f s   one-by-one / -j 4 %5.2f"
      "   outputs %s\n",
      title, oneByOne, jobs1, jobs4, oneByOne / jobs4,
      ok1 && ok4 && okS ? (same ? "identical" : "DIFFER") : "FAILED");
}

}  // namespace

int main() {
  ConfigureMachine(MachineConfigFromHost());
  fs::path work = fs::temp_directory_path() / ("orva-batch-bench-" + std::to_string(getpid()));
  fs::create_directories(work / "in");
  fs::current_path(work);
  std::vector<std::string> files;
  if (!MakeFiles("in", &files)) {
    std::fprintf(stderr, "could not write the input files\n");
    return 1;
  }
  std::printf("%d files of %d x %d (TGA, BMP, PCX, GIF, TIFF), %ld cores\n", kFiles, kWidth,
              kHeight, sysconf(_SC_NPROCESSORS_ONLN));
  Job("convert to BMP", "convert", "--format bmp", "bmp", files);
  Job("compress to JFIF (Q 50)", "compress", "--format jfif", "jpg", files);
  fs::current_path("/");
  fs::remove_all(work);
  return 0;
}
