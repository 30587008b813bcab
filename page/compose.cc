#include "page/compose.h"

#include <condition_variable>
#include <mutex>

#include "image/draw.h"
#include "image/fill.h"
#include "image/worker_pool.h"
#include "imagefiles/image_reading.h"

namespace quillon {
namespace {

// One assigned slot on its way onto the canvas.
struct SlotJob {
  const std::string* path = nullptr;
  int64_t weight = 1;  // share of the progress
  // Where the pen stands after this slot, relative to where it stood before:
  // the decoded width plus the margin, or the margin alone for a file that
  // fails. Known once the slot has been decoded.
  std::optional<int64_t> advance;
};

// Decodes the slots on every worker of the shared pool and draws each image
// into its own columns as soon as its column is known. Column x of a slot
// depends on the decoded widths of every slot before it, so a worker that
// finishes early waits, holding its one image, until its predecessors have
// been decoded: at most one image per worker is alive beside the canvas.
// Images never share a column (each next one starts at least a margin past
// the end of the previous one), so the drawing needs no lock.
class ParallelComposer {
 public:
  ParallelComposer(const PageState& page, const ImageLoader& load, const ProgressCallback& progress,
                   Image& canvas, std::vector<ComposedSlot>* composed)
      : page_(page), load_(load), progress_(progress), canvas_(canvas), composed_(composed) {
    for (int64_t n = 1; page.IsSlotNumber(n); ++n) {
      const SlotRecord& slot = page.Slot(n);
      if (slot.path.empty()) continue;
      // The size recorded at drop is the best guess of the work a slot
      // takes; the one added keeps slots that failed at drop in the count.
      jobs_.push_back({&slot.path, slot.width * slot.height + 1, std::nullopt});
      total_weight_ += jobs_.back().weight;
      if (composed_) composed_->push_back({n, false, 0, 0});
    }
    x_.assign(jobs_.size() + 1, 0);
    x_[0] = page.margin;
  }

  // False when the progress callback asked to stop.
  bool Run() {
    WorkerPool& pool = WorkerPool::Shared();
    const size_t workers = std::min(pool.concurrency(), jobs_.size());
    if (workers > 0) pool.ParallelFor(workers, [this](size_t) { Work(); });
    if (stop_) return false;
    // Every slot reported its share, the last one ending at 1; an empty page
    // has done all its work at once.
    return !jobs_.empty() || ReportProgress(progress_, 1.0);
  }

 private:
  void Work() {
    while (true) {
      size_t k;
      {
        std::lock_guard lock(mutex_);
        if (stop_ || next_ == jobs_.size()) return;
        k = next_++;
      }
      std::optional<LoadedImage> image = load_(*jobs_[k].path);
      if (!PlaceSlot(k, image)) return;
      if (image) DrawImage(canvas_, *image, x_[k], page_.margin);
      image.reset();
      if (!ReportSlotDone(k)) return;
    }
  }

  // Records slot k's advance, then waits until its column is known. False
  // when composition has been told to stop meanwhile.
  bool PlaceSlot(size_t k, const std::optional<LoadedImage>& image) {
    std::unique_lock lock(mutex_);
    jobs_[k].advance = (image ? image->width() : 0) + page_.margin;
    if (composed_ && image) {
      (*composed_)[k] = {(*composed_)[k].slot, true, image->width(), image->height()};
    }
    while (placed_ < jobs_.size() && jobs_[placed_].advance) {
      x_[placed_ + 1] = x_[placed_] + *jobs_[placed_].advance;
      ++placed_;
    }
    placed_changed_.notify_all();
    placed_changed_.wait(lock, [&] { return stop_ || placed_ > k; });
    return !stop_;
  }

  bool ReportSlotDone(size_t k) {
    bool go_on = true;
    {
      // The callback hears one slot at a time, so its values only rise, and
      // once it has said stop it hears nothing more.
      std::lock_guard report_lock(report_mutex_);
      if (told_to_stop_) return false;
      done_weight_ += jobs_[k].weight;
      go_on = ReportProgress(
          progress_, static_cast<double>(done_weight_) / static_cast<double>(total_weight_));
      told_to_stop_ = !go_on;
    }
    if (go_on) return true;
    std::lock_guard lock(mutex_);
    stop_ = true;
    placed_changed_.notify_all();
    return false;
  }

  const PageState& page_;
  const ImageLoader& load_;
  const ProgressCallback& progress_;
  Image& canvas_;
  std::vector<ComposedSlot>* composed_;
  std::vector<SlotJob> jobs_;
  int64_t total_weight_ = 0;

  std::mutex mutex_;  // guards everything below but the reports
  std::condition_variable placed_changed_;
  size_t next_ = 0;         // the next slot to decode
  size_t placed_ = 0;       // x_[k] is known for every k up to this one
  std::vector<int64_t> x_;  // pen position where slot k is drawn
  bool stop_ = false;

  std::mutex report_mutex_;
  int64_t done_weight_ = 0;
  bool told_to_stop_ = false;
};

}  // namespace

std::optional<StripImage> ComposeStrip(const PageState& page, const ImageLoader& load,
                                       const ProgressCallback& progress,
                                       std::vector<ComposedSlot>* composed) {
  if (composed) composed->clear();
  // The canvas comes from the counters, never from the files as they are
  // now: a file that changed since it was loaded is cut off or leaves
  // background, but the strip keeps the size the page promised.
  std::optional<StripImage> canvas =
      CreateFilledImage(page.strip_width + page.margin, page.strip_height + page.margin,
                        page.background_color, &WorkerPool::Shared());
  if (!canvas) return std::nullopt;
  ParallelComposer composer(page, load, progress, *canvas, composed);
  if (!composer.Run()) return std::nullopt;
  return canvas;
}

std::optional<StripImage> ComposeStrip(const PageState& page, const ImageLoader& load,
                                       const ProgressCallback& progress) {
  return ComposeStrip(page, load, progress, nullptr);
}

std::optional<StripImage> ComposeStrip(const PageState& page, const ProgressCallback& progress) {
  return ComposeStrip(
      page, [](const std::string& path) { return LoadImageFile(path); }, progress);
}

}  // namespace quillon
