#include "page/scaled_strip.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "image/draw.h"
#include "image/resize.h"
#include "image/worker_pool.h"
#include "page/band_pump.h"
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

// Readings of the files before giving up on files that change size every
// time: the record, then the files' sizes, then once more.
constexpr int kMaxRounds = 3;

int64_t ScaledOffset(int64_t position, double scale) {
  return static_cast<int64_t>(std::floor(static_cast<double>(position) * scale + kScaleSlack));
}

// The longer side that the decode must keep for the picture's recorded size at
// `scale`; with no size recorded, the whole picture.
int64_t DecodeTarget(const PictureExtent& extent, double scale) {
  const int64_t longer = std::max(extent.width, extent.height);
  if (longer <= 0) return std::numeric_limits<int32_t>::max();
  return static_cast<int64_t>(
      std::ceil(static_cast<double>(longer) * scale * kDecodeQualityFactor - kScaleSlack));
}

// Pixels of background kept all round a piece while it is resized, and
// drawn with it: the resize's filter reaches about two pixels past an edge,
// where the full strip resized mixes the piece with the margin beside it.
constexpr int64_t kBorder = 2;

// One axis of a piece in the drawing. The strip resized whole maps strip
// position p to drawing position p x map, map being the drawing's side over
// the strip's; a piece's edges rarely fall on whole pixels there.
struct Span {
  int64_t first = 0;  // the first drawing pixel of the resized piece
  int64_t count = 0;  // its pixels, border included
  // Background before and after the picture, in the picture's own pixels,
  // that puts its edges where the map puts them (to the nearest picture
  // pixel: a quarter of a drawing pixel or less for a decode of twice the
  // size).
  int64_t pad_before = 0;
  int64_t pad_after = 0;
};

Span SpanOf(int64_t position, int64_t length, double map, int64_t picture_length) {
  const double start = static_cast<double>(position) * map;
  const double end = static_cast<double>(position + length) * map;
  Span span;
  span.first = static_cast<int64_t>(std::floor(start + kScaleSlack)) - kBorder;
  const int64_t last = static_cast<int64_t>(std::ceil(end - kScaleSlack)) + kBorder;
  span.count = last - span.first;
  const double per_pixel = static_cast<double>(picture_length) / std::max(end - start, 1e-9);
  span.pad_before = std::max<int64_t>(1, std::llround((start - span.first) * per_pixel));
  span.pad_after = std::max<int64_t>(1, std::llround((last - end) * per_pixel));
  return span;
}

// How the strip at full size maps onto the drawing, axis by axis.
struct Mapping {
  double across = 1;
  double down = 1;
};

// A picture or caption resized for its place in the drawing.
struct ScaledPiece {
  Image image;
  Span x;
  Span y;
};

// `picture` as the full strip shows it (colour copied over the background,
// or blended when it is an icon or blending is asked for), resized with a
// border of background for the place `where` of the strip at full size.
std::optional<ScaledPiece> PlacedPiece(Image picture, Color background, bool blend,
                                       const Rect& where, const Mapping& map) {
  if (blend) picture.set_blend_by_alpha(true);
  const Span x = SpanOf(where.x, where.width, map.across, picture.width());
  const Span y = SpanOf(where.y, where.height, map.down, picture.height());
  std::optional<Image> placed =
      CreateFilledImage(x.pad_before + picture.width() + x.pad_after,
                        y.pad_before + picture.height() + y.pad_after, background);
  if (!placed) return std::nullopt;
  DrawImage(*placed, picture, x.pad_before, y.pad_before);
  picture = Image(std::move(*placed));  // the decode goes before the resize
  std::optional<Image> resized = ResizedCopy(picture, x.count, y.count);
  if (!resized) return std::nullopt;
  return ScaledPiece{std::move(*resized), x, y};
}

// Columns [begin, end) of one row of the drawing.
struct Columns {
  int64_t begin = 0;
  int64_t end = 0;
};

bool Within(int64_t first, int64_t end, int64_t value) { return value >= first && value < end; }

// Takes `cut` out of `set`.
void CutOut(std::vector<Columns>& set, Columns cut) {
  if (cut.begin >= cut.end) return;
  std::vector<Columns> kept;
  for (const Columns& c : set) {
    if (cut.end <= c.begin || cut.begin >= c.end) {
      kept.push_back(c);
      continue;
    }
    if (c.begin < cut.begin) kept.push_back({c.begin, cut.begin});
    if (cut.end < c.end) kept.push_back({cut.end, c.end});
  }
  set = std::move(kept);
}

