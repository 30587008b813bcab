// The one way a band of the strip is shared out on the pool: each piece
// that the band crosses (an image or a caption) is claimed by one thread,
// the caller or a helper. The helpers are a TaskGroup the job owns, so a
// helper never outlives the band: finishing or abandoning it takes back the
// helpers that have not begun and waits for those that have, and what any
// of them threw is thrown again on the caller.
#ifndef QUILLON_PAGE_BAND_JOB_H_
#define QUILLON_PAGE_BAND_JOB_H_

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

#include "image/worker_pool.h"

namespace quillon {

struct BandJob {
  BandJob() : helpers(WorkerPool::Shared()) {}

  std::vector<size_t> pieces;
  std::function<void(size_t piece)> draw;  // called once per piece, by its claimer
  // Called by the thread that draws the last piece, when there is one.
  std::function<void()> on_done;

  std::atomic<size_t> next = 0;
  std::atomic<size_t> done = 0;
  std::atomic<bool> failed = false;  // a piece was not drawn
  TaskGroup helpers;
};

// Sets helpers of the pool to work on the job's pieces, as many as may help.
void StartHelpers(BandJob& job);
// Draws every piece no one has claimed, then waits for those others drew.
void FinishBand(BandJob& job);
// Lets no one begin another piece of the band and waits for those begun.
void AbandonBand(BandJob& job);

}  // namespace quillon

#endif  // QUILLON_PAGE_BAND_JOB_H_
