#include "page/band_pump.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "image/fill.h"

namespace quillon {

bool Stopper::Report(double fraction_done) {
  std::lock_guard lock(mutex_);
  if (stopped_.load()) return false;
  last_ = std::max(last_, fraction_done);
  if (!ReportProgress(progress_, last_)) stopped_.store(true);
  return !stopped_.load();
}

Rect RowsInBand(const Rect& rect, int64_t top, int count) {
  const int64_t first = std::max(top, rect.y);
  const int64_t last = std::min(top + count, rect.y + rect.height);
  if (last <= first) return {rect.x, 0, rect.width, 0};
  return {rect.x, first - top, rect.width, last - first};
}

std::vector<size_t> BandPump::Prepare(size_t buffer, int64_t top, int count) {
  std::vector<size_t> crossing;
  for (size_t k = 0; k < attempt_.pieces.size(); ++k) {
    if (RowsInBand(attempt_.pieces[k].rect, top, count).height > 0) crossing.push_back(k);
  }
  target_.Prepare(buffer, top, count, crossing);
  return crossing;
}

bool BandPump::DrawPiece(size_t buffer, int64_t top, int count, size_t k) {
  PlacedPicture& piece = attempt_.pieces[k];
  DrawEnd end = DrawEnd::kFileFailed;
  try {
    end = target_.Draw(buffer, top, count, piece);
  } catch (...) {
    end = DrawEnd::kFileFailed;  // whatever a decoder throws fails its file
  }
  if (end == DrawEnd::kDrawn) return true;
  if (end == DrawEnd::kNoMemory) {
    no_memory_.store(true);
    return false;
  }
  attempt_.failed_midway[piece.slot].store(true);
  attempt_.any_failed.store(true);
  return false;
}

bool BandPump::DrawBand(size_t buffer, int64_t top, int count) {
  for (size_t k : Prepare(buffer, top, count)) {
    // Once a file failed, the strip is made again, or not at all.
    if (failed() || !DrawPiece(buffer, top, count, k)) return false;
  }
  return true;
}

BandStream::BandStream(BandPump& pump, Stopper& stopper, size_t buffers)
    : pump_(pump),
      stopper_(stopper),
      max_helpers_(WorkerPool::Shared().concurrency() - 1),
      busy_(buffers, false),
      drawn_to_(pump.pieces(), 0),
      helpers_(WorkerPool::Shared()) {}

std::optional<size_t> BandStream::Rows(int64_t top, int count) {
  std::unique_lock lock(mutex_);
  if (held_) busy_[*held_] = false;  // the sink is done with it
  held_.reset();
  // A band drawn ahead that failed is heard of when it is asked for: the
  // bands above it are whole.
  if (closed_ || stopper_.stopped()) return std::nullopt;
  // The pictures are read from the top down: a band is the one after the
  // last, or nothing.
  if (top != handed_through_) return std::nullopt;
  if (ahead_.empty() || ahead_.front().top != top || ahead_.front().count != count) {
    lock.unlock();
    // Rows drawn ahead for another band cannot be read again.
    if (Abandon()) return std::nullopt;
    lock.lock();
    closed_ = false;
    next_top_ = top;
    next_count_ = count;
  }
  StartAheadLocked();                       // the buffer let go takes the next band
  if (ahead_.empty()) return std::nullopt;  // past the end, or failed
  Ahead& band = ahead_.front();
  // Pieces under way elsewhere are waited for by drawing what can be drawn
  // meanwhile: the rest of this band, then the bands ahead.
  DrawUntil(lock, [this, &band] {
    return band.ended == band.pieces.size() ||
           (band.ended == band.claimed && (StoppedLocked() || band.top >= failed_from_));
  });
  const bool whole = band.ended == band.pieces.size() && !band.failed;
  held_ = band.buffer;
  ahead_.pop_front();
  if (!whole) return std::nullopt;
  handed_through_ = top + count;
  return held_;
}

void BandStream::StartAheadLocked() {
  const int64_t height = pump_.layout().height;
  while (next_top_ < height && !StoppedLocked() && failed_from_ == kNoFailure) {
    size_t buffer = 0;
    while (buffer < busy_.size() && busy_[buffer]) ++buffer;
    if (buffer == busy_.size()) break;
    const int count = static_cast<int>(std::min<int64_t>(next_count_, height - next_top_));
    busy_[buffer] = true;
    std::vector<size_t> pieces = pump_.Prepare(buffer, next_top_, count);
    std::vector<bool> taken(pieces.size(), false);
    ahead_.push_back({next_top_, count, buffer, std::move(pieces), std::move(taken)});
    next_top_ += count;
  }
  for (; helping_ < max_helpers_ && AnyUnclaimedLocked(); ++helping_) {
    // Without room for another, the sink draws what no helper took.
    if (!helpers_.Run([this] { Help(); })) break;
  }
}

std::optional<BandStream::Claim> BandStream::ClaimLocked() {
  if (StoppedLocked()) return std::nullopt;
  for (Ahead& band : ahead_) {
    if (band.top >= failed_from_) break;
    for (size_t i = 0; band.claimed < band.pieces.size() && i < band.pieces.size(); ++i) {
      const size_t k = band.pieces[i];
      if (band.taken[i]) continue;
      // Its rows above this band are still being drawn.
      if (pump_.rect(k).y < band.top && drawn_to_[k] < band.top) continue;
      band.taken[i] = true;
      ++band.claimed;
      return Claim{&band, i};
    }
  }
  return std::nullopt;
}

bool BandStream::AnyUnclaimedLocked() const {
  return std::any_of(ahead_.begin(), ahead_.end(), [this](const Ahead& band) {
    return band.top < failed_from_ && band.claimed < band.pieces.size();
  });
}

bool BandStream::StoppedLocked() const { return closed_ || stopper_.stopped(); }

void BandStream::DrawClaimed(std::unique_lock<std::mutex>& lock, const Claim& claim) {
  // A band's place and pieces never change once it is set going, and it
  // stays in the list until every piece claimed of it has ended.
  Ahead& band = *claim.band;
  const size_t k = band.pieces[claim.piece];
  lock.unlock();
  const bool drawn = pump_.DrawPiece(band.buffer, band.top, band.count, k);
  lock.lock();
  if (!drawn) {
    band.failed = true;
    failed_from_ = std::min(failed_from_, band.top);
  }
  drawn_to_[k] = band.top + band.count;
  ++band.ended;
  piece_ended_.notify_all();
}

template <typename Done>
void BandStream::DrawUntil(std::unique_lock<std::mutex>& lock, Done done) {
  while (!done()) {
    if (std::optional<Claim> claim = ClaimLocked()) {
      DrawClaimed(lock, *claim);
    } else {
      piece_ended_.wait(lock);  // for a piece under way
    }
  }
}

void BandStream::Help() {
  std::unique_lock lock(mutex_);
  DrawUntil(lock, [this] { return StoppedLocked() || !AnyUnclaimedLocked(); });
  --helping_;
}

bool BandStream::Abandon() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  piece_ended_.notify_all();
  piece_ended_.wait(lock, [this] {
    return std::all_of(ahead_.begin(), ahead_.end(),
                       [](const Ahead& band) { return band.ended == band.claimed; });
  });
  bool drawn = false;
  for (const Ahead& band : ahead_) {
    drawn = drawn || band.ended > 0;
    busy_[band.buffer] = false;
  }
  ahead_.clear();
  lock.unlock();
  // Helpers see the stream closed and stop; those not yet begun are run
  // here, and stop at once.
  helpers_.Wait();
  return drawn;
}

