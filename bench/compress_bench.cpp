// Compression of a 30-megapixel photograph as a whole process, side by side in one run with
// libjpeg-turbo's cjpeg, with its SIMD code and without (JSIMD_FORCENONE=1), on the same pixels,
// with the same quantisation tables (our scaled tables given to cjpeg with -qtables), the same
// sampling and the accurate integer DCT; ours on one thread (ORVA_THREADS=1) and on every core.
//
// The photograph is LadyBird.jpg of Debian's mate-backgrounds package (2560 x 1600), scaled by
// ImageMagick to 6928 x 4330 (30.0 megapixels) and stored twice: as a 24-bit TGA file, which the
// toolkit reads directly (CompressTgaFile), and as a PPM file for cjpeg. Each run is a separate
// process, the four programs run in turn; wall time is the best of the runs, peak memory the
// child's maximum resident set as /usr/bin/time reports it. Ratios are ours / cjpeg.
//
//   compress_bench [runs] [photo.jpg]        (default 3 runs, the mate-backgrounds photograph)
//   compress_bench --compress IN OUT FORMAT QFACTOR   (the child: CompressTgaFile)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "codec/compress.h"
#include "codec/tables.h"
#include "core/status.h"
#include "platform/machine.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultPhoto = "/usr/share/backgrounds/mate/nature/LadyBird.jpg";
constexpr const char* kSize = "6928x4330!";
constexpr const char* kTime = "/usr/bin/time";

struct Measure {
  bool Ok = false;
  double Seconds = 0;
  long PeakKb = 0;
};

Measure RunOnce(std::vector<std::string> args, const std::vector<std::string>& extraEnv) {
  const bool timed = access(kTime, X_OK) == 0;
  if (timed) args.insert(args.begin(), {kTime, "-f", "%M", "-o", "peak.txt"});
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e)
    envStrings.emplace_back(*e);
  envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> argv, envp;
  for (std::string& a : args)
    argv.push_back(a.data());
  for (std::string& e : envStrings)
    envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  Measure m;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return m;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return m;
  m.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (timed) {
    std::ifstream peak("peak.txt");
    peak >> m.PeakKb;
  }
  return m;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The DQT tables of a JFIF file in natural order, as text for cjpeg -qtables.
bool WriteQtables(const std::string& jpeg, const std::string& out) {
  const std::vector<uint8_t> f = ReadAll(jpeg);
  size_t at = 2;
  while (at + 4 < f.size() && f[at] == 0xFF && f[at + 1] != 0xDB)
    at += 2 + (f[at + 2] << 8 | f[at + 3]);
  if (at + 4 >= f.size() || f[at + 1] != 0xDB) return false;
  const int tables = ((f[at + 2] << 8 | f[at + 3]) - 2) / 65;
  std::ofstream text(out);
  for (int t = 0; t < tables; ++t) {
    int natural[64];
    for (int k = 0; k < 64; ++k)
      natural[kZigzagToNatural[k]] = f[at + 5 + 65 * t + k];
    for (int i = 0; i < 64; ++i)
      text << natural[i] << (i % 8 == 7 ? "\n" : " ");
  }
  return true;
}

int Child(int argc, char** argv) {
  if (argc != 6) return 2;
  EnsureMachineStarted();
  const int16_t status = CompressTgaFile(argv[2], argv[3], static_cast<int16_t>(std::atoi(argv[4])),
                                         static_cast<int16_t>(std::atoi(argv[5])), 0);
  return status == SUCCESS ? 0 : 1;
}

// The first three fields of /proc/loadavg: benchmark figures mean little on a busy machine.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

