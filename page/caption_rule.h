// How legends look on a strip: their size and their ink.
#ifndef QUILLON_PAGE_CAPTION_RULE_H_
#define QUILLON_PAGE_CAPTION_RULE_H_

#include <cstdint>

#include "image/fill.h"

namespace quillon {

// The font's pixel size for a strip whose tallest image is this high: a
// thirtieth of it, so a caption stays readable under a large photo, and
// never under 12 pixels.
int CaptionFontPixels(int64_t tallest_image_height);

// Black on a light background, white on a dark one.
Color CaptionInk(Color background);

}  // namespace quillon

#endif  // QUILLON_PAGE_CAPTION_RULE_H_
