/*
 * Draws the pieces of a strip into rows of pixels, at most kBandRows at a time, for a reader going
 * from the top down, for threads asking within a span, or onto a whole canvas. Each band becomes a
 * BandJob that lists the pieces crossing it. A source is asked only for its next rows, so bands
 * have to be taken in order from the top. A piece that fails sets flags in the shared StripPieces,
 * which each way of drawing checks before it goes on.
 */
#include "page/strip_bands.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "image/fill.h"
#include "page/band_job.h"

namespace quillon {

bool Stopper::Report(double fraction_done) {
  std::lock_guard lock(mutex_);
  // Checked under the lock, so a thread that waited while another was told to stop does not call
  // progress_ again.
  if (stopped_.load()) return false;
  // If a new attempt reports 0.2 after an earlier 0.6, 0.6 is passed on.
  last_ = std::max(last_, fraction_done);
  if (!ReportProgress(progress_, last_)) stopped_.store(true);
  return !stopped_.load();
}

namespace {

using Pixel = std::array<uint8_t, 4>;  // blue, green, red, alpha

Pixel BackgroundPixel(Color color) { return {BlueOf(color), GreenOf(color), RedOf(color), 255}; }

// Sets back to the background what the band's last rows drew, except where
// a picture copied over it next will cover it anyway: a band crossed by the
// same photos as the last one is never cleared.
void Clear(Band& band, const std::vector<Rect>& copied_next, const Pixel& background) {
  for (const Rect& r : band.drawn) {
    // One coming copy must contain the whole old rectangle; if two cover it only together, it is
    // cleared all the same.
    if (std::any_of(copied_next.begin(), copied_next.end(),
                    [&r](const Rect& next) { return next.Contains(r); })) {
      continue;
    }
    for (int64_t y = r.y; y < r.y + r.height; ++y) {
      uint8_t* p = band.pixels.Row(static_cast<int>(y)) + r.x * 4;
      for (int64_t i = 0; i < r.width; ++i, p += 4) std::memcpy(p, background.data(), 4);
    }
  }
  band.drawn.clear();
}

// The buffer is cleared here, so no helper may start on the job until this has returned.
std::shared_ptr<BandJob> PrepareBand(BandDrawer& drawer, StripPieces& attempt, Band& band,
                                     const Pixel& background, int64_t top, int count) {
  std::shared_ptr<BandJob> job = drawer.Prepare(band.pixels, 0, top, count);
  std::vector<Rect> covered;
  std::vector<Rect> copied;
  for (size_t k : job->pieces) {
    covered.push_back(BandDrawer::Covered(*job, attempt.pieces[k]));
    // A blending piece mixes with what lies under it, so its area must be background first.
    if (!attempt.pieces[k].source->blends()) copied.push_back(covered.back());
  }
  Clear(band, copied, background);
  band.drawn = std::move(covered);
  return job;
}

}  // namespace

// A rect at y 100 of height 50, in a band of 64 rows from 64, gives first 100 and last 128: y 36,
// height 28.
Rect RowsInBand(const Rect& rect, int64_t top, int count) {
  const int64_t first = std::max(top, rect.y);
  const int64_t last = std::min(top + count, rect.y + rect.height);
  if (last <= first) return {rect.x, 0, rect.width, 0};
  return {rect.x, first - top, rect.width, last - first};
}

std::shared_ptr<BandJob> BandDrawer::Prepare(Image& target, int target_top, int64_t top,
                                             int count) {
  auto job = std::make_shared<BandJob>();
  job->target = &target;
  job->target_top = target_top;
  job->top = top;
  job->count = count;
  for (size_t k = 0; k < attempt_.pieces.size(); ++k) {
    if (RowsInBand(attempt_.pieces[k].rect, top, count).height > 0) job->pieces.push_back(k);
  }
  // The job keeps a pointer to this drawer and to the target, so both must outlive it.
  job->draw = [this](BandJob& band, size_t piece) { DrawPiece(band, attempt_.pieces[piece]); };
  return job;
}

Rect BandDrawer::Covered(const BandJob& job, const PlacedPicture& piece) {
  Rect rows = RowsInBand(piece.rect, job.top, job.count);
  // For a band from row 128, a piece starting at 130 lands on row 2 of a buffer (target_top 0) and
  // on row 130 of a canvas (target_top 128).
  rows.y += job.target_top;
  return rows;
}

void BandDrawer::DrawPiece(BandJob& job, PlacedPicture& piece) {
  // A picture and its caption share a slot, so the failure of one also skips the other.
  if (attempt_.failed_midway[piece.slot].load()) return;
  const Rect rows = Covered(job, piece);
  bool drawn = false;
  try {
    drawn = piece.source->DrawNextRows(*job.target, rows.x, static_cast<int>(rows.y),
                                       static_cast<int>(rows.height));
  } catch (...) {
    drawn = false;  // whatever a decoder throws fails its file
  }
  piece.rows_drawn += static_cast<int>(rows.height);
  if (drawn) return;
  // The slot is marked first, so whoever sees any_failed finds a marked slot.
  attempt_.failed_midway[piece.slot].store(true);
  attempt_.any_failed.store(true);
}

std::optional<std::vector<Band>> MakeBands(size_t count, const StripLayout& layout) {
  std::vector<Band> bands;
  for (size_t i = 0; i < count; ++i) {
    std::optional<Image> pixels = CreateFilledImage(layout.width, kBandRows, layout.background);
    if (!pixels) return std::nullopt;
    bands.push_back({std::move(*pixels), {}});
  }
  return bands;
}

BandStream::BandStream(StripPieces& attempt, std::vector<Band>& bands, Stopper& stopper)
    : attempt_(attempt),
      drawer_(attempt),
      bands_(bands),
      background_(BackgroundPixel(attempt.layout.background)),
      height_(attempt.layout.height),
      stopper_(stopper) {}

BandStream::~BandStream() { Abandon(); }

// The rows returned stay valid until the next call, which may reuse their buffer.
const uint8_t* BandStream::Rows(int top, int count) {
  if (count > kBandRows || stopper_.stopped() || attempt_.any_failed.load()) return nullptr;
  if (!next_ || next_->top != top || next_->count != count) {
    Abandon();
    next_ = Start(top, count);
  }
  std::shared_ptr<BandJob> current = std::move(next_);
  FinishBand(*current);
  if (attempt_.any_failed.load()) return nullptr;
  const int64_t next_top = int64_t{top} + count;
  if (next_top < height_ && !stopper_.stopped()) {
    // Guesses that the next request has the same size, cut at the end: 40 rows read by 16 are
    // started as 16, 16 and 8.
    next_ = Start(next_top, static_cast<int>(std::min<int64_t>(count, height_ - next_top)));
  }
  return current->target->data();
}

void BandStream::Abandon() {
  if (next_) AbandonBand(*next_);
  next_.reset();
}

std::shared_ptr<BandJob> BandStream::Start(int64_t top, int count) {
  Band& band = bands_[static_cast<size_t>(which_)];
  // Alternating keeps the band drawn ahead out of the buffer being handed over; bands_ needs two
  // entries.
  which_ = 1 - which_;
  std::shared_ptr<BandJob> job = PrepareBand(drawer_, attempt_, band, background_, top, count);
  StartHelpers(job);
  return job;
}

RingRows::RingRows(StripPieces& attempt, std::vector<Band>& ring)
    : attempt_(attempt),
      drawer_(attempt),
      ring_(ring),
      background_(BackgroundPixel(attempt.layout.background)),
      height_(static_cast<int>(attempt.layout.height)),
      blank_(ring.front().pixels.stride()) {}

const uint8_t* RingRows::Row(int y) {
  // The acquire pairs with the release in DrawThrough: a thread that sees y below drawn_ also sees
  // its pixels.
  if (y >= drawn_.load(std::memory_order_acquire)) DrawThrough(y);
  if (attempt_.any_failed.load()) return blank_.data();
  return BandOf(y).pixels.Row(y % kBandRows);
}

// In a ring of 4, row 5 * kBandRows + 3 is row 3 of band 1, replacing what band 1 held before.
Band& RingRows::BandOf(int y) { return ring_[static_cast<size_t>(y / kBandRows) % ring_.size()]; }

void RingRows::DrawThrough(int y) {
  std::lock_guard lock(drawing_);
  // drawn_ is read again under the lock, since another thread may have drawn row y during the
  // wait.
  for (int top = drawn_.load(); top <= y && !attempt_.any_failed.load();) {
    const int count = std::min(kBandRows, height_ - top);
    FinishBand(*PrepareBand(drawer_, attempt_, BandOf(top), background_, top, count));
    top += count;
    drawn_.store(top, std::memory_order_release);
  }
}

// The canvas must arrive filled with the background, as nothing is cleared here. After a failure
// or a stop it is left partly drawn, so the caller has to check for both.
void DrawCanvas(StripPieces& attempt, Image& canvas, Stopper& stopper, double open_share) {
  BandDrawer drawer(attempt);
  const int64_t height = attempt.layout.height;
  for (int64_t top = 0; top < height;) {
    const int count = static_cast<int>(std::min<int64_t>(kBandRows, height - top));
    std::shared_ptr<BandJob> job = drawer.Prepare(canvas, static_cast<int>(top), top, count);
    StartHelpers(job);
    FinishBand(*job);
    top += count;
    if (attempt.any_failed.load()) return;
    const double drawn = static_cast<double>(top) / static_cast<double>(height);
    // With open_share 0.1 and half the rows drawn this reports 0.55; the last band reports exactly
    // 1.0, free of rounding.
    if (!stopper.Report(top == height ? 1.0 : open_share + (1.0 - open_share) * drawn)) return;
  }
}

}  // namespace quillon
