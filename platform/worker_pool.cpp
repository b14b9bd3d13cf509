// Worker threads: a fixed set started on first use, and one stream of numbered tasks at a time.
//
// Task numbers count up for the life of the pool (a stream's own numbers start at its base):
// `added` is the first number not yet handed out, `next` the first not yet claimed; a thread
// claims a task by moving `next` on while it is below `added`. Both only grow, so a claim can
// never pick a task that was not added. A finished task leaves its number in a ring of done
// marks. A stream is finished when all its tasks are done; as the context is read only by a
// thread that holds a claimed, unfinished task, nobody touches it after that.
//
// Tasks come in bursts a few hundred microseconds apart (one per band of a codec run), so a
// thread that runs out of work spins a little on what it waits for before it sleeps, and the
// other side makes the call that wakes it only when it sleeps. Waking a sleeping thread costs the
// waker several microseconds, too much for the calling thread to pay for every worker and every
// band: it wakes two, and every worker that wakes to more tasks than it can take wakes two more,
// so the wake-ups spread over the workers as a tree.
#include "platform/worker_pool.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr uint16_t kMaxThreads = 64;
// How long a thread spins before it sleeps: longer than the gap between two bands of an encode
// (a band is read in about 100-150 microseconds), so that workers stay awake for the whole run;
// waking a sleeping thread costs the waker tens of microseconds on a virtual machine, where the
// processor it sleeps on has to be woken first. Not much longer: every spin is processor time
// other programs do not get.
constexpr auto kSpin = std::chrono::microseconds(200);

struct Pool {
  std::vector<std::thread> workers;
  pid_t owner = 0;  // the process the pool belongs to
  uint16_t threads = 0;
  std::atomic<bool> stop{false};
  // Workers sleep on `wakeups` (counted up when tasks are added or the workers are stopped);
  // the calling thread sleeps on the done mark it waits for. No lock is taken: a thread about
  // to sleep says so first and looks again, and the other side wakes it only when it said so.
  alignas(64) std::atomic<uint32_t> wakeups{0};
  alignas(64) std::atomic<uint32_t> sleepers{0};  // workers asleep on `wakeups`
  alignas(64) std::atomic<bool> waiting{false};   // the calling thread asleep on a done mark

  // The stream: written by the calling thread before the tasks that use them are added.
  bool open = false;
  WorkTask task = nullptr;
  void* context = nullptr;
  uint64_t base = 0;  // number of the stream's task 0

  // Each on its own cache line: the calling thread writes `added` while workers spin on it,
  // and a done mark written by one thread must not slow down the reading of another.
  alignas(64) std::atomic<uint64_t> added{0};
  alignas(64) std::atomic<uint64_t> next{0};
  struct alignas(64) DoneMark {
    std::atomic<uint64_t> Number{0};
  };
  std::unique_ptr<DoneMark[]> done{new DoneMark[kWorkInFlight]};

  // The side thread: sleeps on `sideStarts` until a task is given, runs it, counts `sideEnds`.
  std::thread side;
  SideTask sideTask = nullptr;
  void* sideContext = nullptr;
  alignas(64) std::atomic<uint32_t> sideStarts{0};
  alignas(64) std::atomic<uint32_t> sideEnds{0};
  std::atomic<bool> sideStop{false};
  alignas(64) std::atomic<uint32_t> sideSignals{0};
  std::atomic<bool> sideSleeps{false};
  bool sideRunning = false;  // a task was started and not yet waited for (calling thread only)
};

Pool* pool = nullptr;

// The pool of this process. It is never destroyed (workers may outlive static destructors); a
// forked child, which inherits the pool's memory but none of its threads, starts a new one and
// leaves the parent's untouched.
Pool& OwnPool() {
  if (pool == nullptr || pool->owner != getpid()) {
    const uint16_t threads = pool != nullptr ? pool->threads : 0;
    pool = new Pool;
    pool->owner = getpid();
    pool->threads = threads;
  }
  return *pool;
}

