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

// Pixels of background kept all round a piece while it is resized, and
// drawn with it: the resize's filter reaches about two pixels past an edge,
// where the full strip resized mixes the piece with the margin beside it.
constexpr int64_t kBorder = 2;

// `picture` as the full strip shows it (colour copied over the background,
// or blended when it is an icon or blending is asked for), resized so that
// it fills width x height inside a border of kBorder resized background.
std::optional<Image> ResizedWithBorder(Image picture, Color background, bool blend, int64_t width,
                                       int64_t height) {
  if (blend) picture.set_icon(true);
  // The border in the picture's own pixels, so that it comes out kBorder
  // wide; rounded, which moves the picture by under half a pixel.
  const auto pad = [](int64_t from, int64_t to) {
    return std::max<int64_t>(1, std::llround(static_cast<double>(kBorder) *
                                             static_cast<double>(from) / static_cast<double>(to)));
  };
  const int64_t pad_x = pad(picture.width(), width);
  const int64_t pad_y = pad(picture.height(), height);
  std::optional<Image> placed =
      CreateFilledImage(picture.width() + 2 * pad_x, picture.height() + 2 * pad_y, background);
  if (!placed) return std::nullopt;
  DrawImage(*placed, picture, pad_x, pad_y);
  picture = Image(std::move(*placed));  // the decode goes before the resize
  return ResizedCopy(picture, width + 2 * kBorder, height + 2 * kBorder);
}

// Draws a piece made by ResizedWithBorder with its inside's top-left corner
// at (x, y): the border only, mixing into the margins, or the inside only,
// over any border a neighbour drew there.
void DrawBorder(Image& canvas, const Image& piece, int64_t x, int64_t y) {
  DrawImage(canvas, piece, x - kBorder, y - kBorder);
}

// A picture or caption resized with its border, and its rect in the strip
// at full size.
struct ScaledPiece {
  const Image* image;
  Rect where;
};

void DrawInside(Image& canvas, const Image& piece, int64_t x, int64_t y) {
  const int64_t width = piece.width() - 2 * kBorder;
  const int64_t left = std::max<int64_t>(0, x);
  const int64_t right = std::min<int64_t>(canvas.width(), x + width);
  if (left >= right) return;
  const size_t bytes = static_cast<size_t>(right - left) * 4;
  for (int64_t row = 0; row < piece.height() - 2 * kBorder; ++row) {
    if (y + row < 0 || y + row >= canvas.height()) continue;
    // Both are opaque 32-bit images: the piece was resized on the
    // background.
    std::memcpy(canvas.Row(static_cast<int>(y + row)) + left * 4,
                piece.Row(static_cast<int>(row + kBorder)) + (kBorder + left - x) * 4, bytes);
  }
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
    decoded.picture = ResizedWithBorder(
        std::move(shrunk->image), slots.background, slots.blend_transparency,
        ScaledLength(decoded.full_width, scale), ScaledLength(decoded.full_height, scale));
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
  // Every piece's border first, then every inside: a neighbour's border
  // then never covers a picture where the margin is under two pixels.
  std::vector<ScaledPiece> pieces;
  size_t k = 0;
  for (const PlacedImage& placed : layout.images) {
    while (items[k].slot != placed.slot) ++k;
    pieces.push_back({&*pictures[k], placed.image});
    if (!captions[k] || placed.caption.width <= 0) continue;
    // Rendered at full size, and resized like the pictures.
    captions[k] = ResizedWithBorder(std::move(*captions[k]), slots.background, false,
                                    ScaledLength(placed.caption.width, scale),
                                    ScaledLength(placed.caption.height, scale));
    if (!captions[k]) return std::nullopt;
    pieces.push_back({&*captions[k], placed.caption});
  }
  for (const ScaledPiece& piece : pieces) {
    DrawBorder(*canvas, *piece.image, ScaledOffset(piece.where.x, scale),
               ScaledOffset(piece.where.y, scale));
  }
  for (const ScaledPiece& piece : pieces) {
    DrawInside(*canvas, *piece.image, ScaledOffset(piece.where.x, scale),
               ScaledOffset(piece.where.y, scale));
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
