// The worker pool: every task of a stream runs exactly once with any thread count, numbers start
// at 0 in every stream, a task waited for is done (run by the caller when no worker took it), and
// streams longer than the ring of done marks, in small and large hand-outs, finish.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/worker_pool.h"

namespace {

struct Counts {
  std::vector<std::atomic<int>> runs;
  explicit Counts(size_t n) : runs(n) {}
};

void Count(void* context, uint32_t number) {
  auto* c = static_cast<Counts*>(context);
  if (number < c->runs.size()) c->runs[number].fetch_add(1);
}

class WorkerPool : public testing::Test {
 protected:
  void TearDown() override { ResetWorkers(0); }
};

TEST_F(WorkerPool, EveryTaskRunsOnceWhateverTheThreadCount) {
  constexpr uint32_t kTasks = 3 * kWorkInFlight + 17;
  for (uint16_t threads : {1, 2, 5}) {
    ResetWorkers(threads);
    EXPECT_EQ(WorkThreadCount(), threads);
    for (int stream = 0; stream < 2; ++stream) {
      Counts counts(kTasks);
      OpenWork(Count, &counts);
      // One hand-out larger than the ring, then single tasks, each waited for at once or later.
      EXPECT_EQ(AddWork(kWorkInFlight + 100), 0u);
      uint32_t next = kWorkInFlight + 100;
      while (next < kTasks) {
        const uint32_t number = AddWork(1);
        EXPECT_EQ(number, next);
        if (number % 3 == 0) {
          AwaitTask(number);
          EXPECT_EQ(counts.runs[number].load(), 1) << number;
        }
        ++next;
      }
      AwaitTask(5);
      EXPECT_EQ(counts.runs[5].load(), 1);
      FinishWork();
      for (uint32_t i = 0; i < kTasks; ++i)
        ASSERT_EQ(counts.runs[i].load(), 1) << "task " << i << " threads " << threads;
    }
  }
}

TEST_F(WorkerPool, OpeningAStreamFinishesTheOneBefore) {
  ResetWorkers(3);
  Counts first(50), second(10);
  OpenWork(Count, &first);
  AddWork(50);
  OpenWork(Count, &second);  // every task of the first stream is done before this returns
  for (uint32_t i = 0; i < 50; ++i)
    EXPECT_EQ(first.runs[i].load(), 1);
  EXPECT_EQ(AddWork(10), 0u);
  FinishWork();
  FinishWork();  // nothing open: no effect
  for (uint32_t i = 0; i < 10; ++i)
    EXPECT_EQ(second.runs[i].load(), 1);
}

}  // namespace
