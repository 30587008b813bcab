/*
 * Rearranges whole pixels to turn a stored picture upright. Orientations 2 to 4 swap pixels within
 * the image, which is taken by value and moved out as the result, so they need no second buffer.
 * For 5 to 8 the stored image is only read, and it stays alive beside the new one until the copy
 * is done.
 */
#include "image/orient.h"

#include <algorithm>
#include <cstring>

namespace quillon {
namespace {

void SwapPixels(uint8_t* a, uint8_t* b, int bytes) {
  for (int i = 0; i < bytes; ++i) std::swap(a[i], b[i]);
}

void MirrorRows(Image& image) {
  const int bytes = image.bytes_per_pixel();
  for (int y = 0; y < image.height(); ++y) {
    uint8_t* left = image.Row(y);
    uint8_t* right = left + static_cast<size_t>(image.width() - 1) * bytes;
    // The two ends close in until they meet: the middle pixel of an odd width stays put, and a
    // width of 1 swaps nothing.
    for (; left < right; left += bytes, right -= bytes) SwapPixels(left, right, bytes);
  }
}

void FlipRows(Image& image) {
  const size_t stride = image.stride();
  // Stopping before the rows meet keeps swap_ranges from getting the same row twice.
  for (int top = 0, bottom = image.height() - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(image.Row(top), image.Row(top) + stride, image.Row(bottom));
  }
}

// Orientations 5 to 8: upright pixel (x, y) comes from stored column `y`
// (counted from the right for 7 and 8) of stored row `x` (counted from the
// bottom for 6 and 7).
std::optional<Image> Transpose(const Image& stored, int orientation) {
  std::optional<Image> upright =
      Image::CreateUninitialized(stored.height(), stored.width(), stored.depth());
  if (!upright) return std::nullopt;
  upright->set_blend_by_alpha(stored.blend_by_alpha());
  const bool rows_from_bottom = orientation == 6 || orientation == 7;
  const bool columns_from_right = orientation == 7 || orientation == 8;
  const int bytes = stored.bytes_per_pixel();
  // In square tiles, so that the column reads of a large photo stay in cache.
  constexpr int kTile = 64;
  for (int y0 = 0; y0 < upright->height(); y0 += kTile) {
    const int y1 = std::min(upright->height(), y0 + kTile);
    for (int x0 = 0; x0 < upright->width(); x0 += kTile) {
      const int x1 = std::min(upright->width(), x0 + kTile);
      for (int y = y0; y < y1; ++y) {
        const int column = columns_from_right ? stored.width() - 1 - y : y;
        // Points at the chosen column in the top stored row; adding whole strides below then walks
        // down that column.
        const uint8_t* source = stored.Row(0) + static_cast<size_t>(column) * bytes;
        uint8_t* out = upright->Row(y) + static_cast<size_t>(x0) * bytes;
        for (int x = x0; x < x1; ++x, out += bytes) {
          // For a stored image 4 wide and 3 high with orientation 6, upright pixel (0, 0) comes
          // from row 3 - 1 - 0 = 2, column 0, the bottom left corner.
          const int row = rows_from_bottom ? stored.height() - 1 - x : x;
          std::memcpy(out, source + static_cast<size_t>(row) * stored.stride(), bytes);
        }
      }
    }
  }
  return upright;
}

}  // namespace

std::optional<Image> OrientImage(Image image, int orientation) {
  switch (orientation) {
    case 2:
      MirrorRows(image);
      return image;
    case 3:
      MirrorRows(image);
      FlipRows(image);
      return image;
    case 4:
      FlipRows(image);
      return image;
    case 5:
    case 6:
    case 7:
    case 8:
      return Transpose(image, orientation);
    default:
      return image;
  }
}

}  // namespace quillon
