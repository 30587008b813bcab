// The process's one pool of worker threads, created on first use and kept to
// the end, so no piece of work pays for starting threads.
#ifndef QUILLON_IMAGE_WORKER_POOL_H_
#define QUILLON_IMAGE_WORKER_POOL_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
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

  // Starts threads - 1 workers, or as many as the system lets us make (each
  // needs memory for its stack): a pool that could make none is the caller
  // alone, and everything still runs.
  explicit WorkerPool(size_t threads);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  // Threads that may work at once, the caller of ParallelFor included. In a
  // child forked from the process that made the pool, the workers stayed
  // behind: there the pool is the caller alone.
  size_t concurrency() const { return HasWorkers() ? workers_.size() + 1 : 1; }

  // Whether the calling thread is running a task of some pool (a worker's
  // task, or the caller's own share of ParallelFor).
  static bool InTask();

  // Runs task(0) .. task(count - 1), at most concurrency() at once, the
  // calling thread taking its share, and returns when all have returned.
  // Every helper has finished before it returns or throws, so no task
  // outlives the caller's frame. When tasks throw, the remaining indices are
  // skipped and the first exception is rethrown on the caller. Called from
  // a task (which could wait for workers that are all waiting themselves),
  // it runs every index on the calling thread; a debug build stops there.
  void ParallelFor(size_t count, const std::function<void(size_t)>& task);

 private:
  friend class TaskGroup;
  // Queues `task` for a worker; a pool without workers runs it at once, on
  // the caller. Throws only std::bad_alloc.
  void Post(std::function<void()> task);
  void Work(std::stop_token stop);
  bool HasWorkers() const;

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::jthread> workers_;
  int owner_pid_ = 0;  // the process whose threads the workers are
};

// Tasks set going on a pool by one owner and waited for together: the
// pool's one way of sharing work, under ParallelFor and under the helpers
// that draw a strip's bands. Waiting never depends on a worker being free: a task that no
// worker has begun is taken back and run by the waiter, so a group may be
// waited for from anywhere, a task of the pool included.
class TaskGroup {
 public:
  explicit TaskGroup(WorkerPool& pool) : pool_(pool) {}
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  // Waits as Wait does; an exception left unclaimed goes with the group.
  ~TaskGroup();

  // Sets `task` going on a worker of the pool. False when not even its
  // record could be made; the owner then does the work itself.
  bool Run(std::function<void()> task);
  // Runs here every task that no worker has begun, then waits for those
  // begun. Rethrows the first exception that any task threw.
  void Wait();

 private:
  struct Task;
  struct Shared;

  WorkerPool& pool_;
  std::shared_ptr<Shared> shared_;
  std::vector<std::shared_ptr<Task>> tasks_;
};

}  // namespace quillon

#endif  // QUILLON_IMAGE_WORKER_POOL_H_
