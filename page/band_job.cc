#include "page/band_job.h"

#include <algorithm>

#include "image/worker_pool.h"

namespace quillon {
namespace {

void WorkOn(BandJob& job) {
  for (size_t k; (k = job.next.fetch_add(1)) < job.pieces.size();) {
    job.draw(job, job.pieces[k]);
    std::lock_guard lock(job.mutex);
    ++job.done;
    job.all_done.notify_all();
  }
}

// Waits for the pieces that helpers claimed; `claimed` of them in all.
void WaitForClaimed(BandJob& job, size_t claimed) {
  std::unique_lock lock(job.mutex);
  job.all_done.wait(lock, [&] { return job.done >= claimed; });
}

}  // namespace

void StartHelpers(const std::shared_ptr<BandJob>& job) {
  WorkerPool& pool = WorkerPool::Shared();
  const size_t helpers = std::min(pool.concurrency() - 1, job->pieces.size() - 1);
  for (size_t h = 0; h < helpers && job->pieces.size() > 1; ++h) {
    try {
      // A helper that starts late finds every piece claimed and leaves; it
      // holds the job, never the engine.
      pool.Submit([job] { WorkOn(*job); });
    } catch (...) {
      return;  // the caller draws what no helper took
    }
  }
}

void FinishBand(BandJob& job) {
  WorkOn(job);
  WaitForClaimed(job, job.pieces.size());
}

void AbandonBand(BandJob& job) {
  const size_t claimed = std::min(job.next.exchange(job.pieces.size()), job.pieces.size());
  WaitForClaimed(job, claimed);
}

}  // namespace quillon