uint16_t HostThreads() {
  unsigned n = std::thread::hardware_concurrency();
  if (n == 0) n = 1;
  return static_cast<uint16_t>(n > kMaxThreads ? kMaxThreads : n);
}

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Spins until `ready` holds or the spin time is over; returns whether it holds. (Yielding
// instead would hand the processor to other programs for a whole time slice on a busy machine;
// a thread that gives up sleeps, and is woken as soon as there is something for it.)
template <typename Ready>
bool SpinFor(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (int i = 0;; ++i) {
    if (ready()) return true;
    Pause();
    if ((i & 63) == 63 && std::chrono::steady_clock::now() > until) return ready();
  }
}

// The done mark of task `n` (global number): n + 1 in its slot of the ring.
bool IsDone(const Pool& p, uint64_t n) {
  return p.done[n % kWorkInFlight].Number.load(std::memory_order_seq_cst) == n + 1;
}

bool HasUnclaimed(const Pool& p) {
  return p.next.load(std::memory_order_acquire) < p.added.load(std::memory_order_acquire);
}

// Wakes two sleeping workers, if any sleep. (A worker about to sleep that missed the count
// going up sees the new count in its wait and does not sleep.)
void WakeTwo(Pool& p) {
  p.wakeups.fetch_add(1, std::memory_order_seq_cst);
  if (p.sleepers.load(std::memory_order_seq_cst) == 0) return;
  p.wakeups.notify_one();
  p.wakeups.notify_one();
}

// A worker that found tasks: when more wait than it takes, it wakes two others.
void PassOnWakeUp(Pool& p) {
  if (p.sleepers.load(std::memory_order_relaxed) == 0) return;
  if (p.next.load(std::memory_order_acquire) + 1 < p.added.load(std::memory_order_acquire))
    WakeTwo(p);
}

// Claims and runs one task; false when every task added so far is claimed.
bool RunOne(Pool& p) {
  uint64_t n = p.next.load(std::memory_order_relaxed);
  do {
    if (n >= p.added.load(std::memory_order_acquire)) return false;
  } while (!p.next.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel));
  p.task(p.context, static_cast<uint32_t>(n - p.base));
  std::atomic<uint64_t>& mark = p.done[n % kWorkInFlight].Number;
  mark.store(n + 1, std::memory_order_seq_cst);
  if (p.waiting.load(std::memory_order_seq_cst)) mark.notify_all();
  return true;
}

void WorkerLoop(Pool* pool) {
  // Signals are for the calling thread (the temporary-file clean-up runs there).
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  Pool& p = *pool;
  const auto workWaits = [&] { return p.stop.load(std::memory_order_acquire) || HasUnclaimed(p); };
  for (;;) {
    if (!SpinFor(workWaits)) {
      const uint32_t seen = p.wakeups.load(std::memory_order_seq_cst);
      p.sleepers.fetch_add(1, std::memory_order_seq_cst);
      if (!workWaits()) p.wakeups.wait(seen, std::memory_order_seq_cst);
      p.sleepers.fetch_sub(1, std::memory_order_seq_cst);
    }
    if (p.stop.load(std::memory_order_acquire)) return;
    PassOnWakeUp(p);
    while (RunOne(p)) {
    }
  }
}

void WakeWorkers(Pool& p) {
  p.wakeups.fetch_add(1, std::memory_order_seq_cst);
  if (p.sleepers.load(std::memory_order_seq_cst) != 0) p.wakeups.notify_all();
}

void StopWorkers(Pool& p) {
  p.stop.store(true, std::memory_order_seq_cst);
  WakeWorkers(p);
  for (std::thread& t : p.workers)
    t.join();
  p.workers.clear();
  p.stop.store(false, std::memory_order_release);
}

void EnsureWorkers(Pool& p) {
  const uint16_t wanted = static_cast<uint16_t>(WorkThreadCount() - 1);
  if (p.workers.size() == wanted) return;
  StopWorkers(p);
  for (uint16_t i = 0; i < wanted; ++i)
    p.workers.emplace_back(WorkerLoop, &p);
}

void SideLoop(Pool* pool) {
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  Pool& p = *pool;
  uint32_t done = 0;
  for (;;) {
    p.sideStarts.wait(done, std::memory_order_acquire);
    p.sideTask(p.sideContext);
    ++done;
    p.sideEnds.store(done, std::memory_order_release);
    p.sideEnds.notify_all();
  }
}

void AwaitGlobal(Pool& p, uint64_t n) {
  // A task whose slot of the ring has been given to a later one was done before that.
  if (n + kWorkInFlight < p.added.load(std::memory_order_relaxed)) return;
  while (!IsDone(p, n)) {
    if (RunOne(p)) continue;
    // Every task is claimed: the one wanted runs on a worker.
    if (SpinFor([&] { return IsDone(p, n); })) return;
    std::atomic<uint64_t>& mark = p.done[n % kWorkInFlight].Number;
    p.waiting.store(true, std::memory_order_seq_cst);
    const uint64_t seen = mark.load(std::memory_order_seq_cst);
    if (seen != n + 1) mark.wait(seen, std::memory_order_seq_cst);
    p.waiting.store(false, std::memory_order_seq_cst);
  }
}

}  // namespace