// The columns of drawing row `y` that piece `k` of `pieces` writes: those
// it covers that no later piece covers. Every pixel has one writer, which
// adds in what the other pieces bring to it, so the pump may draw the
// pieces on any thread in any order.
std::vector<Columns> OwnedColumns(const std::vector<ScaledPiece>& pieces, size_t k, int64_t y) {
  const ScaledPiece& own = pieces[k];
  if (!Within(own.y.first, own.y.first + own.y.count, y)) return {};
  std::vector<Columns> owned{{own.x.first, own.x.first + own.x.count}};
  for (size_t j = k + 1; j < pieces.size() && !owned.empty(); ++j) {
    const ScaledPiece& later = pieces[j];
    if (Within(later.y.first, later.y.first + later.y.count, y)) {
      CutOut(owned, {later.x.first, later.x.first + later.x.count});
    }
  }
  return owned;
}

// The part of a piece inside a drawing of `width` x `height`.
Rect Visible(const ScaledPiece& piece, int64_t width, int64_t height) {
  const int64_t left = std::max<int64_t>(0, piece.x.first);
  const int64_t top = std::max<int64_t>(0, piece.y.first);
  const int64_t right = std::min(width, piece.x.first + piece.x.count);
  const int64_t bottom = std::min(height, piece.y.first + piece.y.count);
  return {left, top, std::max<int64_t>(0, right - left), std::max<int64_t>(0, bottom - top)};
}

// Adds to `to` what `piece` brings to the drawing's columns [begin, end) of
// row `y` beyond the background: the resize is linear, so where pieces
// resized with their borders overlap (margins of under two pixels, a
// caption against its picture), the strip resized whole is the background
// plus each piece's difference from it.
void AddDifference(uint8_t* to, const ScaledPiece& piece, int64_t y, int64_t begin, int64_t end,
                   const std::array<uint8_t, 4>& background) {
  begin = std::max(begin, piece.x.first);
  end = std::min(end, piece.x.first + piece.x.count);
  if (begin >= end || !Within(piece.y.first, piece.y.first + piece.y.count, y)) return;
  const uint8_t* from = piece.image.Row(static_cast<int>(y - piece.y.first));
  for (int64_t c = begin; c < end; ++c) {
    for (int i = 0; i < 3; ++i) {
      const int sum = to[c * 4 + i] + from[(c - piece.x.first) * 4 + i] - background[i];
      to[c * 4 + i] = static_cast<uint8_t>(std::clamp(sum, 0, 255));
    }
  }
}

// A piece resized for the drawing, as the pump's source of its visible
// rows: the strip at this scale is pumped as the full strip is, its pieces
// being these.
class ScaledPieceSource : public PictureSource {
 public:
  ScaledPieceSource(const std::vector<ScaledPiece>& pieces, size_t k, Rect visible,
                    std::array<uint8_t, 4> background)
      : pieces_(pieces), k_(k), visible_(visible), background_(background), next_(visible.y) {}

  int width() const override { return static_cast<int>(visible_.width); }
  int height() const override { return static_cast<int>(visible_.height); }

  bool DrawNextRows(Image& target, int64_t x, int row, int count) override {
    const ScaledPiece& own = pieces_[k_];
    for (int i = 0; i < count; ++i, ++next_) {
      const uint8_t* from = own.image.Row(static_cast<int>(next_ - own.y.first));
      // Column c of the drawing, as `to[c * 4]`.
      uint8_t* to = target.Row(row + i) + (x - visible_.x) * 4;
      for (const Columns& c : OwnedColumns(pieces_, k_, next_)) {
        const int64_t begin = std::max(c.begin, visible_.x);
        const int64_t end = std::min(c.end, visible_.x + visible_.width);
        if (begin >= end) continue;
        // Both are opaque 32-bit images: the piece was resized on the
        // background.
        std::memcpy(to + begin * 4, from + (begin - own.x.first) * 4,
                    static_cast<size_t>(end - begin) * 4);
        for (size_t j = 0; j < pieces_.size(); ++j) {
          if (j != k_) AddDifference(to, pieces_[j], next_, begin, end, background_);
        }
      }
    }
    return true;
  }

 private:
  const std::vector<ScaledPiece>& pieces_;
  const size_t k_;
  const Rect visible_;
  const std::array<uint8_t, 4> background_;  // blue, green, red, alpha
  int64_t next_;                             // the drawing row drawn next
};