struct Config {
  const char* name;
  int16_t format;
  const char* sample;
  int16_t qfactor;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--compress") return Child(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string photo = argc > 2 ? argv[2] : kDefaultPhoto;
  if (!fs::exists(photo)) {
    std::printf("photograph %s not found (apt-get install mate-backgrounds)\n", photo.c_str());
    return 1;
  }
  const std::string self = fs::canonical("/proc/self/exe").string();
  const fs::path dir =
      fs::temp_directory_path() / ("orva-compress-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  const std::string scale = std::string("/usr/bin/convert ") + photo + " -resize " + kSize;
  if (std::system((scale + " -compress none -type TrueColor photo.tga").c_str()) != 0 ||
      std::system((scale + " photo.ppm").c_str()) != 0) {
    std::printf("ImageMagick could not scale the photograph\n");
    return 1;
  }
  std::printf("photograph %s scaled to %s: TGA %.1f MB, PPM %.1f MB; best of %d runs\n\n",
              photo.c_str(), kSize, fs::file_size("photo.tga") / 1e6,
              fs::file_size("photo.ppm") / 1e6, runs);
  const Config configs[] = {{"JFIF 2x2 (ORVA1JFIF)", ORVA1JFIF, "2x2", 25},
                            {"JFIF 2x1 (ORVA2JFIF)", ORVA2JFIF, "2x1", 25},
                            {"JFIF 1x1 (JFIF)", JFIF, "1x1", 25}};
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::string one = "ORVA_THREADS=1";
  const std::string all = "ORVA_THREADS=" + std::to_string(cores);
  std::printf("%u cores, load average %s\n\n", cores, LoadAverage().c_str());
  std::printf("%-21s | %7s %7s %7s %7s | %6s %6s | %6s %6s | %6s %6s %6s | %5s\n", "sampling, Q 25",
              "ours 1", "ours N", "simd", "plain", "1/simd", "1/pln", "N/simd", "N/pln", "1 MB",
              "N MB", "simdMB", "size");
  int failures = 0;
  for (const Config& c : configs) {
    const std::vector<std::string> child = {self,
                                            "--compress",
                                            "photo.tga",
                                            "ours.jpg",
                                            std::to_string(c.format),
                                            std::to_string(c.qfactor)};
    // One run first for the quantisation tables that cjpeg is given, then every program in turn.
    const Measure first = RunOnce(child, {one});
    if (!first.Ok || !WriteQtables("ours.jpg", "tables.txt")) {
      std::printf("%-22s our compression failed\n", c.name);
      ++failures;
      continue;
    }
    const std::vector<std::string> cjpeg = {
        "cjpeg", "-baseline", "-dct",   "int",      "-qtables",   "tables.txt", "-qslots",
        "0,1,1", "-sample",   c.sample, "-outfile", "theirs.jpg", "photo.ppm"};
    const std::vector<std::string> envs[] = {{one}, {all}, {}, {"JSIMD_FORCENONE=1"}};
    const std::vector<Measure> m = BestInTurn<Measure>(
        4, runs, [&](size_t i) { return RunOnce(i < 2 ? child : cjpeg, envs[i]); });
    const Measure& ours = m[0];
    const Measure& oursAll = m[1];
    const Measure& simd = m[2];
    const Measure& plain = m[3];
    if (!ours.Ok || !oursAll.Ok) {
      std::printf("%-22s our compression failed\n", c.name);
      ++failures;
      continue;
    }
    if (!simd.Ok || !plain.Ok) {
      std::printf("%-22s cjpeg failed\n", c.name);
      ++failures;
      continue;
    }
    const double size = static_cast<double>(fs::file_size("ours.jpg")) /
                        static_cast<double>(fs::file_size("theirs.jpg"));
    std::printf(
        "%-21s | %7.3f %7.3f %7.3f %7.3f | %6.2f %6.2f | %6.2f %6.2f | %6.1f %6.1f %6.1f | %5.3f\n",
        c.name, ours.Seconds, oursAll.Seconds, simd.Seconds, plain.Seconds,
        ours.Seconds / simd.Seconds, ours.Seconds / plain.Seconds, oursAll.Seconds / simd.Seconds,
        oursAll.Seconds / plain.Seconds, ours.PeakKb / 1024.0, oursAll.PeakKb / 1024.0,
        simd.PeakKb / 1024.0, size);
  }
  std::printf("\nours 1 / N: ORVA_THREADS=1 / %u; load average at the end %s\n", cores,
              LoadAverage().c_str());
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
