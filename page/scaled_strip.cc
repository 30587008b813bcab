#include "page/scaled_strip.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "image/draw.h"
#include "image/resize.h"
#include "image/worker_pool.h"
#include "page/caption_rule.h"

namespace quillon {
namespace {

// Keeps a scale that lands on a whole number of pixels (0.5 of 1620) from
// dropping a pixel to floating-point error.
constexpr double kScaleSlack = 1e-9;

// The decode is kept at least this many times the scaled size: the resize
// then averages enough source pixels to stay as smooth as from a whole
// decode.
constexpr int64_t kDecodeQualityFactor = 2;

int64_t ScaledOffset(int64_t position, double scale) {
  return static_cast<int64_t>(std::floor(static_cast<double>(position) * scale + kScaleSlack));
}

// The longer side that the decode must keep for a picture of `hint_width` x
// `hint_height` at `scale`; with no hint, the whole picture.
int64_t DecodeTarget(const LayoutItem& item, double scale) {
  const int64_t longer = std::max(item.width, item.height);
  if (longer <= 0) return std::numeric_limits<int32_t>::max();
  return static_cast<int64_t>(
      std::ceil(static_cast<double>(longer) * scale * kDecodeQualityFactor - kScaleSlack));
}

// Progress from the workers, one call at a time as the callback requires.
class Reporter {
 public:
  explicit Reporter(const ProgressCallback& progress) : progress_(progress) {}
  bool stopped() const { return stopped_.load(); }
  void Report(double done) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopped_.load() && !ReportProgress(progress_, done)) stopped_.store(true);
  }

 private:
  const ProgressCallback& progress_;
  std::mutex mutex_;
  std::atomic<bool> stopped_ = false;
};

// `picture` as the full strip shows it (colour copied over the background,
// or blended when it is an icon or blending is asked for), resized to
// width x height.
std::optional<Image> PlacedAndResized(Image picture, const StripSlots& slots, int64_t width,
                                      int64_t height) {
  if (slots.blend_transparency) picture.set_icon(true);
  std::optional<Image> placed =
      CreateFilledImage(picture.width(), picture.height(), slots.background);
  if (!placed) return std::nullopt;
  DrawImage(*placed, picture, 0, 0);
  picture = Image(std::move(*placed));  // the decode goes before the resize
  return ResizedCopy(picture, width, height);
}

// One slot's picture at its scaled size, with the file's full size.
struct DecodedSlot {
  std::optional<Image> picture;
  int64_t full_width = 0;
  int64_t full_height = 0;
};

DecodedSlot DecodeScaled(const ShrunkLoader& load, const LayoutItem& item, const StripSlots& slots,
                         double scale) {
  DecodedSlot decoded;
  try {
    std::optional<ShrunkImage> shrunk = load(item.path, DecodeTarget(item, scale));
    if (!shrunk || shrunk->full.width <= 0 || shrunk->full.height <= 0) return decoded;
    decoded.full_width = shrunk->full.width;
    decoded.full_height = shrunk->full.height;
    // The shrunk decode is resized straight to the full size's scaled size,
    // so a picture decoded at 3/8 lands exactly where the whole would.
    decoded.picture =
        PlacedAndResized(std::move(shrunk->image), slots, ScaledLength(decoded.full_width, scale),
                         ScaledLength(decoded.full_height, scale));
  } catch (...) {
    // A decoder's std::bad_alloc, or anything else: the file fails.
    decoded.picture.reset();
  }
  return decoded;
}

// The caption as the full strip prints it: never wider than its image, and
// blended by its alpha.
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

// Renders every drawn item's legend at the full strip's style and records
// its size in the item; the images stay with their items.
std::vector<std::optional<Image>> RenderCaptions(const CaptionRenderer& render, Color background,
                                                 std::vector<LayoutItem>& items) {
  std::vector<std::optional<Image>> captions(items.size());
  if (!render) return captions;
  int64_t tallest = 0;
  for (const LayoutItem& item : items) {
    if (item.drawn) tallest = std::max(tallest, item.height);
  }
  const CaptionStyle style{CaptionFontPixels(tallest), CaptionInk(background)};
  for (size_t k = 0; k < items.size(); ++k) {
    LayoutItem& item = items[k];
    if (!item.drawn || item.legend.empty()) continue;
    try {
      captions[k] = FitCaption(render(item.legend, item.width, style), item.width);
    } catch (...) {
      // A caption that cannot be rendered is left out; the image stays.
    }
    if (!captions[k]) continue;
    item.caption_width = captions[k]->width();
    item.caption_height = captions[k]->height();
  }
  return captions;
}

