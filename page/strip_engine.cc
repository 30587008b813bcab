#include "page/strip_engine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "image/fill.h"
#include "image/worker_pool.h"
#include "imagefiles/bmp_writer.h"
#include "imagefiles/image_writing.h"
#include "imagefiles/jpeg_writer.h"
#include "imagefiles/png_writer.h"
#include "page/caption_rule.h"

namespace quillon {
namespace {

// Progress heard from any thread, one report at a time. Values never fall
// (a strip made again after a failing file starts its count over), and once
// told to stop it tells nothing more.
class Stopper {
 public:
  explicit Stopper(const ProgressCallback& progress) : progress_(progress) {}

  bool Report(double fraction_done) {
    std::lock_guard lock(mutex_);
    if (stopped_.load()) return false;
    last_ = std::max(last_, fraction_done);
    if (!ReportProgress(progress_, last_)) stopped_.store(true);
    return !stopped_.load();
  }
  bool stopped() const { return stopped_.load(); }

 private:
  const ProgressCallback& progress_;
  std::mutex mutex_;
  double last_ = 0.0;
  std::atomic<bool> stopped_{false};
};

// One occupied slot once its file has been opened.
struct OpenedSlot {
  LayoutItem item;
  std::unique_ptr<RowSource> source;   // nothing: the file failed to open
  std::unique_ptr<RowSource> caption;  // nothing: no caption printed
};

// An image or a caption on the strip, with the rows of it drawn so far.
struct Piece {
  size_t slot = 0;  // index into the opened slots
  Rect rect;
  RowSource* source = nullptr;
  int rows_drawn = 0;
};

// What one attempt at the strip needs: the opened slots, where their pieces
// go, and which slots failed midway.
struct Attempt {
  std::vector<OpenedSlot> slots;
  StripLayout layout;
  std::vector<Piece> pieces;
  std::vector<std::atomic<bool>> failed_midway;  // by slot index
  std::atomic<bool> any_failed{false};
};

// Opening a file that cannot stream decodes it whole: the first share of
// the progress goes to opening. A loader given by the caller decodes every
// file whole, which is then half the work.
double OpenShare(const StripRequest& request) { return request.open ? 0.5 : 0.1; }

std::unique_ptr<RowSource> OpenSafely(const SourceOpener& open, const std::string& path) {
  try {
    std::unique_ptr<RowSource> source = open(path);
    if (source && (source->width() <= 0 || source->height() <= 0)) return nullptr;
    return source;
  } catch (...) {
    // A decoder's std::bad_alloc, or anything else: the file fails.
    return nullptr;
  }
}

// Opens every occupied slot's file but those in `left_out`, on all workers.
// False when told to stop meanwhile.
bool OpenSlots(const PageState& page, const StripRequest& request,
               const std::set<int64_t>& left_out, Stopper& stopper, Attempt& attempt) {
  for (int64_t n = 1; page.IsSlotNumber(n); ++n) {
    const SlotRecord& slot = page.Slot(n);
    if (slot.path.empty()) continue;
    attempt.slots.push_back({LayoutItem{n, slot.path, false, 0, 0, slot.legend, 0, 0}, {}, {}});
  }
  const SourceOpener open = request.open ? request.open : SourceOpener(OpenFileSource);
  const double share = OpenShare(request);
  const size_t count = attempt.slots.size();
  std::atomic<size_t> opened = 0;
  WorkerPool::Shared().ParallelFor(count, [&](size_t k) {
    OpenedSlot& slot = attempt.slots[k];
    if (stopper.stopped() || left_out.count(slot.item.slot)) return;
    slot.source = OpenSafely(open, slot.item.path);
    if (slot.source) {
      slot.item.drawn = true;
      slot.item.width = slot.source->width();
      slot.item.height = slot.source->height();
    }
    stopper.Report(share * static_cast<double>(++opened) / static_cast<double>(count));
  });
  return !stopper.stopped();
}

// The caption as the strip prints it: blended by its alpha, and never
// wider than its image.
std::optional<Image> FitCaption(std::optional<Image> caption, int64_t max_width) {
  if (!caption || caption->depth() != 32 || caption->width() <= 0) return std::nullopt;
  if (caption->width() > max_width) {
    std::optional<Image> cut = Image::Create(max_width, caption->height(), 32);
    if (!cut) return std::nullopt;
    for (int y = 0; y < cut->height(); ++y) {
      std::memcpy(cut->Row(y), caption->Row(y), cut->stride());
    }
    caption = std::move(cut);
  }
  caption->set_icon(true);
  return caption;
}

void RenderCaptions(const StripRequest& request, Color background, Attempt& attempt) {
  if (!request.caption) return;
  int64_t tallest = 0;
  for (const OpenedSlot& slot : attempt.slots) tallest = std::max(tallest, slot.item.height);
  const CaptionStyle style{CaptionFontPixels(tallest), CaptionInk(background)};
  for (OpenedSlot& slot : attempt.slots) {
    if (!slot.source || slot.item.legend.empty()) continue;
    std::optional<Image> caption;
    try {
      caption =
          FitCaption(request.caption(slot.item.legend, slot.item.width, style), slot.item.width);
    } catch (...) {
      // A caption that cannot be rendered is left out; the image stays.
    }
    if (!caption) continue;
    slot.item.caption_width = caption->width();
    slot.item.caption_height = caption->height();
    slot.caption = WholeImageSource(std::move(*caption));
  }
}

void PlacePieces(const PageState& page, Attempt& attempt) {
  std::vector<LayoutItem> items;
  for (const OpenedSlot& slot : attempt.slots) items.push_back(slot.item);
  attempt.layout = LayOutStrip(page.margin, page.orientation, page.background_color, items);
  attempt.failed_midway = std::vector<std::atomic<bool>>(attempt.slots.size());
  size_t k = 0;
  for (const PlacedImage& placed : attempt.layout.images) {
    while (attempt.slots[k].item.slot != placed.slot) ++k;
    attempt.pieces.push_back({k, placed.image, attempt.slots[k].source.get(), 0});
    if (attempt.slots[k].caption) {
      attempt.pieces.push_back({k, placed.caption, attempt.slots[k].caption.get(), 0});
    }
  }
}

// The strip rows [top, top + count) of a band, drawn into `target` from its
// row `target_top`: each piece that crosses them is claimed by one thread,
// the caller or a helper of the pool. The caller claims whatever no helper
// has begun, so it never waits on a helper that has not started.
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

void FinishBand(BandJob& job) {
  WorkOn(job);
  WaitForClaimed(job, job.pieces.size());
}

// Lets no one begin another piece of the band and waits for those begun.
void AbandonBand(BandJob& job) {
  const size_t claimed = std::min(job.next.exchange(job.pieces.size()), job.pieces.size());
  WaitForClaimed(job, claimed);
}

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

// Draws the engine's side of the bands: which pieces cross which rows, and
// what becomes of a piece that fails.
class BandDrawer {
 public:
  explicit BandDrawer(Attempt& attempt) : attempt_(attempt) {}

