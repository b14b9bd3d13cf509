// Row throughput of every BitMap storage kind: every row of a 6000 × 4000 24-bit image written
// and then read, beside a plain memcpy of the same rows into and out of one host block measured
// in the same run. Prints MB/s and the ratio to memcpy.
//
// The conventional kind holds at most 64 KB, so it is measured on a 6000 × 3 image whose rows are
// visited over and over until the same number of bytes has moved (it stays in the processor's
// cache, so its figure is an upper bound rather than a like-for-like one).
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bitmap.h"
#include "core/status.h"
#include "platform/machine.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;
constexpr int kRowBytes = kWidth * 3;
constexpr double kMegabyte = 1024.0 * 1024.0;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Result {
  double writeMBs;
  double readMBs;
};

Result MeasureMemcpy() {
  std::vector<uint8_t> image(static_cast<size_t>(kRowBytes) * kHeight);
  std::vector<uint8_t> row(kRowBytes, 0x5A);
  auto start = Clock::now();
  for (int y = 0; y < kHeight; ++y)
    std::memcpy(&image[static_cast<size_t>(y) * kRowBytes], row.data(), kRowBytes);
  double write = Seconds(start);
  start = Clock::now();
  uint32_t sum = 0;
  for (int y = 0; y < kHeight; ++y) {
    std::memcpy(row.data(), &image[static_cast<size_t>(y) * kRowBytes], kRowBytes);
    sum += row[y % kRowBytes];
  }
  double read = Seconds(start);
  if (sum == 1) std::printf(" ");
  double mb = static_cast<double>(image.size()) / kMegabyte;
  return {mb / write, mb / read};
}

bool MeasureKind(uint16_t options, int height, int passes, Result* result) {
  BitMap b{};
  InitBitMap(&b, kWidth, static_cast<int16_t>(height), 24);
  if (AllocateBitMap(&b, options) != SUCCESS) return false;
  std::vector<uint8_t> row(b.BytesPerLine, 0x5A);
  // One untimed pass first: the host pages behind EMS and XMS are touched on first use, as the
  // memcpy block was when it was zero-filled.
  for (int y = 0; y < height; ++y)
    PutBitMapRow(&b, row.data(), static_cast<int16_t>(y), kRowBytes);
  auto start = Clock::now();
  for (int p = 0; p < passes; ++p) {
    for (int y = 0; y < height; ++y)
      PutBitMapRow(&b, row.data(), static_cast<int16_t>(y), kRowBytes);
  }
  double write = Seconds(start);
  start = Clock::now();
  uint32_t sum = 0;
  for (int p = 0; p < passes; ++p) {
    for (int y = 0; y < height; ++y) {
      GetBitMapRow(&b, row.data(), static_cast<int16_t>(y), kRowBytes);
      sum += row[y % kRowBytes];
    }
  }
  double read = Seconds(start);
  if (sum == 1) std::printf(" ");
  FreeBitMap(&b);
  double mb = static_cast<double>(kRowBytes) * height * passes / kMegabyte;
  *result = {mb / write, mb / read};
  return true;
}

// The file system's own pace: the image written and read in 32 KB calls to a plain file, the
// traffic the disk kind's window turns rows into.
Result MeasureRawFile() {
  const char* name = "storage_bench.raw";
  std::vector<uint8_t> chunk(32768, 0x5A);
  size_t total = static_cast<size_t>(kRowBytes) * kHeight;
  int fd = ::open(name, O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return {0, 0};
  auto start = Clock::now();
  for (size_t done = 0; done < total; done += chunk.size()) {
    if (::write(fd, chunk.data(), chunk.size()) < 0) break;
  }
  double write = Seconds(start);
  ::lseek(fd, 0, SEEK_SET);
  start = Clock::now();
  while (::read(fd, chunk.data(), chunk.size()) > 0) {
  }
  double read = Seconds(start);
  ::close(fd);
  ::unlink(name);
  double mb = static_cast<double>(total) / kMegabyte;
  return {mb / write, mb / read};
}

}  // namespace

int main() {
  MachineConfig config;
  config.emsKb = 256 * 1024;
  config.xmsKb = 256 * 1024;
  ConfigureMachine(config);
  Result base = MeasureMemcpy();
  std::printf("%-14s %12s %12s %10s %10s\n", "storage", "write MB/s", "read MB/s", "write/mcp",
              "read/mcp");
  std::printf("%-14s %12.0f %12.0f %10s %10s\n", "memcpy", base.writeMBs, base.readMBs, "1.00",
              "1.00");
  struct Kind {
    const char* name;
    uint16_t options;
    int height;
    int passes;
  } kinds[] = {
      {"conventional", MEM_ANY, 3, kHeight / 3},
      {"EMS", MEM_EMS_OR_DISK, kHeight, 1},
      {"XMS", MEM_XMS_ONLY, kHeight, 1},
      {"disk", MEM_DISK_ONLY, kHeight, 1},
  };
  for (const Kind& kind : kinds) {
    Result r{};
    if (!MeasureKind(kind.options, kind.height, kind.passes, &r)) {
      std::printf("%-14s   (allocation failed)\n", kind.name);
      continue;
    }
    std::printf("%-14s %12.0f %12.0f %10.2f %10.2f\n", kind.name, r.writeMBs, r.readMBs,
                r.writeMBs / base.writeMBs, r.readMBs / base.readMBs);
  }
  Result raw = MeasureRawFile();
  std::printf("%-14s %12.0f %12.0f %10.2f %10.2f\n", "file 32K calls", raw.writeMBs, raw.readMBs,
              raw.writeMBs / base.writeMBs, raw.readMBs / base.readMBs);
  return 0;
}
