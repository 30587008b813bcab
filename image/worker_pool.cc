#include "image/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace quillon {
namespace {

constexpr size_t kMaxThreads = 256;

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

WorkerPool::WorkerPool(size_t threads) {
  for (size_t i = 1; i < std::max<size_t>(threads, 1); ++i) {
    workers_.emplace_back([this](std::stop_token stop) { Work(stop); });
  }
}

WorkerPool::~WorkerPool() {
  for (std::jthread& worker : workers_) worker.request_stop();
  wake_.notify_all();
  workers_.clear();  // joins
}

std::future<void> WorkerPool::Submit(std::function<void()> task) {
  std::packaged_task<void()> job(std::move(task));
  std::future<void> done = job.get_future();
  if (workers_.empty()) {
    job();  // a pool of one is the caller alone
    return done;
  }
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
  return done;
}

void WorkerPool::ParallelFor(size_t count, const std::function<void(size_t)>& task) {
  std::atomic<size_t> next{0};
  auto drain = [&] {
    for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) task(i);
  };
  size_t helpers = std::min(count, concurrency()) - (count > 0 ? 1 : 0);
  std::vector<std::future<void>> running;
  running.reserve(helpers);
  for (size_t h = 0; h < helpers; ++h) running.push_back(Submit(drain));
  drain();
  for (std::future<void>& done : running) done.wait();
}

void WorkerPool::Work(std::stop_token stop) {
  while (true) {
    std::packaged_task<void()> job;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
}

}  // namespace quillon
