// The progress bar: fed by the toolkit's progress hook; it appears only after half a second of
// work and redraws at most ten times a second.
#include "tools/cli/progress_bar.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "platform/progress.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* barLabel = "";
Clock::time_point started;
Clock::time_point lastDrawn;
bool drawn = false;

void Draw(uint32_t done, uint32_t total) {
  if (total == 0) return;
  auto now = Clock::now();
  if (now - started < std::chrono::milliseconds(500)) return;
  if (drawn && now - lastDrawn < std::chrono::milliseconds(100) && done < total) return;
  lastDrawn = now;
  drawn = true;
  constexpr int kWidth = 40;
  uint64_t filled = static_cast<uint64_t>(done > total ? total : done) * kWidth / total;
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i)
    bar[i] = static_cast<uint64_t>(i) < filled ? '#' : '.';
  bar[kWidth] = '\0';
  unsigned percent = static_cast<unsigned>(static_cast<uint64_t>(done) * 100 / total);
  std::fprintf(stderr, "\r%s [%s] %3u%%", barLabel, bar, percent > 100 ? 100 : percent);
  std::fflush(stderr);
}

}  // namespace

void StartProgressBar(const char* label) {
  if (::isatty(STDERR_FILENO) == 0) return;
  barLabel = label;
  started = Clock::now();
  drawn = false;
  SetProgressHook(Draw);
}

void StopProgressBar() {
  SetProgressHook(nullptr);
  if (drawn) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
  }
  drawn = false;
}
