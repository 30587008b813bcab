// What a strip is made of, and nothing else: the desktop program describes
// its page with one, quillon-strip its command line. The engine
// (page/strip_engine.h) and the layout (page/strip_layout.h) take it.
#ifndef QUILLON_PAGE_STRIP_PLAN_H_
#define QUILLON_PAGE_STRIP_PLAN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "image/fill.h"

namespace quillon {

// How the images follow each other on the strip.
enum class StripOrientation { kHorizontal, kVertical };

// One picture of the strip, in strip order.
struct StripPicture {
  // The number the caller knows it by (the desktop program's slot, the
  // command line's file number); placements carry it back.
  int64_t number = 0;
  std::string path;
  // Printed as the picture's caption when the strip is given a caption
  // renderer; empty: no caption.
  std::string legend;
};

struct StripPlan {
  int64_t margin = 10;
  StripOrientation orientation = StripOrientation::kHorizontal;
  Color background = 0xFFFFFF;
  // Off: a picture's colour is copied onto the strip whatever its alpha.
  // On: every picture is drawn over the background by its alpha.
  bool blend_by_alpha = false;
  std::vector<StripPicture> pictures;
};

}  // namespace quillon

#endif  // QUILLON_PAGE_STRIP_PLAN_H_