  std::shared_ptr<BandJob> Prepare(Image& target, int target_top, int64_t top, int count) {
    auto job = std::make_shared<BandJob>();
    job->target = &target;
    job->target_top = target_top;
    job->top = top;
    job->count = count;
    for (size_t k = 0; k < attempt_.pieces.size(); ++k) {
      const Rect& r = attempt_.pieces[k].rect;
      if (r.y < top + count && r.y + r.height > top) job->pieces.push_back(k);
    }
    job->draw = [this](BandJob& band, size_t piece) { DrawPiece(band, attempt_.pieces[piece]); };
    return job;
  }

  // Rows of the band that `piece` covers, in the target's rows.
  static Rect Covered(const BandJob& job, const Piece& piece) {
    const int64_t first = std::max(job.top, piece.rect.y);
    const int64_t last = std::min(job.top + job.count, piece.rect.y + piece.rect.height);
    return {piece.rect.x, job.target_top + (first - job.top), piece.rect.width, last - first};
  }

 private:
  void DrawPiece(BandJob& job, Piece& piece) {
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
    attempt_.failed_midway[piece.slot].store(true);
    attempt_.any_failed.store(true);
  }

  Attempt& attempt_;
};

using Pixel = std::array<uint8_t, 4>;  // blue, green, red, alpha

Pixel BackgroundPixel(Color color) { return {BlueOf(color), GreenOf(color), RedOf(color), 255}; }

// A band buffer that remembers what was drawn on it, so that only that is
// set back to the background before the buffer takes other rows.
struct Band {
  Image pixels;
  std::vector<Rect> drawn;
};

bool Contains(const Rect& outer, const Rect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// Sets back to the background what the band's last rows drew, except where
// a picture copied over it next will cover it anyway: a band crossed by the
// same photos as the last one is never cleared.
void Clear(Band& band, const std::vector<Rect>& copied_next, const Pixel& background) {
  for (const Rect& r : band.drawn) {
    if (std::any_of(copied_next.begin(), copied_next.end(),
                    [&r](const Rect& next) { return Contains(next, r); })) {
      continue;
    }
    for (int64_t y = r.y; y < r.y + r.height; ++y) {
      uint8_t* p = band.pixels.Row(static_cast<int>(y)) + r.x * 4;
      for (int64_t i = 0; i < r.width; ++i, p += 4) std::memcpy(p, background.data(), 4);
    }
  }
  band.drawn.clear();
}

std::shared_ptr<BandJob> PrepareBand(BandDrawer& drawer, Attempt& attempt, Band& band,
                                     const Pixel& background, int64_t top, int count) {
  std::shared_ptr<BandJob> job = drawer.Prepare(band.pixels, 0, top, count);
  std::vector<Rect> covered;
  std::vector<Rect> copied;
  for (size_t k : job->pieces) {
    covered.push_back(BandDrawer::Covered(*job, attempt.pieces[k]));
    if (!attempt.pieces[k].source->blends()) copied.push_back(covered.back());
  }
  Clear(band, copied, background);
  band.drawn = std::move(covered);
  return job;
}

std::optional<std::vector<Band>> MakeBands(size_t count, const StripLayout& layout) {
  std::vector<Band> bands;
  for (size_t i = 0; i < count; ++i) {
    std::optional<Image> pixels =
        CreateFilledImage(layout.width, kStripBandRows, layout.background);
    if (!pixels) return std::nullopt;
    bands.push_back({std::move(*pixels), {}});
  }
  return bands;
}

// Rows for the JPEG and BMP writers, a band at a time from the top: the
// next band is set going on the pool's helpers before this one is handed
// over, so it is drawn while the encoder works.
class BandStream {
 public:
  BandStream(Attempt& attempt, std::vector<Band>& bands, Stopper& stopper)
      : attempt_(attempt),
        drawer_(attempt),
        bands_(bands),
        background_(BackgroundPixel(attempt.layout.background)),
        height_(attempt.layout.height),
        stopper_(stopper) {}
  ~BandStream() { Abandon(); }
  BandStream(const BandStream&) = delete;
  BandStream& operator=(const BandStream&) = delete;

  const uint8_t* Rows(int top, int count) {
    if (count > kStripBandRows || stopper_.stopped() || attempt_.any_failed.load()) return nullptr;
    if (!next_ || next_->top != top || next_->count != count) {
      Abandon();
      next_ = Start(top, count);
    }
    std::shared_ptr<BandJob> current = std::move(next_);
    FinishBand(*current);
    if (attempt_.any_failed.load()) return nullptr;
    const int64_t next_top = int64_t{top} + count;
    if (next_top < height_ && !stopper_.stopped()) {
      next_ = Start(next_top, static_cast<int>(std::min<int64_t>(count, height_ - next_top)));
    }
    return current->target->data();
  }

  void Abandon() {
    if (next_) AbandonBand(*next_);
    next_.reset();
  }

 private:
  std::shared_ptr<BandJob> Start(int64_t top, int count) {
    Band& band = bands_[which_];
    which_ = 1 - which_;
    std::shared_ptr<BandJob> job = PrepareBand(drawer_, attempt_, band, background_, top, count);
    StartHelpers(job);
    return job;
  }

  Attempt& attempt_;
  BandDrawer drawer_;
  std::vector<Band>& bands_;
  const Pixel background_;
  const int64_t height_;
  Stopper& stopper_;
  std::shared_ptr<BandJob> next_;
  int which_ = 0;
};

// Rows of the strip for the PNG writer, whose threads ask for them in no
// fixed order but within a bounded span: bands are drawn when first asked
// for, in order, by whichever thread asks past the last one (alone: it may
// be a task of the pool), into a ring of bands that covers the span the
// writer may still read.
class RingRows {
 public:
  RingRows(Attempt& attempt, std::vector<Band>& ring)
      : attempt_(attempt),
        drawer_(attempt),
        ring_(ring),
        background_(BackgroundPixel(attempt.layout.background)),
        height_(static_cast<int>(attempt.layout.height)),
        blank_(ring.front().pixels.stride()) {}

  // Once a file has failed, every row is a blank one: the write is thrown
  // away, and the progress wrapper stops it at its next piece.
  const uint8_t* Row(int y) {
    if (y >= drawn_.load(std::memory_order_acquire)) DrawThrough(y);
    if (attempt_.any_failed.load()) return blank_.data();
    return BandOf(y).pixels.Row(y % kStripBandRows);
  }

 private:
  Band& BandOf(int y) { return ring_[static_cast<size_t>(y / kStripBandRows) % ring_.size()]; }

  void DrawThrough(int y) {
    std::lock_guard lock(drawing_);
    for (int top = drawn_.load(); top <= y && !attempt_.any_failed.load();) {
      const int count = std::min(kStripBandRows, height_ - top);
      FinishBand(*PrepareBand(drawer_, attempt_, BandOf(top), background_, top, count));
      top += count;
      drawn_.store(top, std::memory_order_release);
    }
  }

  Attempt& attempt_;
  BandDrawer drawer_;
  std::vector<Band>& ring_;
  const Pixel background_;
  const int height_;
  const std::vector<uint8_t> blank_;
  std::mutex drawing_;
  std::atomic<int> drawn_ = 0;  // rows above this one are in the ring
};

bool EncodePng(Attempt& attempt, const std::string& path, const ProgressCallback& progress) {
  const int width = static_cast<int>(attempt.layout.width);
  const int height = static_cast<int>(attempt.layout.height);
  WorkerPool& pool = WorkerPool::Shared();
  const size_t span = PngRowsInFlight(width, pool.concurrency());
  std::optional<std::vector<Band>> ring =
      MakeBands((span + kStripBandRows - 1) / kStripBandRows + 2, attempt.layout);
  if (!ring) return false;
  RingRows rows(attempt, *ring);
  const PngRowSource source = [&rows](int y) { return rows.Row(y); };
  const ProgressCallback stop_on_failure = [&](double done) {
    return !attempt.any_failed.load() && ReportProgress(progress, done);
  };
  return SaveEncodedFile(
      path,
      [&](std::FILE* file) {
        return WritePngRows(source, width, height, file, stop_on_failure, pool) &&
               !attempt.any_failed.load();
      },
      /*may_write_in_place=*/false);
}

bool EncodeBands(Attempt& attempt, const std::string& path, ImageFormat format, Stopper& stopper,
                 const ProgressCallback& progress) {
  const int width = static_cast<int>(attempt.layout.width);
  const int height = static_cast<int>(attempt.layout.height);
  std::optional<std::vector<Band>> bands = MakeBands(2, attempt.layout);
  if (!bands) return false;
  BandStream stream(attempt, *bands, stopper);
  const auto source = [&stream](int top, int count) { return stream.Rows(top, count); };
  const bool saved = SaveEncodedFile(
      path,
      [&](std::FILE* file) {
        if (format == ImageFormat::Bmp) {
          return WriteBmpRows(width, height, kStripBandRows, source, file, progress);
        }
        return WriteJpegRows(width, height, source, file, progress);
      },
      /*may_write_in_place=*/false);
  stream.Abandon();
  return saved && !attempt.any_failed.load();
}

// Draws the whole strip into `canvas`, band after band, so that a stop or
// a failing file is heard within one band.
void DrawCanvas(Attempt& attempt, Image& canvas, Stopper& stopper, double open_share) {
  BandDrawer drawer(attempt);
  const int64_t height = attempt.layout.height;
  for (int64_t top = 0; top < height;) {
    const int count = static_cast<int>(std::min<int64_t>(kStripBandRows, height - top));
    std::shared_ptr<BandJob> job = drawer.Prepare(canvas, static_cast<int>(top), top, count);
    StartHelpers(job);
    FinishBand(*job);
    top += count;
    if (attempt.any_failed.load()) return;
    const double drawn = static_cast<double>(top) / static_cast<double>(height);
    if (!stopper.Report(top == height ? 1.0 : open_share + (1.0 - open_share) * drawn)) return;
  }
}

// Reads every file that has not failed to its end, only to learn whether it
// fails: quillon-strip names every failing file at once.
void DrainSources(Attempt& attempt) {
  WorkerPool::Shared().ParallelFor(attempt.pieces.size(), [&](size_t k) {
    Piece& piece = attempt.pieces[k];
    const bool caption = piece.source != attempt.slots[piece.slot].source.get();
    if (caption || attempt.failed_midway[piece.slot].load()) return;
    const int64_t left = piece.source->height() - piece.rows_drawn;
    if (left <= 0) return;
    std::optional<Image> scratch = Image::Create(piece.source->width(), kStripBandRows, 32);
    bool ok = scratch.has_value();
    try {
      for (int64_t done = 0; ok && done < left; done += kStripBandRows) {
        const int count = static_cast<int>(std::min<int64_t>(kStripBandRows, left - done));
        ok = piece.source->DrawNextRows(*scratch, 0, 0, count);
      }
    } catch (...) {
      ok = false;
    }
    if (!ok) attempt.failed_midway[piece.slot].store(true);
  });
}

std::vector<std::string> FailedPaths(const Attempt& attempt, const std::set<int64_t>& left_out) {
  std::vector<std::string> failed;
  for (size_t k = 0; k < attempt.slots.size(); ++k) {
    const OpenedSlot& slot = attempt.slots[k];
    if (!slot.source || attempt.failed_midway[k].load() || left_out.count(slot.item.slot)) {
      failed.push_back(slot.item.path);
    }
  }
  return failed;
}

void LeaveOutFailed(const Attempt& attempt, std::set<int64_t>& left_out) {
  for (size_t k = 0; k < attempt.slots.size(); ++k) {
    if (attempt.failed_midway[k].load()) left_out.insert(attempt.slots[k].item.slot);
  }
}

bool SizeAllowed(const StripLayout& layout) {
  return ImageByteCount(layout.width, layout.height, 32).has_value();
}

// What one attempt's sink did.
enum class SinkEnd { kDone, kStopped, kFailedMidway, kWriteFailed };

using Sink = std::function<SinkEnd(Attempt& attempt, Stopper& stopper, StripOutcome& outcome)>;

// Opens, lays out and hands the attempt to `sink`, again without the files
// that fail midway until one attempt gets through.
StripOutcome MakeStrip(const PageState& page, const StripRequest& request, const Sink& sink) {
  Stopper stopper(request.progress);
  std::set<int64_t> left_out;
  StripOutcome outcome;
  while (true) {
    Attempt attempt;
    if (!OpenSlots(page, request, left_out, stopper, attempt)) {
      outcome.kind = StripOutcome::Kind::kStopped;
      return outcome;
    }
    RenderCaptions(request, page.background_color, attempt);
    PlacePieces(page, attempt);
    outcome.layout = attempt.layout;
    bool any_failed = std::any_of(attempt.slots.begin(), attempt.slots.end(),
                                  [](const OpenedSlot& s) { return !s.source; });
    if (request.all_or_nothing && any_failed) {
      DrainSources(attempt);
      outcome.failed = FailedPaths(attempt, left_out);
      outcome.kind = StripOutcome::Kind::kFailedFiles;
      return outcome;
    }
    if (!SizeAllowed(attempt.layout)) {
      outcome.kind = StripOutcome::Kind::kRefused;
      return outcome;
    }
    const SinkEnd end = sink(attempt, stopper, outcome);
    if (end == SinkEnd::kFailedMidway) {
      if (request.all_or_nothing) {
        DrainSources(attempt);
        outcome.failed = FailedPaths(attempt, left_out);
        outcome.kind = StripOutcome::Kind::kFailedFiles;
        return outcome;
      }
      LeaveOutFailed(attempt, left_out);
      continue;
    }
    outcome.failed = FailedPaths(attempt, left_out);
    outcome.kind = end == SinkEnd::kDone      ? StripOutcome::Kind::kDone
                   : end == SinkEnd::kStopped ? StripOutcome::Kind::kStopped
                                              : StripOutcome::Kind::kWriteFailed;
    return outcome;
  }
}

SinkEnd CanvasSink(Attempt& attempt, Stopper& stopper, double open_share, StripOutcome& outcome) {
  std::optional<Image> canvas = CreateFilledImage(attempt.layout.width, attempt.layout.height,
                                                  attempt.layout.background, &WorkerPool::Shared());
  if (!canvas) return SinkEnd::kWriteFailed;
  DrawCanvas(attempt, *canvas, stopper, open_share);
  if (attempt.any_failed.load()) return SinkEnd::kFailedMidway;
  if (stopper.stopped()) return SinkEnd::kStopped;
  outcome.canvas = std::move(canvas);
  return SinkEnd::kDone;
}

}  // namespace

StripOutcome ComposeStripCanvas(const PageState& page, const StripRequest& request) {
  const double open_share = OpenShare(request);
  StripOutcome outcome =
      MakeStrip(page, request, [open_share](Attempt& attempt, Stopper& stopper, StripOutcome& out) {
        return CanvasSink(attempt, stopper, open_share, out);
      });
  // A canvas that memory refused is a strip that cannot be made.
  if (outcome.kind == StripOutcome::Kind::kWriteFailed) outcome.kind = StripOutcome::Kind::kRefused;
  return outcome;
}

StripOutcome WriteStripFile(const PageState& page, const std::string& path, ImageFormat format,
                            const StripRequest& request) {
  const double open_share = OpenShare(request);
  StripOutcome outcome =
      MakeStrip(page, request, [&](Attempt& attempt, Stopper& stopper, StripOutcome&) {
        const ProgressCallback writer_progress = [&stopper, open_share](double f) {
          return stopper.Report(open_share + (1.0 - open_share) * f);
        };
        const bool saved = format == ImageFormat::Png
                               ? EncodePng(attempt, path, writer_progress)
                               : EncodeBands(attempt, path, format, stopper, writer_progress);
        if (attempt.any_failed.load()) return SinkEnd::kFailedMidway;
        if (stopper.stopped()) return SinkEnd::kStopped;
        return saved ? SinkEnd::kDone : SinkEnd::kWriteFailed;
      });
  if (outcome.kind != StripOutcome::Kind::kWriteFailed) return outcome;
  // Only a whole canvas may be written over the old file in place (in a
  // folder that takes no new files): its encode cannot give up midway.
  StripOutcome canvas = ComposeStripCanvas(page, request);
  if (canvas.kind != StripOutcome::Kind::kDone) return outcome;
  if (SaveImageFile(*canvas.canvas, path, format) == 0) return outcome;
  canvas.canvas.reset();
  canvas.kind = StripOutcome::Kind::kDone;
  return canvas;
}

double ComposeShare(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return 0.25;
    case ImageFormat::Jpeg:
      return 0.5;
    case ImageFormat::Bmp:
      return 0.8;
  }
  return 0.5;
}

}  // namespace quillon
