/*
 * Shares out a band's pieces through one atomic counter, which the caller and its helpers advance
 * until it passes the end.
 */
#include "page/band_job.h"

#include <algorithm>

namespace quillon {
namespace {

void WorkOn(BandJob& job) {
  for (size_t k; (k = job.next.fetch_add(1)) < job.pieces.size();) {
    job.draw(job.pieces[k]);
    // With 3 pieces, only the thread whose fetch_add returns 2 calls on_done.
    if (job.done.fetch_add(1) + 1 == job.pieces.size() && job.on_done) job.on_done();
  }
}

}  // namespace

void StartHelpers(BandJob& job) {
  if (job.pieces.size() < 2) return;
  // The caller draws too, so 3 pieces take at most 2 helpers.
  const size_t helpers = std::min(WorkerPool::Shared().concurrency(), job.pieces.size()) - 1;
  for (size_t h = 0; h < helpers; ++h) {
    // Without room for another, the caller draws what no helper took.
    if (!job.helpers.Run([&job] { WorkOn(job); })) return;
  }
}

void FinishBand(BandJob& job) {
  WorkOn(job);
  job.helpers.Wait();
}

void AbandonBand(BandJob& job) {
  // Any later claim lands past the end and draws nothing.
  job.next.store(job.pieces.size());
  job.helpers.Wait();
}

}  // namespace quillon
