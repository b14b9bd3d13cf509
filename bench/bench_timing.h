// Timing shared by the benchmarks that compare the toolkit with another program: the best wall
// time of several runs, so that a busy machine's outliers fall away.
#pragma once

#include <chrono>
#include <functional>

// The shortest of `runs` runs of `work` in seconds, or -1 as soon as one run fails.
inline double Seconds(const std::function<bool()>& work, int runs) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (!work()) return -1;
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (s < best) best = s;
  }
  return best;
}
