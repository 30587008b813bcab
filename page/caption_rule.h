// How big and in which colour legends are printed: the two choices that the
// desktop program and quillon-strip must make alike, so that both print the
// same captions on the same strip.
#ifndef QUILLON_PAGE_CAPTION_RULE_H_
#define QUILLON_PAGE_CAPTION_RULE_H_

#include <cstdint>

#include "image/fill.h"

namespace quillon {

// The smallest caption that stays readable on screen and in print.
inline constexpr int kMinCaptionFontPixels = 12;

// The caption's font size in pixels for a strip whose tallest image is
// `tallest_image_height` pixels high: a thirtieth of it, never below
// kMinCaptionFontPixels.
int CaptionFontPixels(int64_t tallest_image_height);

// Black (0x000000) or white (0xFFFFFF), whichever stands out more against
// `background`.
Color CaptionInk(Color background);

}  // namespace quillon

#endif  // QUILLON_PAGE_CAPTION_RULE_H_