// What reading a slot's file found: whether it loaded and its full size.
struct FoundSize {
  bool drawn = false;
  int64_t width = 0;
  int64_t height = 0;
  bool operator==(const FoundSize&) const = default;
};

FoundSize FoundIn(const PictureExtent& extent) {
  return {extent.drawn, extent.width, extent.height};
}

// Decodes the picture's file shrunk and, when it is as large as the layout
// expected, resizes it for its place.
FoundSize DecodePiece(const ShrunkLoader& load, const std::string& path,
                      const PictureExtent& extent, const Rect& where, const StripPlan& plan,
                      double scale, const Mapping& map, std::optional<ScaledPiece>& piece,
                      std::string& reason) {
  try {
    std::optional<ShrunkImage> shrunk = load(path, DecodeTarget(extent, scale), &reason);
    if (!shrunk || shrunk->full.width <= 0 || shrunk->full.height <= 0) return {};
    const FoundSize found{true, shrunk->full.width, shrunk->full.height};
    if (found != FoundIn(extent)) return found;
    piece = PlacedPiece(std::move(shrunk->image), plan.background, plan.blend_by_alpha, where, map);
    return piece ? found : FoundSize{};
  } catch (...) {
    // A decoder's std::bad_alloc, or anything else: the file fails.
    piece.reset();
    return {};
  }
}

// Renders every drawn picture's legend at the full strip's style and
// records its size in the picture's extent.
std::vector<std::optional<Image>> RenderCaptions(const CaptionRenderer& render,
                                                 const StripPlan& plan,
                                                 std::vector<PictureExtent>& extents) {
  std::vector<std::optional<Image>> captions(extents.size());
  if (!render) return captions;
  int64_t tallest = 0;
  for (const PictureExtent& extent : extents) {
    if (extent.drawn) tallest = std::max(tallest, extent.height);
  }
  const CaptionStyle style{CaptionFontPixels(tallest), CaptionInk(plan.background)};
  for (size_t k = 0; k < extents.size(); ++k) {
    PictureExtent& extent = extents[k];
    const std::string& legend = plan.pictures[k].legend;
    if (!extent.drawn || legend.empty()) continue;
    try {
      captions[k] = FitCaption(render(legend, extent.width, style), extent.width);
    } catch (...) {
      // A caption that cannot be rendered is left out; the image stays.
    }
    if (!captions[k]) continue;
    extent.caption_width = captions[k]->width();
    extent.caption_height = captions[k]->height();
  }
  return captions;
}

// The recorded extents, each drawn where the page knows a size for it.
std::vector<PictureExtent> ExpectedExtents(const StripSlots& slots) {
  std::vector<PictureExtent> extents = slots.recorded;
  for (PictureExtent& extent : extents) extent.drawn = extent.width > 0 && extent.height > 0;
  return extents;
}

// The index in the plan of each placement of `layout`.
std::vector<size_t> PictureIndices(const StripPlan& plan, const StripLayout& layout) {
  std::vector<size_t> indices;
  size_t k = 0;
  for (const PlacedImage& placed : layout.images) {
    while (plan.pictures[k].number != placed.number) ++k;
    indices.push_back(k);
  }
  return indices;
}

// Pumps the resized pieces into `canvas` a band at a time, as the full
// strip is drawn; the progress goes from `open_share` to 1. False when
// told to stop.
bool PumpPieces(const std::vector<ScaledPiece>& pieces, Image& canvas, Color background,
                Stopper& stopper, double open_share) {
  const std::array<uint8_t, 4> pixel{BlueOf(background), GreenOf(background), RedOf(background),
                                     255};
  std::vector<std::unique_ptr<PictureSource>> sources;
  StripPieces attempt;
  attempt.layout = StripLayout{canvas.width(), canvas.height(), background, {}};
  attempt.failed_midway = std::vector<std::atomic<bool>>(pieces.size());
  for (size_t k = 0; k < pieces.size(); ++k) {
    const Rect visible = Visible(pieces[k], canvas.width(), canvas.height());
    if (visible.width == 0 || visible.height == 0) continue;
    sources.push_back(std::make_unique<ScaledPieceSource>(pieces, k, visible, pixel));
    attempt.pieces.push_back({k, visible, sources.back().get(), 0});
  }
  DrawCanvas(attempt, canvas, stopper, open_share);
  return !stopper.stopped();
}

}  // namespace

