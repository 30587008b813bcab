// Progress of long work (composing, encoding), reported to whoever started it.
#ifndef QUILLON_IMAGE_PROGRESS_H_
#define QUILLON_IMAGE_PROGRESS_H_

#include <functional>

namespace quillon {

// Receives the fraction of the work done so far, 0 to 1, never falling.
// Returning false asks the work to stop: it then fails as if it had hit an
// error, leaving nothing half made behind. It may be called from any thread,
// but never from two at once.
using ProgressCallback = std::function<bool(double fraction_done)>;

// True when the work may go on; an empty callback never stops anything.
inline bool ReportProgress(const ProgressCallback& progress, double fraction_done) {
  return !progress || progress(fraction_done);
}

// Maps a part of the work onto its share [begin, end] of the whole, so a
// step can report its own 0..1 and the caller still sees one rising line.
inline ProgressCallback ProgressShare(const ProgressCallback& whole, double begin, double end) {
  if (!whole) return {};
  return [whole, begin, end](double f) { return whole(begin + (end - begin) * f); };
}

}  // namespace quillon

#endif  // QUILLON_IMAGE_PROGRESS_H_
