// Decompression of a 30-megapixel photograph to a 24-bit TGA file, as a whole process, side by
// side in one run with libjpeg-turbo's djpeg writing PPM, with its SIMD code and without
// (JSIMD_FORCENONE=1); ours on one thread (ORVA_THREADS=1) and on every core.
//
// The photograph is the one the compression benchmark uses: LadyBird.jpg of Debian's
// mate-backgrounds package scaled by ImageMagick to 6928 x 4330 (30.0 megapixels) as a 24-bit TGA
// file. The toolkit compresses it (CompressTgaFile, Q 25) into JFIF streams with 2 x 2, 2 x 1 and
// 1 x 1 sampling, and every decoder then reads those same files. Each run is a separate process;
// the four programs run in turn, and the wall time is the best of the runs, the peak memory the
// child's maximum resident set as /usr/bin/time reports it. Ratios are ours / djpeg.
//
// The "write" column is what every one of them pays for its output alone: the same 90 MB written
// row by row over the last run's output file by plain write calls, in turn with the four programs
// (so that it meets the same state of the machine). It is the floor under the
// decoders' times (a decoder that writes its file on one thread cannot be quicker), and it is
// about half of djpeg's whole time here, so the ratio "write / simd" bounds what "N / simd" can
// reach. The files go to the folder ORVA_BENCH_DIR names, or else to /dev/shm where there is one
// (a memory file system: the disk's write-back, which makes the same run vary by 1.5 x on a
// disk, stays out of the figures), or else to the system's temporary folder.
//
//   decompress_bench [runs] [photo.jpg]   (default 3 runs, the mate-backgrounds photograph)
//   decompress_bench --decode IN OUT      (the child process: DecompressToTga IN OUT, code 2)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_timing.h"
#include "codec/compress.h"
#include "codec/decompress.h"
#include "core/status.h"
#include "platform/machine.h"

extern char** environ;

namespace {

constexpr const char* kDefaultPhoto = "/usr/share/backgrounds/mate/nature/LadyBird.jpg";
constexpr const char* kSize = "6928x4330!";

struct Measure {
  bool Ok = false;
  double Seconds = 0;
  long PeakKb = 0;
};

// The peak resident set of a child is read by /usr/bin/time (which forks and so starts its child
// from its own small image); getrusage of a child started with posix_spawn would count the
// bench's own memory, since the child shares it until its exec.
constexpr const char* kTime = "/usr/bin/time";
constexpr const char* kPeakFile = "peak.txt";

// Runs args[0] (searched in PATH) with `extraEnv` added; times it and reads its peak memory.
Measure RunProcess(std::vector<std::string> args, const std::vector<std::string>& extraEnv) {
  const bool timed = access(kTime, X_OK) == 0;
  if (timed) args.insert(args.begin(), {kTime, "-f", "%M", "-o", kPeakFile});
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e)
    envStrings.emplace_back(*e);
  for (const std::string& e : extraEnv)
    envStrings.push_back(e);
  std::vector<char*> env;
  for (std::string& e : envStrings)
    env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (std::string& a : copy)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  Measure m;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), env.data()) != 0) return m;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return m;
  m.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.PeakKb = usage.ru_maxrss;
  m.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (timed) {
    std::ifstream peak(kPeakFile);
    long kb = 0;
    if (peak >> kb) m.PeakKb = kb;
  }
  return m;
}

struct Config {
  const char* Name;
  int16_t Format;
};

// Writes `bytes` to `path` (truncating what is there) in rows of `rowBytes`, as a decoder writes
// its output file.
bool WriteRows(const std::string& path, const std::vector<char>& bytes, size_t rowBytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t at = 0; ok && at < bytes.size(); at += rowBytes) {
    const size_t n = std::min(rowBytes, bytes.size() - at);
    ok = write(fd, bytes.data() + at, n) == static_cast<ssize_t>(n);
  }
  return close(fd) == 0 && ok;
}

