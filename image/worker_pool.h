// The process's one pool of worker threads, created on first use and kept to
// the end, so no piece of work pays for starting threads.
#ifndef QUILLON_IMAGE_WORKER_POOL_H_
#define QUILLON_IMAGE_WORKER_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace quillon {

// How many threads may work at once: QUILLON_THREADS when it holds a number
// from 1 to 256 (tests and benchmarks pin it), else the machine's cores.
size_t WorkerCount();

class WorkerPool {
 public:
  // The shared pool, WorkerCount() threads in all counting the caller of
  // ParallelFor, so it starts WorkerCount() - 1 threads of its own.
  static WorkerPool& Shared();

  explicit WorkerPool(size_t threads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  // Threads that may work at once, the caller of ParallelFor included.
  size_t concurrency() const { return workers_.size() + 1; }

  // Runs `task` on a worker; the future is ready once it has returned.
  std::future<void> Submit(std::function<void()> task);

  // Runs task(0) .. task(count - 1), at most concurrency() at once, the
  // calling thread taking its share, and returns when all have returned.
  // Tasks must not call ParallelFor themselves.
  void ParallelFor(size_t count, const std::function<void(size_t)>& task);

 private:
  void Work(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::packaged_task<void()>> queue_;
  std::vector<std::jthread> workers_;
};

}  // namespace quillon

#endif  // QUILLON_IMAGE_WORKER_POOL_H_
