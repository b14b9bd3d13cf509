// Resize, rotate and colour reduction of a 6000 × 4000 24-bit image, side by side with
// ImageMagick in one run.
//
// Ours works on a BitMap in expanded memory of the virtual PC; ImageMagick (`convert`) reads the
// same picture from a PPM file and writes its result to another. Each line gives both wall times
// and their ratio (ours / ImageMagick); the last column compares with ImageMagick's time less
// what it spends reading and writing the files (measured once with a plain copy). For the colour
// reduction both results are measured against the source by PSNR.
//
//   process_bench [work directory]   (default: a new directory under /tmp, removed at the end)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/status.h"
#include "platform/machine.h"
#include "process/optimize.h"
#include "process/resize.h"
#include "process/rotate.h"

extern char** environ;

namespace {

constexpr int16_t kWidth = 6000;
constexpr int16_t kHeight = 4000;
const char* const kConvert = "/usr/bin/convert";

double Seconds(const std::function<void()>& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs convert with `args` (no shell); false when it could not run or failed.
bool RunConvert(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(kConvert));
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, kConvert, nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A photograph-like picture: smooth gradients, a soft wave pattern and some fine texture, so that
// the colour reduction has many colours to choose from.
void PictureRow(int y, uint8_t* rgb) {
  for (int x = 0; x < kWidth; ++x) {
    double wave = std::sin(x / 97.0) * std::cos(y / 131.0);
    int texture = static_cast<int>((x * 7 + y * 13) % 23) - 11;
    rgb[3 * x] = static_cast<uint8_t>(std::clamp(x * 255 / kWidth + texture, 0, 255));
    rgb[3 * x + 1] = static_cast<uint8_t>(std::clamp(y * 255 / kHeight - texture, 0, 255));
    rgb[3 * x + 2] = static_cast<uint8_t>(std::clamp(static_cast<int>(128 + 110 * wave), 0, 255));
  }
}

bool WritePpm(const std::string& path, BitMap* b) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << b->Width << " " << b->Height << "\n255\n";
  std::vector<uint8_t> row(b->BytesPerLine);
  for (int16_t y = 0; y < b->Height; ++y) {
    GetBitMapRow(b, row.data(), y, b->BytesPerLine);
    out.write(reinterpret_cast<const char*>(row.data()), b->Width * 3);
  }
  return static_cast<bool>(out);
}

// The RGB bytes of a binary PPM (P6, maxval 255), or empty.
std::vector<uint8_t> ReadPpm(const std::string& path, int* width, int* height) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> *width >> *height >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255 || *width <= 0 || *height <= 0) return {};
  std::vector<uint8_t> data(static_cast<size_t>(*width) * *height * 3);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return in ? data : std::vector<uint8_t>{};
}

