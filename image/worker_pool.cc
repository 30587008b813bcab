#include "image/worker_pool.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

#include "image/memory_shortage.h"

namespace quillon {
namespace {

constexpr size_t kMaxThreads = 256;

// How deep the calling thread is in pool tasks; more than zero means that a
// ParallelFor here could wait for workers that are waiting for it.
thread_local int task_depth = 0;

class TaskScope {
 public:
  TaskScope() { ++task_depth; }
  ~TaskScope() { --task_depth; }
  TaskScope(const TaskScope&) = delete;
  TaskScope& operator=(const TaskScope&) = delete;
};

// What the threads of one ParallelFor share: the next index, and the first
// exception thrown, which stops the claims.
struct ForState {
  ForState(size_t count, const std::function<void(size_t)>& task) : count(count), task(task) {}

  void Drain() {
    TaskScope scope;
    try {
      for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) task(i);
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!first_error) first_error = std::current_exception();
      next.store(count);
    }
  }

  const size_t count;
  const std::function<void(size_t)>& task;
  std::atomic<size_t> next{0};
  std::mutex mutex;
  std::exception_ptr first_error;
};

}  // namespace

size_t WorkerCount() {
  if (const char* text = std::getenv("QUILLON_THREADS")) {
    size_t value = 0;
    const char* end = text + std::strlen(text);
    auto [rest, error] = std::from_chars(text, end, value);
    if (error == std::errc() && rest == end && value >= 1 && value <= kMaxThreads) return value;
  }
  size_t cores = std::thread::hardware_concurrency();
  return std::clamp<size_t>(cores, 1, kMaxThreads);
}

WorkerPool& WorkerPool::Shared() {
  // Never destroyed: tasks may still be finishing while static objects go.
  static WorkerPool* pool = new WorkerPool(WorkerCount());
  return *pool;
}

WorkerPool::WorkerPool(size_t threads) : owner_pid_(getpid()) {
  const size_t wanted = std::max<size_t>(threads, 1) - 1;
  try {
    workers_.reserve(wanted);
    for (size_t i = 0; i < wanted; ++i) {
      workers_.emplace_back([this](std::stop_token stop) { Work(stop); });
    }
  } catch (const std::system_error&) {
    NoteMemoryShortage();  // no room for another stack: work with those made
  } catch (const std::bad_alloc&) {
    NoteMemoryShortage();
  }
}

WorkerPool::~WorkerPool() {
  if (getpid() != owner_pid_) {
    // A forked child cannot join threads it does not have.
    for (std::jthread& worker : workers_) worker.detach();
    return;
  }
  for (std::jthread& worker : workers_) worker.request_stop();
  wake_.notify_all();
  workers_.clear();  // joins
}

bool WorkerPool::InTask() { return task_depth > 0; }

bool WorkerPool::HasWorkers() const { return !workers_.empty() && getpid() == owner_pid_; }

void WorkerPool::Post(std::function<void()> task) {
  if (!HasWorkers()) {
    task();  // a pool of one is the caller alone
    return;
  }
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerPool::ParallelFor(size_t count, const std::function<void(size_t)>& task) {
  if (count == 0) return;
  ForState state(count, task);
  if (InTask()) {
    assert(!"ParallelFor called from a task of the pool");
    state.Drain();
  } else {
    const size_t helpers = std::min(count, concurrency()) - 1;
    TaskGroup group(*this);
    for (size_t h = 0; h < helpers; ++h) {
      // Without room for more, the helpers already going and the caller do
      // it all.
      if (!group.Run([&state] { state.Drain(); })) break;
    }
    state.Drain();
    group.Wait();  // Drain keeps its exceptions in the state
  }
  if (state.first_error) std::rethrow_exception(state.first_error);
}

void WorkerPool::Work(std::stop_token stop) {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    TaskScope scope;
    job();
  }
}

// A task of a group, shared by the group and the pool's queue: whichever
// claims it first runs it, and the other lets it be.
struct TaskGroup::Task {
  enum State { kQueued, kRunning, kDone };
  std::function<void()> run;
  std::atomic<int> state{kQueued};
  std::exception_ptr error;

  bool Claim() {
    int queued = kQueued;
    return state.compare_exchange_strong(queued, kRunning);
  }
  // Runs the claimed task, keeping what it throws for the waiter.
  void RunClaimed() {
    try {
      run();
    } catch (...) {
      error = std::current_exception();
    }
  }
};

// What the waiter and the workers share: the wake-up for a task ended.
struct TaskGroup::Shared {
  std::mutex mutex;
  std::condition_variable ended;
};

TaskGroup::~TaskGroup() {
  try {
    Wait();
  } catch (...) {
    // Its owner is leaving by an exception of its own, or never asked.
  }
}

bool TaskGroup::Run(std::function<void()> run) {
  std::shared_ptr<Task> task;
  try {
    if (!shared_) shared_ = std::make_shared<Shared>();
    task = std::make_shared<Task>();
    task->run = std::move(run);
    tasks_.push_back(task);
  } catch (const std::bad_alloc&) {
    NoteMemoryShortage();
    return false;
  }
  try {
    pool_.Post([task, shared = shared_] {
      if (!task->Claim()) return;  // taken back by the waiter
      TaskScope scope;
      task->RunClaimed();
      std::lock_guard lock(shared->mutex);
      task->state.store(Task::kDone);
      shared->ended.notify_all();
    });
    return true;
  } catch (const std::bad_alloc&) {
    NoteMemoryShortage();
    tasks_.pop_back();  // never queued
    return false;
  }
}

void TaskGroup::Wait() {
  std::exception_ptr first;
  for (const std::shared_ptr<Task>& task : tasks_) {
    if (!task->Claim()) continue;
    task->RunClaimed();
    task->state.store(Task::kDone);
  }
  if (shared_) {
    std::unique_lock lock(shared_->mutex);
    shared_->ended.wait(lock, [this] {
      return std::all_of(tasks_.begin(), tasks_.end(), [](const std::shared_ptr<Task>& task) {
        return task->state.load() == Task::kDone;
      });
    });
  }
  for (const std::shared_ptr<Task>& task : tasks_) {
    if (task->error && !first) first = task->error;
  }
  tasks_.clear();
  if (first) std::rethrow_exception(first);
}

}  // namespace quillon
