#include "page/strip_layout.h"

#include <algorithm>

namespace quillon {
namespace {

// A caption never reaches past its image's columns: the renderer was asked
// for no more, and a wider one is cut rather than trusted.
Rect CaptionUnder(const Rect& image, const LayoutItem& item, int64_t y) {
  if (item.caption_width <= 0 || item.caption_height <= 0) return {};
  const int64_t width = std::min(item.caption_width, image.width);
  return {image.x + (image.width - width) / 2, y, width, item.caption_height};
}

StripLayout LayOutHorizontal(int64_t margin, const std::vector<LayoutItem>& items,
                             StripLayout layout) {
  int64_t x = margin;
  int64_t tallest = 0;
  int64_t tallest_caption = 0;
  for (const LayoutItem& item : items) {
    if (!item.drawn) continue;
    layout.images.push_back(
        {item.slot, item.path, item.legend, Rect{x, margin, item.width, item.height}, Rect{}});
    x += item.width + margin;
    tallest = std::max(tallest, item.height);
    if (item.caption_width > 0) tallest_caption = std::max(tallest_caption, item.caption_height);
  }
  layout.width = x;
  layout.height = margin + tallest;
  if (tallest_caption == 0) return layout;
  const int64_t caption_y = margin + tallest + margin;
  size_t k = 0;
  for (const LayoutItem& item : items) {
    if (!item.drawn) continue;
    PlacedImage& placed = layout.images[k++];
    placed.caption = CaptionUnder(placed.image, item, caption_y);
  }
  layout.height += tallest_caption + margin;
  return layout;
}

StripLayout LayOutVertical(int64_t margin, const std::vector<LayoutItem>& items,
                           StripLayout layout) {
  int64_t y = margin;
  int64_t widest = 0;
  for (const LayoutItem& item : items) {
    if (!item.drawn) continue;
    const Rect image{margin, y, item.width, item.height};
    y += item.height + margin;
    const Rect caption = CaptionUnder(image, item, y);
    if (caption.height > 0) y += caption.height + margin;
    layout.images.push_back({item.slot, item.path, item.legend, image, caption});
    widest = std::max(widest, item.width);
  }
  layout.width = margin + widest;
  layout.height = y;
  return layout;
}

}  // namespace

StripLayout LayOutStrip(int64_t margin, StripOrientation orientation, Color background,
                        const std::vector<LayoutItem>& items) {
  StripLayout layout;
  layout.background = background;
  if (orientation == StripOrientation::kVertical) {
    return LayOutVertical(margin, items, std::move(layout));
  }
  return LayOutHorizontal(margin, items, std::move(layout));
}

std::vector<LayoutItem> RecordedItems(const PageState& page,
                                      const std::function<bool(int64_t slot)>& drawn) {
  std::vector<LayoutItem> items;
  for (int64_t n = 1; page.IsSlotNumber(n); ++n) {
    const SlotRecord& slot = page.Slot(n);
    if (slot.path.empty()) continue;
    items.push_back({n, slot.path, drawn(n), slot.width, slot.height, slot.legend, 0, 0});
  }
  return items;
}

}  // namespace quillon
