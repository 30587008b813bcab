#include "page/caption_rule.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace quillon {
namespace {

// A strip is looked at scaled to fit its images on the screen or the page,
// so a caption must keep its share of the picture rather than a fixed pixel
// size, or it shrinks to a speck under a large photograph. One thirtieth of
// the tallest image is one line of text for every thirty of picture: a
// 1080-pixel photograph gets 36-pixel text, which reads as a caption and
// still leaves the picture to dominate. Below 360 pixels the rule would go
// under 12 pixels, where text stops being legible on screen, so it stops
// there.
constexpr int64_t kImageHeightsPerFontPixel = 30;

// Captions are never taller than the largest image side we accept; keeps
// the size an int whatever height the caller passes.
constexpr int64_t kMaxCaptionFontPixels = 65500 / kImageHeightsPerFontPixel;

// The relative luminance of one sRGB channel: the channel on a linear light
// scale (0 to 1), undoing the display's gamma.
double LinearChannel(uint8_t value) {
  const double c = value / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// How bright a colour looks, 0 (black) to 1 (white): the eye weighs green
// most and blue least (the sRGB / ITU-R BT.709 weights).
double RelativeLuminance(Color color) {
  return 0.2126 * LinearChannel(RedOf(color)) + 0.7152 * LinearChannel(GreenOf(color)) +
         0.0722 * LinearChannel(BlueOf(color));
}

}  // namespace

int CaptionFontPixels(int64_t tallest_image_height) {
  const int64_t proportional = tallest_image_height / kImageHeightsPerFontPixel;
  return static_cast<int>(
      std::clamp<int64_t>(proportional, kMinCaptionFontPixels, kMaxCaptionFontPixels));
}

Color CaptionInk(Color background) {
  // The contrast ratio of two colours is (L1 + 0.05) / (L2 + 0.05) for the
  // lighter L1 and darker L2, the measure that readability guidelines (WCAG)
  // use; the 0.05 stands for the glare that keeps real black from being
  // infinitely dark. Black text on the background gives (L + 0.05) / 0.05,
  // white text 1.05 / (L + 0.05); whichever is larger wins. They meet at
  // L = 0.179, which is a mid grey of about 118: a plain luminance threshold
  // of 0.5 would put white text on backgrounds where black reads better.
  const double luminance = RelativeLuminance(background);
  const double with_black = (luminance + 0.05) / 0.05;
  const double with_white = 1.05 / (luminance + 0.05);
  return with_black >= with_white ? Color{0x000000} : Color{0xFFFFFF};
}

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
  caption->set_blend_by_alpha(true);
  return caption;
}

}  // namespace quillon