namespace {

using Pixel = std::array<uint8_t, 4>;  // blue, green, red, alpha

Pixel BackgroundPixel(Color color) { return {BlueOf(color), GreenOf(color), RedOf(color), 255}; }

// Sets back to the background what the band's last rows drew, except where
// a picture copied over it next will cover it anyway: a band crossed by the
// same photos as the last one is never cleared.
void Clear(Band& band, const std::vector<Rect>& copied_next, const Pixel& background) {
  for (const Rect& r : band.drawn) {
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

// Draws the piece's rows of the band onto `image` from its row `row`.
DrawEnd DrawPixels(Image& image, int row, int64_t top, int count, PlacedPicture& piece) {
  const Rect rows = RowsInBand(piece.rect, top, count);
  const bool drawn = piece.source->DrawNextRows(image, rows.x, row + static_cast<int>(rows.y),
                                                static_cast<int>(rows.height));
  piece.rows_drawn += static_cast<int>(rows.height);
  return drawn ? DrawEnd::kDrawn : DrawEnd::kFileFailed;
}

// The canvas as the one buffer: every band at its own rows, each drawn
// once on a canvas of the background.
class CanvasTarget : public BandTarget {
 public:
  explicit CanvasTarget(Image& canvas) : canvas_(canvas) {}
  void Prepare(size_t, int64_t, int, const std::vector<size_t>&) override {}
  DrawEnd Draw(size_t, int64_t top, int count, PlacedPicture& piece) override {
    return DrawPixels(canvas_, static_cast<int>(top), top, count, piece);
  }

 private:
  Image& canvas_;
};

}  // namespace

std::unique_ptr<PixelBands> PixelBands::Make(size_t count, const StripLayout& layout,
                                             const StripPieces& attempt) {
  std::vector<Band> bands;
  try {
    for (size_t i = 0; i < count; ++i) {
      std::optional<Image> pixels = CreateFilledImage(layout.width, kBandRows, layout.background);
      if (!pixels) return nullptr;
      bands.push_back({std::move(*pixels), {}});
    }
    return std::unique_ptr<PixelBands>(
        new PixelBands(std::move(bands), layout.background, attempt));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

PixelBands::PixelBands(std::vector<Band> bands, Color background, const StripPieces& attempt)
    : bands_(std::move(bands)), background_(BackgroundPixel(background)), attempt_(attempt) {}

void PixelBands::Prepare(size_t buffer, int64_t top, int count,
                         const std::vector<size_t>& crossing) {
  std::vector<Rect> covered;
  std::vector<Rect> copied;
  for (size_t k : crossing) {
    const PlacedPicture& piece = attempt_.pieces[k];
    covered.push_back(RowsInBand(piece.rect, top, count));
    if (!piece.source->blends()) copied.push_back(covered.back());
  }
  Band& band = bands_[buffer];
  Clear(band, copied, background_);
  band.drawn = std::move(covered);
}

DrawEnd PixelBands::Draw(size_t buffer, int64_t top, int count, PlacedPicture& piece) {
  return DrawPixels(bands_[buffer].pixels, 0, top, count, piece);
}

RingRows::RingRows(BandPump& pump, const PixelBands& ring)
    : pump_(pump),
      ring_(ring),
      height_(static_cast<int>(pump.layout().height)),
      blank_(static_cast<size_t>(pump.layout().width) * 4) {}

const uint8_t* RingRows::Row(int y) {
  if (y >= drawn_.load(std::memory_order_acquire)) DrawThrough(y);
  if (pump_.failed()) return blank_.data();
  return ring_.Rows(BandOf(y), y % kBandRows);
}

size_t RingRows::BandOf(int y) const { return static_cast<size_t>(y / kBandRows) % ring_.count(); }

void RingRows::DrawThrough(int y) {
  std::lock_guard lock(drawing_);
  for (int top = drawn_.load(); top <= y && !pump_.failed();) {
    const int count = std::min(kBandRows, height_ - top);
    pump_.DrawBand(BandOf(top), top, count);
    top += count;
    drawn_.store(top, std::memory_order_release);
  }
}

void DrawCanvas(StripPieces& attempt, Image& canvas, Stopper& stopper, double open_share) {
  CanvasTarget target(canvas);
  BandPump pump(attempt, target);
  // Every band has its own rows of the canvas: "buffers" only bound how
  // far ahead the helpers draw.
  BandStream stream(pump, stopper, 2);
  const int64_t height = attempt.layout.height;
  for (int64_t top = 0; top < height;) {
    const int count = static_cast<int>(std::min<int64_t>(kBandRows, height - top));
    if (!stream.Rows(top, count)) return;
    top += count;
    const double drawn = static_cast<double>(top) / static_cast<double>(height);
    if (!stopper.Report(top == height ? 1.0 : open_share + (1.0 - open_share) * drawn)) return;
  }
}

}  // namespace quillon
