// How big and in which colour legends are printed: the two choices that the
// desktop program and quillon-strip must make alike, so that both print the
// same captions on the same strip.
#ifndef QUILLON_PAGE_CAPTION_RULE_H_
#define QUILLON_PAGE_CAPTION_RULE_H_

#include <cstdint>
#include <optional>

#include "image/fill.h"
#include "image/image.h"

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

// A rendered caption as the strip prints it: blended by its alpha, and cut
// to `max_width` when wider than its image. Nothing when there is no
// 32-bit caption to print, or no memory to cut it.
std::optional<Image> FitCaption(std::optional<Image> caption, int64_t max_width);

}  // namespace quillon

#endif  // QUILLON_PAGE_CAPTION_RULE_H_
