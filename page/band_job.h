// One band of the strip drawn on every thread of the shared pool: each
// piece (an image or a caption) that the band crosses is claimed by one
// thread, the caller or a helper. The caller claims whatever no helper has
// begun, so it never waits on a helper that has not started, and it can do
// all of the band alone.
#ifndef QUILLON_PAGE_BAND_JOB_H_
#define QUILLON_PAGE_BAND_JOB_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "image/image.h"

namespace quillon {

// The strip rows [top, top + count) of a band, drawn into `target` from its
// row `target_top` (a band of stored planes has no target of this kind).
struct BandJob {
  Image* target = nullptr;
  int target_top = 0;
  int64_t top = 0;
  int count = 0;
  std::vector<size_t> pieces;
  std::function<void(BandJob&, size_t piece)> draw;  // called only while claimed

  std::atomic<size_t> next = 0;
  std::mutex mutex;
  std::condition_variable all_done;
  size_t done = 0;
};

// Sets helpers of the pool to work on the job's pieces, as many as may help.
void StartHelpers(const std::shared_ptr<BandJob>& job);
// Draws every piece no one has claimed, then waits for those others drew.
void FinishBand(BandJob& job);
// Lets no one begin another piece of the band and waits for those begun.
void AbandonBand(BandJob& job);

}  // namespace quillon

#endif  // QUILLON_PAGE_BAND_JOB_H_
