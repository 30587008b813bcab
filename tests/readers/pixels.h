// Reading pixels of decoded images in the tests, as red, green, blue, alpha.
#ifndef QUILLON_TESTS_READERS_PIXELS_H_
#define QUILLON_TESTS_READERS_PIXELS_H_

#include <cstdint>
#include <ostream>

#include "image/image.h"

namespace quillon::testing {

struct Rgba {
  int r = 0;
  int g = 0;
  int b = 0;
  int a = 255;

  bool operator==(const Rgba&) const = default;
};

// The colour a decoded image must have at one point.
struct PixelCheck {
  int x;
  int y;
  Rgba color;
};

std::ostream& operator<<(std::ostream& out, const Rgba& c);

// The pixel at (x, y); alpha is 255 for 24-bit images.
Rgba PixelAt(const Image& image, int x, int y);

// Whether every channel of `a` is within `tolerance` of `b`.
bool Near(const Rgba& a, const Rgba& b, int tolerance);

}  // namespace quillon::testing

#endif  // QUILLON_TESTS_READERS_PIXELS_H_
