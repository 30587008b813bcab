/*
 * Draws an image, or a run of its rows, onto a canvas at a position that may lie partly or wholly
 * outside it. The rectangle is clipped once, and each visible row then goes to a copying or a
 * blending loop, neither of which checks bounds.
 */
#include "image/draw.h"

#include <algorithm>

namespace quillon {
namespace {

void CopyRow(uint8_t* dst, int dst_bpp, const uint8_t* src, int src_bpp, int count) {
  for (int i = 0; i < count; ++i) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    dst += dst_bpp;
    src += src_bpp;
  }
}

void BlendRow(uint8_t* dst, int dst_bpp, const uint8_t* src, int count) {
  for (int i = 0; i < count; ++i) {
    const unsigned a = src[3];
    // Rounds down: 200 at alpha 128 over 100 gives 38300 / 255 = 150. A fourth canvas byte keeps
    // its value.
    for (int c = 0; c < 3; ++c) dst[c] = (src[c] * a + dst[c] * (255 - a)) / 255;
    dst += dst_bpp;
    src += 4;
  }
}

}  // namespace

void DrawImage(Image& canvas, const Image& image, int64_t x, int64_t y) {
  DrawImageRows(canvas, image, x, y, 0, image.height());
}

void DrawImageRows(Image& canvas, const Image& image, int64_t x, int64_t y, int first_row,
                   int count) {
  first_row = std::clamp(first_row, 0, image.height());
  count = std::clamp(count, 0, image.height() - first_row);
  // Placed so that the image's row `first_row` lands on canvas row y.
  y -= first_row;
  const int64_t left = std::max<int64_t>(x, 0);
  const int64_t top = std::max<int64_t>(y + first_row, 0);
  const int64_t right = std::min<int64_t>(x + image.width(), canvas.width());
  const int64_t bottom = std::min<int64_t>(y + first_row + count, canvas.height());
  if (left >= right || top >= bottom) return;

  const int columns = static_cast<int>(right - left);
  const int src_bpp = image.bytes_per_pixel();
  const int dst_bpp = canvas.bytes_per_pixel();
  const bool blend = image.blend_by_alpha() && image.depth() == 32;
  for (int64_t row = top; row < bottom; ++row) {
    // With y 5 and first_row 10, y has become -5, so canvas row 5 reads image row 10. An x of -3
    // skips three source pixels.
    const uint8_t* src = image.Row(static_cast<int>(row - y)) + (left - x) * src_bpp;
    uint8_t* dst = canvas.Row(static_cast<int>(row)) + left * dst_bpp;
    if (blend) {
      BlendRow(dst, dst_bpp, src, columns);
    } else {
      CopyRow(dst, dst_bpp, src, src_bpp, columns);
    }
  }
}

}  // namespace quillon
