#include "image/fill.h"

#include <cstring>

namespace quillon {

std::optional<Image> CreateFilledImage(int64_t width, int64_t height, Color color) {
  std::optional<Image> image = Image::CreateUninitialized(width, height, 32);
  if (!image) return std::nullopt;
  const uint8_t pixel[4] = {BlueOf(color), GreenOf(color), RedOf(color), 255};
  // Fill the first row, then copy it down: rows are long and memcpy is fast.
  uint8_t* first = image->Row(0);
  for (int x = 0; x < image->width(); ++x) std::memcpy(first + 4 * x, pixel, 4);
  for (int y = 1; y < image->height(); ++y) std::memcpy(image->Row(y), first, image->stride());
  return image;
}

}  // namespace quillon