// Draws one caption, rendered at full size, at its scaled place.
bool DrawScaledCaption(Image& canvas, const Image& caption, const Rect& where, Color background,
                       double scale) {
  std::optional<Image> placed = CreateFilledImage(caption.width(), caption.height(), background);
  if (!placed) return false;
  DrawImage(*placed, caption, 0, 0);
  std::optional<Image> small = ResizedCopy(*placed, ScaledLength(caption.width(), scale),
                                           ScaledLength(caption.height(), scale));
  if (!small) return false;
  DrawImage(canvas, *small, ScaledOffset(where.x, scale), ScaledOffset(where.y, scale));
  return true;
}

}  // namespace

StripSlots SlotsOfPage(const PageState& page) {
  StripSlots slots{page.margin, page.orientation, page.background_color, page.blend_transparency,
                   RecordedItems(page, [](int64_t) { return true; })};
  for (LayoutItem& item : slots.items) item.drawn = false;
  return slots;
}

PageState PageOfSlots(const StripSlots& slots) {
  PageState page;
  page.margin = slots.margin;
  page.orientation = slots.orientation;
  page.background_color = slots.background;
  page.blend_transparency = slots.blend_transparency;
  for (const LayoutItem& item : slots.items) page.slot_count = std::max(page.slot_count, item.slot);
  page.slots.resize(static_cast<size_t>(page.slot_count));
  for (const LayoutItem& item : slots.items) {
    if (!page.IsSlotNumber(item.slot)) continue;
    page.Slot(item.slot) = SlotRecord{0, item.path, item.legend, item.width, item.height};
  }
  return page;
}

ShrunkLoader ShrunkFromLoader(ImageLoader load) {
  return [load = std::move(load)](const std::string& path, int64_t) -> std::optional<ShrunkImage> {
    std::optional<LoadedImage> image = load(path);
    if (!image) return std::nullopt;
    const ImageHeader full{image->width(), image->height(), image->depth()};
    return ShrunkImage{std::move(*image), full};
  };
}

int64_t ScaledLength(int64_t length, double scale) {
  return std::max<int64_t>(1, ScaledOffset(length, scale));
}

std::optional<ScaledStrip> DrawScaledStrip(const StripSlots& slots,
                                           const ScaledStripRequest& request) {
  const double scale = request.scale;
  if (!(scale > 0) || scale > 1) return std::nullopt;
  const ShrunkLoader load = request.load ? request.load : ShrunkLoader(LoadShrunkImageFile);
  std::vector<LayoutItem> items = slots.items;
  std::vector<std::optional<Image>> pictures(items.size());
  Reporter reporter(request.progress);
  std::atomic<size_t> done = 0;
  // One file per worker at a time: the peak is a decode per worker plus
  // the small copies made so far.
  WorkerPool::Shared().ParallelFor(items.size(), [&](size_t k) {
    if (reporter.stopped()) return;
    DecodedSlot decoded = DecodeScaled(load, items[k], slots, scale);
    items[k].drawn = decoded.picture.has_value();
    items[k].width = decoded.full_width;
    items[k].height = decoded.full_height;
    pictures[k] = std::move(decoded.picture);
    reporter.Report(static_cast<double>(++done) / static_cast<double>(items.size() + 1));
  });
  if (reporter.stopped()) return std::nullopt;

  std::vector<std::optional<Image>> captions =
      RenderCaptions(request.caption, slots.background, items);
  StripLayout layout = LayOutStrip(slots.margin, slots.orientation, slots.background, items);
  if (!ImageByteCount(layout.width, layout.height, 32)) return std::nullopt;
  std::optional<Image> canvas = CreateFilledImage(
      ScaledLength(layout.width, scale), ScaledLength(layout.height, scale), slots.background);
  if (!canvas) return std::nullopt;
  size_t k = 0;
  for (const PlacedImage& placed : layout.images) {
    while (items[k].slot != placed.slot) ++k;
    DrawImage(*canvas, *pictures[k], ScaledOffset(placed.image.x, scale),
              ScaledOffset(placed.image.y, scale));
    if (captions[k] && placed.caption.width > 0 &&
        !DrawScaledCaption(*canvas, *captions[k], placed.caption, slots.background, scale)) {
      return std::nullopt;
    }
  }
  if (!ReportProgress(request.progress, 1.0)) return std::nullopt;
  ScaledStrip strip{std::move(*canvas), std::move(layout), {}};
  for (const LayoutItem& item : items) {
    if (!item.drawn) strip.failed.push_back(item.path);
  }
  return strip;
}

StripLayout RecordedStripLayout(const StripSlots& slots, const CaptionRenderer& caption) {
  std::vector<LayoutItem> items = slots.items;
  for (LayoutItem& item : items) item.drawn = item.width > 0 && item.height > 0;
  RenderCaptions(caption, slots.background, items);
  return LayOutStrip(slots.margin, slots.orientation, slots.background, items);
}

}  // namespace quillon