double Psnr(double squaredError, double samples) {
  double mse = squaredError / samples;
  return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

// PSNR of an 8-bit palette BitMap against the 24-bit source.
double PsnrOfPalette(BitMap* source, BitMap* reduced) {
  std::vector<uint8_t> a(source->BytesPerLine);
  std::vector<uint8_t> b(reduced->BytesPerLine);
  double error = 0;
  for (int16_t y = 0; y < source->Height; ++y) {
    GetBitMapRow(source, a.data(), y, source->BytesPerLine);
    GetBitMapRow(reduced, b.data(), y, reduced->BytesPerLine);
    for (int x = 0; x < source->Width; ++x) {
      for (int c = 0; c < 3; ++c) {
        double d = a[3 * x + c] - reduced->Palette[3 * b[x] + c];
        error += d * d;
      }
    }
  }
  return Psnr(error, 3.0 * source->Width * source->Height);
}

double PsnrOfRgb(BitMap* source, const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> a(source->BytesPerLine);
  double error = 0;
  for (int16_t y = 0; y < source->Height; ++y) {
    GetBitMapRow(source, a.data(), y, source->BytesPerLine);
    const uint8_t* row = rgb.data() + static_cast<size_t>(y) * source->Width * 3;
    for (int i = 0; i < source->Width * 3; ++i) {
      double d = a[i] - row[i];
      error += d * d;
    }
  }
  return Psnr(error, 3.0 * source->Width * source->Height);
}

bool CopyBitMap(BitMap* source, BitMap* copy) {
  *copy = BitMap{};
  InitBitMap(copy, source->Width, source->Height, source->BitsPerPixel);
  if (AllocateBitMap(copy, MEM_NOT_CONVENTIONAL) != SUCCESS) return false;
  std::vector<uint8_t> row(source->BytesPerLine);
  for (int16_t y = 0; y < source->Height; ++y) {
    GetBitMapRow(source, row.data(), y, source->BytesPerLine);
    PutBitMapRow(copy, row.data(), y, source->BytesPerLine);
  }
  return true;
}

// Whether a 24-bit BitMap holds exactly the pixels of a PPM file.
bool SamePixels(BitMap* b, const std::string& path) {
  int w = 0;
  int h = 0;
  std::vector<uint8_t> rgb = ReadPpm(path, &w, &h);
  if (rgb.empty() || w != b->Width || h != b->Height) return false;
  std::vector<uint8_t> row(b->BytesPerLine);
  for (int16_t y = 0; y < b->Height; ++y) {
    GetBitMapRow(b, row.data(), y, b->BytesPerLine);
    if (std::memcmp(row.data(), rgb.data() + static_cast<size_t>(y) * w * 3, w * 3u) != 0) {
      return false;
    }
  }
  return true;
}

struct Line {
  const char* what;
  double ours;
  double theirs;
  const char* same;  // whether both gave the same pixels, where they should
};

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  bool ownDirectory = argc < 2;
  fs::path dir;
  if (ownDirectory) {
    std::string pattern = (fs::temp_directory_path() / "orva-process-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 2;
    dir = pattern;
  } else {
    dir = argv[1];
    fs::create_directories(dir);
  }
  if (access(kConvert, X_OK) != 0) {
    std::fprintf(stderr, "%s is missing: nothing to compare with\n", kConvert);
    return 1;
  }

  // Room for the source and a doubled copy (288 MB) in expanded and extended memory.
  MachineConfig config;
  config.emsKb = 1024 * 1024 - 64;
  config.xmsKb = 1024 * 1024;
  ConfigureMachine(config);

  BitMap source{};
  InitBitMap(&source, kWidth, kHeight, 24);
  if (AllocateBitMap(&source, MEM_NOT_CONVENTIONAL) != SUCCESS) {
    std::fprintf(stderr, "no storage for the source image\n");
    return 1;
  }
  std::vector<uint8_t> row(source.BytesPerLine, 0);
  for (int16_t y = 0; y < kHeight; ++y) {
    PictureRow(y, row.data());
    PutBitMapRow(&source, row.data(), y, source.BytesPerLine);
  }
  std::string src = (dir / "source.ppm").string();
  std::string out = (dir / "result.ppm").string();
  WritePpm(src, &source);

  double imageMagickIo = Seconds([&] { RunConvert({src, out}); });
  std::vector<Line> lines;
  bool ok = true;

  // Doubling replicates every pixel in both; halving keeps other pixels in each (ImageMagick the
  // odd ones, we the ones the spread table marks), so only the doubled pixels are compared.
  auto resize = [&](const char* what, int16_t w, int16_t h, bool compare) {
    BitMap scaled{};
    double ours = Seconds([&] {
      InitBitMap(&scaled, w, h, 24);
      ok = ok && AllocateBitMap(&scaled, MEM_NOT_CONVENTIONAL) == SUCCESS &&
           ResizeBitMap(&source, &scaled) == SUCCESS;
    });
    std::string size = std::to_string(w) + "x" + std::to_string(h) + "!";
    double theirs = Seconds([&] { ok = RunConvert({src, "-sample", size, out}) && ok; });
    const char* same = compare ? (SamePixels(&scaled, out) ? "yes" : "NO") : "-";
    FreeBitMap(&scaled);
    lines.push_back({what, ours, theirs, same});
  };
  resize("ResizeBitMap to half  / -sample", kWidth / 2, kHeight / 2, false);
  resize("ResizeBitMap to double / -sample", kWidth * 2, kHeight * 2, true);

  // ImageMagick turns clockwise for positive angles, we counter-clockwise: the same turn is the
  // negated angle. Both grow the canvas to hold the whole picture. A quarter turn of even sides
  // is a pixel permutation in both; at 30 degrees ImageMagick interpolates, so those pixels are
  // not compared.
  auto rotate = [&](const char* what, int16_t degrees, bool compare) {
    BitMap turned{};
    ok = CopyBitMap(&source, &turned) && ok;
    double ours = Seconds([&] { ok = RotateBitMap(&turned, degrees, 1) == SUCCESS && ok; });
    double theirs = Seconds([&] {
      ok = RunConvert({src, "-rotate", std::to_string(-degrees), out}) && ok;
    });
    const char* same = compare ? (SamePixels(&turned, out) ? "yes" : "NO") : "-";
    FreeBitMap(&turned);
    lines.push_back({what, ours, theirs, same});
  };
  rotate("RotateBitMap 90 grow   / -rotate", 90, true);
  rotate("RotateBitMap 30 grow   / -rotate", 30, false);

  BitMap reduced{};
  double ours = Seconds([&] { ok = OptimizeBitMap(&source, &reduced, 0, 256) == SUCCESS && ok; });
  double theirs = Seconds([&] { ok = RunConvert({src, "+dither", "-colors", "256", out}) && ok; });
  lines.push_back({"OptimizeBitMap 256     / -colors 256 +dither", ours, theirs, "-"});
  double oursPsnr = PsnrOfPalette(&source, &reduced);
  int w = 0;
  int h = 0;
  std::vector<uint8_t> theirRgb = ReadPpm(out, &w, &h);
  double theirPsnr =
      (w == kWidth && h == kHeight && !theirRgb.empty()) ? PsnrOfRgb(&source, theirRgb) : NAN;
  FreeBitMap(&reduced);
  FreeBitMap(&source);

  std::printf("%d x %d, 24 bits; ImageMagick reading and writing the PPM alone: %.3f s\n\n", kWidth,
              kHeight, imageMagickIo);
  std::printf("%-44s %9s %9s %7s %12s %6s\n", "operation (ours / ImageMagick)", "ours s", "IM s",
              "ratio", "ratio w/o IO", "same");
  for (const Line& l : lines) {
    double net = l.theirs - imageMagickIo;
    std::printf("%-44s %9.3f %9.3f %7.3f %12.3f %6s\n", l.what, l.ours, l.theirs, l.ours / l.theirs,
                net > 0 ? l.ours / net : NAN, l.same);
  }
  std::printf("\nPSNR against the source, 256 colours: ours %.2f dB, ImageMagick %.2f dB\n",
              oursPsnr, theirPsnr);
  if (!ok) std::printf("\nWARNING: an operation failed; its times mean nothing\n");

  if (ownDirectory) fs::remove_all(dir);
  return ok ? 0 : 1;
}
