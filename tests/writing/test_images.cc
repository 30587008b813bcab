#include "tests/writing/test_images.h"

#include <cstring>

namespace quillon::testing {

Image SolidImage(int width, int height, Bgra pixel, int depth) {
  Image image = *Image::Create(width, height, depth);
  const int bpp = image.bytes_per_pixel();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) std::memcpy(image.Row(y) + x * bpp, pixel.data(), bpp);
  }
  return image;
}

Image PatternImage(int width, int height, int depth) {
  Image image = *Image::Create(width, height, depth);
  const int bpp = image.bytes_per_pixel();
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image.Row(y);
    for (int x = 0; x < width; ++x) {
      row[x * bpp + 0] = static_cast<uint8_t>(x * 7 + y * 3);
      row[x * bpp + 1] = static_cast<uint8_t>(x * 5 + y * 11 + 40);
      row[x * bpp + 2] = static_cast<uint8_t>(x * 13 + y * 2 + 90);
      if (bpp == 4) row[x * bpp + 3] = static_cast<uint8_t>(x * 3 + y * 17 + 1);
    }
  }
  return image;
}

Bgra PixelAt(const Image& image, int x, int y) {
  Bgra pixel = {0, 0, 0, 255};
  std::memcpy(pixel.data(), image.Row(y) + x * image.bytes_per_pixel(), image.bytes_per_pixel());
  return pixel;
}

std::string FirstDifference(const Image& a, const Image& b) {
  if (a.width() != b.width() || a.height() != b.height() || a.depth() != b.depth()) {
    return "sizes " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + "x" +
           std::to_string(a.depth()) + " and " + std::to_string(b.width()) + "x" +
           std::to_string(b.height()) + "x" + std::to_string(b.depth());
  }
  for (int y = 0; y < a.height(); ++y) {
    if (std::memcmp(a.Row(y), b.Row(y), a.stride()) == 0) continue;
    for (int x = 0; x < a.width(); ++x) {
      if (PixelAt(a, x, y) != PixelAt(b, x, y)) {
        return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
      }
    }
  }
  return "";
}

}  // namespace quillon::testing
