// Where every image and caption of a strip goes, and how large the strip is.
// The one place that turns slot sizes into a layout: saving, the preview,
// quillon-strip and the board's unsaved-work check all ask it.
#ifndef QUILLON_PAGE_STRIP_LAYOUT_H_
#define QUILLON_PAGE_STRIP_LAYOUT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "image/fill.h"
#include "page/page_state.h"
#include "page/strip_plan.h"

namespace quillon {

// The room one picture of a strip takes, as composition finds it.
struct PictureExtent {
  bool drawn = false;  // false: the file fails now and takes no space
  int64_t width = 0;
  int64_t height = 0;
  int64_t caption_width = 0;  // 0 x 0: no caption printed
  int64_t caption_height = 0;
};

struct Rect {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 0;
  int64_t height = 0;

  bool operator==(const Rect&) const = default;
  // Whether `inner` lies wholly within this one.
  bool Contains(const Rect& inner) const {
    return inner.x >= x && inner.y >= y && inner.x + inner.width <= x + width &&
           inner.y + inner.height <= y + height;
  }
};

struct PlacedImage {
  int64_t number = 0;  // the picture's StripPicture::number
  std::string path;
  std::string legend;
  Rect image;
  Rect caption;  // empty when the slot prints none

  // Equal placements draw the same strip, whichever slots they come from.
  bool operator==(const PlacedImage& other) const {
    return path == other.path && legend == other.legend && image == other.image &&
           caption == other.caption;
  }
};

struct StripLayout {
  int64_t width = 0;
  int64_t height = 0;
  Color background = 0;
  std::vector<PlacedImage> images;  // the drawn slots, in slot order

  bool operator==(const StripLayout&) const = default;
};

// Lays the plan's drawn pictures out in order, its margin apart;
// `extents[k]` is the room of `plan.pictures[k]`.
// Horizontal: left to right on the top margin line; the strip is
// margin + sum(width + margin) wide and margin + tallest high, plus, when any
// caption is printed, one band below the images as tall as the tallest
// caption and a margin, each caption centred under its image.
// Vertical: top to bottom at the left margin; margin + widest wide and
// margin + sum(height + margin) high, each caption directly under its image
// taking its own height and a margin.
StripLayout LayOutStrip(const StripPlan& plan, const std::vector<PictureExtent>& extents);

// The room of each picture of StripPlanOf(page), with the sizes the page
// recorded when their files were loaded; `drawn(n)` tells whether slot n's
// file loaded.
std::vector<PictureExtent> RecordedExtents(const PageState& page,
                                           const std::function<bool(int64_t slot)>& drawn);

}  // namespace quillon

#endif  // QUILLON_PAGE_STRIP_LAYOUT_H_