// The first three fields of /proc/loadavg: benchmark figures mean little on a busy machine.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--decode") == 0) {
    EnsureMachineStarted();
    const int16_t status = DecompressToTga(argv[2], argv[3], DECOMPRESS_TGA24);
    if (status != SUCCESS) std::fprintf(stderr, "DecompressToTga: %d\n", status);
    return status == SUCCESS ? 0 : 1;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string photo = argc > 2 ? argv[2] : kDefaultPhoto;
  namespace fs = std::filesystem;
  if (!fs::exists(photo)) {
    std::printf("photograph %s not found (apt-get install mate-backgrounds)\n", photo.c_str());
    return 1;
  }
  const std::string self = fs::canonical("/proc/self/exe").string();
  const char* benchDir = std::getenv("ORVA_BENCH_DIR");
  fs::path base = fs::temp_directory_path();
  if (benchDir != nullptr && *benchDir != 0) {
    base = benchDir;
  } else if (access("/dev/shm", W_OK) == 0) {
    base = "/dev/shm";
  }
  std::string pattern = (base / "orva-decompress-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 2;
  const fs::path dir(pattern);
  fs::current_path(dir);
  const std::string scale = std::string("/usr/bin/convert ") + photo + " -resize " + kSize +
                            " -compress none -type TrueColor photo.tga";
  if (std::system(scale.c_str()) != 0) {
    std::printf("ImageMagick could not scale the photograph\n");
    return 1;
  }
  EnsureMachineStarted();
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::string one = "ORVA_THREADS=1";
  const std::string all = "ORVA_THREADS=" + std::to_string(cores);
  std::printf(
      "photograph %s scaled to %s; best of %d runs; %u cores, load average %s; files in %s\n\n",
      photo.c_str(), kSize, runs, cores, LoadAverage().c_str(), base.c_str());
  std::vector<char> pixels;
  {
    std::ifstream in("photo.tga", std::ios::binary);
    pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t rowBytes = 6928 * 3;
  WriteRows("out.tga", pixels, rowBytes);
  std::printf("%-18s %5s | %7s %7s %7s %7s %7s | %6s %6s | %6s %6s %6s | %6s %6s %6s\n",
              "JFIF file, Q 25", "MB", "ours 1", "ours N", "simd", "plain", "write", "1/simd",
              "1/pln", "N/simd", "N/pln", "wr/sim", "1 MB", "N MB", "simdMB");
  const Config configs[] = {
      {"2x2 (ORVA1JFIF)", ORVA1JFIF}, {"2x1 (ORVA2JFIF)", ORVA2JFIF}, {"1x1 (JFIF)", JFIF}};
  int failures = 0;
  for (const Config& c : configs) {
    if (CompressTgaFile("photo.tga", "photo.jpg", c.Format, 25, 0) != SUCCESS) {
      std::printf("%-22s compression failed\n", c.Name);
      ++failures;
      continue;
    }
    const std::vector<std::string> decode = {self, "--decode", "photo.jpg", "out.tga"};
    const std::vector<std::string> djpeg = {"djpeg", "-ppm", "-outfile", "out.ppm", "photo.jpg"};
    const std::vector<std::string> envs[] = {{one}, {all}, {}, {"JSIMD_FORCENONE=1"}};
    const std::vector<Measure> m = BestInTurn<Measure>(5, runs, [&](size_t i) {
      if (i < 4) return RunProcess(i < 2 ? decode : djpeg, envs[i]);
      Measure floor;
      const auto start = std::chrono::steady_clock::now();
      floor.Ok = WriteRows("out.tga", pixels, rowBytes);
      floor.Seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      return floor;
    });
    const Measure& ours = m[0];
    const Measure& oursAll = m[1];
    const Measure& simd = m[2];
    const Measure& plain = m[3];
    const double writeFloor = m[4].Seconds;
    if (!ours.Ok || !oursAll.Ok || !simd.Ok || !plain.Ok) {
      std::printf("%-22s %s failed\n", c.Name, ours.Ok ? "djpeg" : "our decoder");
      ++failures;
      continue;
    }
    std::printf(
        "%-18s %5.1f | %7.3f %7.3f %7.3f %7.3f %7.3f | %6.2f %6.2f | %6.2f %6.2f %6.2f | "
        "%6.1f %6.1f %6.1f\n",
        c.Name, fs::file_size("photo.jpg") / 1e6, ours.Seconds, oursAll.Seconds, simd.Seconds,
        plain.Seconds, writeFloor, ours.Seconds / simd.Seconds, ours.Seconds / plain.Seconds,
        oursAll.Seconds / simd.Seconds, oursAll.Seconds / plain.Seconds, writeFloor / simd.Seconds,
        ours.PeakKb / 1024.0, oursAll.PeakKb / 1024.0, simd.PeakKb / 1024.0);
  }
  std::printf("\nours 1 / N: ORVA_THREADS=1 / %u; load average at the end %s\n", cores,
              LoadAverage().c_str());
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