uint16_t WorkThreadCount() {
  const Pool& p = OwnPool();
  uint16_t n = p.threads == 0 ? HostThreads() : p.threads;
  return n > kMaxThreads ? kMaxThreads : n;
}

void OpenWork(WorkTask task, void* context) {
  FinishWork();
  Pool& p = OwnPool();
  EnsureWorkers(p);
  p.task = task;
  p.context = context;
  p.base = p.added.load(std::memory_order_relaxed);
  p.open = true;
}

uint32_t AddWork(uint32_t count) {
  Pool& p = *pool;
  const uint64_t first = p.added.load(std::memory_order_relaxed);
  uint64_t end = first;
  while (count > 0) {
    const uint32_t piece = count < kWorkInFlight ? count : kWorkInFlight;
    // The ring holds the marks of kWorkInFlight tasks: those that share a slot with the new
    // ones must be done first (earlier streams are finished).
    uint64_t reused = end + piece > kWorkInFlight ? end + piece - kWorkInFlight : 0;
    if (reused < p.base) reused = p.base;
    for (uint64_t n = reused; n < end; ++n)
      AwaitGlobal(p, n);
    end += piece;
    count -= piece;
    p.added.store(end, std::memory_order_seq_cst);
    WakeTwo(p);
  }
  return static_cast<uint32_t>(first - p.base);
}

void AwaitTask(uint32_t number) {
  if (pool == nullptr || !pool->open) return;
  Pool& p = *pool;
  const uint64_t n = p.base + number;
  if (n >= p.added.load(std::memory_order_relaxed)) return;
  AwaitGlobal(p, n);
}

void StartSideTask(SideTask task, void* context) {
  StopSideTask();
  Pool& p = OwnPool();
  if (!p.side.joinable()) p.side = std::thread(SideLoop, &p);
  p.sideTask = task;
  p.sideContext = context;
  p.sideStop.store(false, std::memory_order_relaxed);
  p.sideRunning = true;
  p.sideStarts.fetch_add(1, std::memory_order_release);
  p.sideStarts.notify_one();
}

void SignalSideTask() {
  if (pool == nullptr) return;
  Pool& p = *pool;
  p.sideSignals.fetch_add(1, std::memory_order_seq_cst);
  if (p.sideSleeps.load(std::memory_order_seq_cst)) p.sideSignals.notify_all();
}

uint32_t SideSignals() {
  return pool->sideSignals.load(std::memory_order_seq_cst);
}

void AwaitSideSignal(uint32_t seen) {
  Pool& p = *pool;
  const auto ready = [&] {
    return p.sideSignals.load(std::memory_order_acquire) != seen ||
           p.sideStop.load(std::memory_order_acquire);
  };
  if (SpinFor(ready)) return;
  p.sideSleeps.store(true, std::memory_order_seq_cst);
  if (!ready()) p.sideSignals.wait(seen, std::memory_order_seq_cst);
  p.sideSleeps.store(false, std::memory_order_seq_cst);
}

bool SideTaskStopping() {
  return pool != nullptr && pool->sideStop.load(std::memory_order_acquire);
}

void StopSideTask() {
  if (pool == nullptr || !pool->sideRunning || pool->owner != getpid()) return;
  Pool& p = *pool;
  p.sideStop.store(true, std::memory_order_seq_cst);
  SignalSideTask();
  const uint32_t started = p.sideStarts.load(std::memory_order_relaxed);
  for (;;) {
    const uint32_t ended = p.sideEnds.load(std::memory_order_acquire);
    if (ended == started) break;
    p.sideEnds.wait(ended, std::memory_order_acquire);
  }
  p.sideRunning = false;
}

void FinishWork() {
  StopSideTask();
  if (pool == nullptr || !pool->open) return;
  Pool& p = *pool;
  const uint64_t end = p.added.load(std::memory_order_relaxed);
  const uint64_t oldest =
      end > kWorkInFlight && end - kWorkInFlight > p.base ? end - kWorkInFlight : p.base;
  for (uint64_t n = oldest; n < end; ++n)
    AwaitGlobal(p, n);
  p.open = false;
  p.task = nullptr;
  p.context = nullptr;
}

void ResetWorkers(uint16_t threads) {
  FinishWork();
  Pool& p = OwnPool();
  p.threads = threads > kMaxThreads ? kMaxThreads : threads;
}
