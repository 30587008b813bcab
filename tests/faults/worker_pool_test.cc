// The worker pool under faults: a task that throws, a nested call, a group
// waited for while no worker is free, and a pool whose threads could not be
// made.
#include "image/worker_pool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/sanitizers.h"

namespace quillon {
namespace {

// ParallelFor may only return or throw once no helper runs any more: the
// helpers use the caller's frame.
struct ThrowCase {
  const char* name;
  size_t threads;
  size_t count;
  size_t throwing_index;
};

class ParallelForThrowTest : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(ParallelForThrowTest, RethrowsTheFirstAfterEveryHelperEnded) {
  const ThrowCase& c = GetParam();
  WorkerPool pool(c.threads);
  std::atomic<int> running{0};
  std::atomic<int> ran{0};
  std::string caught;
  try {
    pool.ParallelFor(c.count, [&](size_t i) {
      ++running;
      ++ran;
      // The others keep going for a while, so that the throw comes first.
      if (i != c.throwing_index) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      --running;
      if (i == c.throwing_index) throw std::runtime_error("task " + std::to_string(i));
    });
  } catch (const std::runtime_error& error) {
    caught = error.what();
    EXPECT_EQ(running.load(), 0);
  }
  EXPECT_EQ(caught, "task " + std::to_string(c.throwing_index));
  EXPECT_GE(ran.load(), 1);
  EXPECT_LE(ran.load(), static_cast<int>(c.count));
}

INSTANTIATE_TEST_SUITE_P(Cases, ParallelForThrowTest,
                         ::testing::Values(ThrowCase{"CallerAlone", 1, 8, 3},
                                           ThrowCase{"TwoThreadsFirstIndex", 2, 8, 0},
                                           ThrowCase{"FourThreadsMiddle", 4, 16, 5},
                                           ThrowCase{"FourThreadsLast", 4, 16, 15}),
                         [](const ::testing::TestParamInfo<ThrowCase>& info) {
                           return info.param.name;
                         });

TEST(ParallelForTest, EveryIndexRunsOnceWhenNothingThrows) {
  WorkerPool pool(4);
  std::vector<std::atomic<int>> seen(100);
  pool.ParallelFor(seen.size(), [&](size_t i) { ++seen[i]; });
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].load(), 1) << i;
}

#ifdef NDEBUG
// A task that calls ParallelFor could wait for workers that all wait: it
// runs the inner loop on its own thread instead.
TEST(ParallelForTest, NestedCallRunsOnTheCallingThread) {
  WorkerPool pool(3);
  std::atomic<int> inner_elsewhere{0};
  std::atomic<int> inner_runs{0};
  pool.ParallelFor(6, [&](size_t) {
    const std::thread::id outer = std::this_thread::get_id();
    pool.ParallelFor(4, [&](size_t) {
      ++inner_runs;
      if (std::this_thread::get_id() != outer) ++inner_elsewhere;
    });
  });
  EXPECT_EQ(inner_runs.load(), 24);
  EXPECT_EQ(inner_elsewhere.load(), 0);
}
#else
TEST(ParallelForDeathTest, NestedCallStopsADebugBuild) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(
      {
        WorkerPool pool(2);
        pool.ParallelFor(2, [&](size_t) { pool.ParallelFor(2, [](size_t) {}); });
      },
      "ParallelFor called from a task");
}
#endif

TEST(TaskGroupTest, PoolOfOneRunsTheTaskAtOnceOnTheCaller) {
  WorkerPool pool(1);
  EXPECT_EQ(pool.concurrency(), 1u);
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ran_on;
  TaskGroup group(pool);
  ASSERT_TRUE(group.Run([&] { ran_on = std::this_thread::get_id(); }));
  EXPECT_EQ(ran_on, caller);
  group.Wait();
}

// The pool's one worker is busy until the group has been waited for: the
// waiter takes its tasks back and runs them itself rather than wait for a
// worker that will not come.
TEST(TaskGroupTest, WaitRunsTheTasksNoWorkerBegan) {
  WorkerPool pool(2);
  std::atomic<bool> release{false};
  std::atomic<bool> busy{false};
  TaskGroup blocker(pool);
  ASSERT_TRUE(blocker.Run([&] {
    busy.store(true);
    while (!release.load()) std::this_thread::yield();
  }));
  while (!busy.load()) std::this_thread::yield();

  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::thread::id> ran_on(3);
  TaskGroup group(pool);
  for (size_t i = 0; i < ran_on.size(); ++i) {
    ASSERT_TRUE(group.Run([&ran_on, i] { ran_on[i] = std::this_thread::get_id(); }));
  }
  group.Wait();
  EXPECT_EQ(ran_on, std::vector<std::thread::id>(3, caller));
  release.store(true);
  blocker.Wait();
}

// Every task has ended when Wait throws, and it throws the first error.
TEST(TaskGroupTest, WaitRethrowsAfterEveryTaskEnded) {
  WorkerPool pool(4);
  std::atomic<int> ended{0};
  TaskGroup group(pool);
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(group.Run([&ended, i] {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++ended;
      if (i == 0) throw std::runtime_error("task 0");
    }));
  }
  try {
    group.Wait();
    ADD_FAILURE() << "Wait returned";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "task 0");
  }
  EXPECT_EQ(ended.load(), 8);
  group.Wait();  // nothing left: the error was handed over once
}

// Address space already taken by the process, from /proc.
size_t MappedBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  size_t kib = 0;
  while (status >> key) {
    if (key == "VmSize:") {
      status >> kib;
      return kib << 10;
    }
  }
  return 0;
}

// A thread needs memory for its stack (8 MiB here); with the address space
// capped just above what is mapped, hardly any can be made. The pool then
// works with the threads it has, down to the caller alone.
TEST(WorkerPoolTest, ThreadsThatCannotBeMadeLeaveTheCallerToDoTheWork) {
  if (testing::kUnderAddressHungrySanitizer)
    GTEST_SKIP() << testing::kNoAddressLimitUnderSanitizers;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlim_t cap = MappedBytes() + (rlim_t{4} << 20);
    const rlimit limit = {cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
    // Stacks of threads that ended earlier may be kept for reuse, so a few
    // threads may still be made; not the 63 asked for.
    WorkerPool pool(64);
    if (pool.concurrency() >= 64) _exit(11);
    std::atomic<int> sum{0};
    pool.ParallelFor(10, [&](size_t i) { sum += static_cast<int>(i); });
    _exit(sum.load() == 45 ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quillon
