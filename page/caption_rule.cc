#include "page/caption_rule.h"

#include <algorithm>

namespace quillon {

int CaptionFontPixels(int64_t tallest_image_height) {
  return static_cast<int>(std::max<int64_t>(12, tallest_image_height / 30));
}

Color CaptionInk(Color background) {
  // Rec. 601 luma in integers.
  const int luminance =
      (299 * RedOf(background) + 587 * GreenOf(background) + 114 * BlueOf(background)) / 1000;
  return luminance >= 128 ? 0x000000 : 0xFFFFFF;
}

}  // namespace quillon
