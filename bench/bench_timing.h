// Timing shared by the benchmarks that compare the toolkit with another program: the best wall
// time of several runs, so that a busy machine's outliers fall away.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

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

// Runs each of `count` jobs `runs` times in turn (job 0, job 1, ..., then all again), so that a
// slow stretch of a busy machine falls on every job alike rather than on whichever ran then, and
// keeps each job's best time and largest peak. `run(i)` runs job i once and returns a result with
// Ok, Seconds and PeakKb; a job that fails once is reported failed.
template <typename Result, typename Run>
std::vector<Result> BestInTurn(size_t count, int runs, Run run) {
  std::vector<Result> best(count);
  std::vector<bool> failed(count, false);
  for (int round = 0; round < runs; ++round) {
    for (size_t i = 0; i < count; ++i) {
      if (failed[i]) continue;
      const Result m = run(i);
      if (!m.Ok) {
        failed[i] = true;
        best[i] = m;
        continue;
      }
      if (!best[i].Ok || m.Seconds < best[i].Seconds) best[i].Seconds = m.Seconds;
      if (m.PeakKb > best[i].PeakKb) best[i].PeakKb = m.PeakKb;
      best[i].Ok = true;
    }
  }
  return best;
}
