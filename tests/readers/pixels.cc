/*
 * Turns stored pixel bytes into RGBA colours that tests can compare within a tolerance and print
 * when a check fails.
 */
#include "tests/readers/pixels.h"

#include <cstdlib>

namespace quillon::testing {

std::ostream& operator<<(std::ostream& out, const Rgba& c) {
  return out << "rgba(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

Rgba PixelAt(const Image& image, int x, int y) {
  const uint8_t* p = image.Row(y) + static_cast<size_t>(x) * image.bytes_per_pixel();
  // Bytes are stored blue first; below 32 bits of depth alpha reads as 255, opaque.
  return {p[2], p[1], p[0], image.depth() == 32 ? p[3] : 255};
}

bool Near(const Rgba& a, const Rgba& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

}  // namespace quillon::testing
