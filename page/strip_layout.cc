/*
 * Turns picture sizes into rectangles by arithmetic alone. LayOutStrip sets the background and
 * hands over to the horizontal or the vertical walk. Both pair pictures with extents by index,
 * stop at the shorter list and skip what is not drawn. RecordedExtents builds such a list from a
 * page, leaving out slots without a path, so its indexes count filled slots, not slot numbers.
 */
#include "page/strip_layout.h"

#include <algorithm>

namespace quillon {
namespace {

// A caption never reaches past its image's columns: the renderer was asked
// for no more, and a wider one is cut rather than trusted.
Rect CaptionUnder(const Rect& image, const PictureExtent& extent, int64_t y) {
  if (extent.caption_width <= 0 || extent.caption_height <= 0) return {};
  const int64_t width = std::min(extent.caption_width, image.width);
  // An odd spare pixel falls to the right: a caption 50 wide under an image 101 wide at x 10
  // starts at 10 + 51 / 2 = 35.
  return {image.x + (image.width - width) / 2, y, width, extent.caption_height};
}

PlacedImage Placed(const StripPicture& picture, const Rect& image, const Rect& caption) {
  return {picture.number, picture.path, picture.legend, image, caption};
}

StripLayout LayOutHorizontal(const StripPlan& plan, const std::vector<PictureExtent>& extents,
                             StripLayout layout) {
  const int64_t margin = plan.margin;
  int64_t x = margin;
  int64_t tallest = 0;
  int64_t tallest_caption = 0;
  for (size_t k = 0; k < extents.size() && k < plan.pictures.size(); ++k) {
    const PictureExtent& extent = extents[k];
    if (!extent.drawn) continue;
    layout.images.push_back(
        Placed(plan.pictures[k], Rect{x, margin, extent.width, extent.height}, Rect{}));
    x += extent.width + margin;
    tallest = std::max(tallest, extent.height);
    // Same test as CaptionUnder, so a caption without width adds no band.
    if (extent.caption_width > 0) {
      tallest_caption = std::max(tallest_caption, extent.caption_height);
    }
  }
  // x already holds the closing margin: with margin 10, widths 100 and 50 take it from 10 to 120
  // to 180.
  layout.width = x;
  layout.height = margin + tallest;
  if (tallest_caption == 0) return layout;
  const int64_t caption_y = margin + tallest + margin;
  // Captions need a second pass, since their line hangs on the tallest image. `placed` counts
  // drawn pictures only, so both loops must skip alike.
  size_t placed = 0;
  for (size_t k = 0; k < extents.size() && k < plan.pictures.size(); ++k) {
    if (!extents[k].drawn) continue;
    PlacedImage& image = layout.images[placed++];
    image.caption = CaptionUnder(image.image, extents[k], caption_y);
  }
  layout.height += tallest_caption + margin;
  return layout;
}

StripLayout LayOutVertical(const StripPlan& plan, const std::vector<PictureExtent>& extents,
                           StripLayout layout) {
  const int64_t margin = plan.margin;
  int64_t y = margin;
  int64_t widest = 0;
  for (size_t k = 0; k < extents.size() && k < plan.pictures.size(); ++k) {
    const PictureExtent& extent = extents[k];
    if (!extent.drawn) continue;
    const Rect image{margin, y, extent.width, extent.height};
    y += extent.height + margin;
    const Rect caption = CaptionUnder(image, extent, y);
    // With margin 10, an image 100 high puts its caption at 120; a caption 20 high moves y to 150.
    if (caption.height > 0) y += caption.height + margin;
    layout.images.push_back(Placed(plan.pictures[k], image, caption));
    widest = std::max(widest, extent.width);
  }
  layout.width = margin + widest;
  layout.height = y;
  return layout;
}

}  // namespace

StripLayout LayOutStrip(const StripPlan& plan, const std::vector<PictureExtent>& extents) {
  StripLayout layout;
  layout.background = plan.background;
  if (plan.orientation == StripOrientation::kVertical) {
    return LayOutVertical(plan, extents, std::move(layout));
  }
  return LayOutHorizontal(plan, extents, std::move(layout));
}

std::vector<PictureExtent> RecordedExtents(const PageState& page,
                                           const std::function<bool(int64_t slot)>& drawn) {
  std::vector<PictureExtent> extents;
  for (int64_t n = 1; page.IsSlotNumber(n); ++n) {
    const SlotRecord& slot = page.Slot(n);
    if (slot.path.empty()) continue;
    // No caption size is recorded here, so a layout from these extents has none.
    extents.push_back({drawn(n), slot.width, slot.height, 0, 0});
  }
  return extents;
}

}  // namespace quillon