StripSlots SlotsOfPage(const PageState& page) {
  return {StripPlanOf(page), RecordedExtents(page, [](int64_t) { return false; })};
}

ShrunkLoader ShrunkFromLoader(ImageLoader load) {
  return [load = std::move(load)](const std::string& path, int64_t,
                                  std::string*) -> std::optional<ShrunkImage> {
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
  Stopper stopper(request.progress);
  // Laid out first from the sizes the page recorded, so that each picture
  // can be resized for its place as soon as it is decoded; files whose
  // sizes differ from the record (changed since, or failing now) make a
  // second round, with the sizes they gave.
  const StripPlan& plan = slots.plan;
  std::vector<PictureExtent> extents = ExpectedExtents(slots);
  const size_t count = extents.size();
  std::vector<bool> failed(count, false);
  std::vector<std::string> reasons(count);
  for (int round = 0; round < kMaxRounds; ++round) {
    std::vector<std::optional<Image>> captions = RenderCaptions(request.caption, plan, extents);
    const StripLayout layout = LayOutStrip(plan, extents);
    const std::vector<size_t> indices = PictureIndices(plan, layout);
    // Only the drawing is held, at its scale: a strip too large to save
    // whole (over 65500 px a side) may still be looked at.
    const int64_t width = ScaledLength(layout.width, scale);
    const int64_t height = ScaledLength(layout.height, scale);
    if (!ImageByteCount(width, height, 32)) return std::nullopt;
    const Mapping map{static_cast<double>(width) / static_cast<double>(layout.width),
                      static_cast<double>(height) / static_cast<double>(layout.height)};
    std::vector<Rect> places(count);
    for (size_t n = 0; n < indices.size(); ++n) places[indices[n]] = layout.images[n].image;
    std::vector<std::optional<ScaledPiece>> pictures(count);
    std::vector<FoundSize> found(count);
    std::atomic<size_t> done = 0;
    // One file per worker at a time: the peak is a decode per worker plus
    // the small copies made so far.
    WorkerPool::Shared().ParallelFor(count, [&](size_t k) {
      if (stopper.stopped() || failed[k]) return;
      found[k] = DecodePiece(load, plan.pictures[k].path, extents[k], places[k], plan, scale, map,
                             pictures[k], reasons[k]);
      const double share = static_cast<double>(++done) / static_cast<double>(count + 1);
      stopper.Report((round + share) / kMaxRounds);
    });
    if (stopper.stopped()) return std::nullopt;
    bool as_laid_out = true;
    for (size_t k = 0; k < count; ++k) {
      if (!found[k].drawn) failed[k] = true;
      if (found[k] == FoundIn(extents[k])) continue;
      as_laid_out = false;
      extents[k] = PictureExtent{found[k].drawn, found[k].width, found[k].height, 0, 0};
    }
    if (!as_laid_out) continue;
    std::optional<Image> canvas = CreateFilledImage(width, height, plan.background);
    if (!canvas) return std::nullopt;
    // Each picture, then its caption, rendered at full size and resized
    // like the pictures.
    std::vector<ScaledPiece> pieces;
    for (size_t n = 0; n < indices.size(); ++n) {
      const PlacedImage& placed = layout.images[n];
      const size_t k = indices[n];
      pieces.push_back(std::move(*pictures[k]));
      if (!captions[k] || placed.caption.width <= 0) continue;
      std::optional<ScaledPiece> caption =
          PlacedPiece(std::move(*captions[k]), plan.background, false, placed.caption, map);
      if (!caption) return std::nullopt;
      pieces.push_back(std::move(*caption));
    }
    if (!PumpPieces(pieces, *canvas, plan.background, stopper, (round + 1.0) / kMaxRounds)) {
      return std::nullopt;
    }
    ScaledStrip strip{std::move(*canvas), layout, {}, {}};
    for (size_t k = 0; k < count; ++k) {
      if (!failed[k]) continue;
      strip.failed.push_back(plan.pictures[k].path);
      strip.reasons.push_back(reasons[k]);
    }
    return strip;
  }
  // Files that change size on every reading.
  return std::nullopt;
}

StripLayout RecordedStripLayout(const StripSlots& slots, const CaptionRenderer& caption) {
  std::vector<PictureExtent> extents = ExpectedExtents(slots);
  RenderCaptions(caption, slots.plan, extents);
  return LayOutStrip(slots.plan, extents);
}

}  // namespace quillon
