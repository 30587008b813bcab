/*
 * Builds images whose samples follow from their coordinates, and compares images down to the first
 * pixel that is wrong. Pixels travel as four bytes, so 24-bit images pass through the same helpers
 * with an assumed alpha of 255. The blending check regenerates the alpha bands itself and works
 * out each expected pixel from them, so a change to the bands changes the picture and the
 * expectation together. Comparison functions return text, empty for a match, which a test can
 * print as it is.
 */
#include "tests/writing/test_images.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quillon::testing {

Image SolidImage(int width, int height, Bgra pixel, int depth) {
  Image image = *Image::Create(width, height, depth);
  const int bpp = image.bytes_per_pixel();
  for (int y = 0; y < height; ++y) {
    // Copies 4 or 3 bytes by depth; `pixel` holds four, so bpp must not exceed that.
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
      // The casts wrap at 256: at x = 37, y = 0 the sum 259 is stored as 3.
      row[x * bpp + 0] = static_cast<uint8_t>(x * 7 + y * 3);
      row[x * bpp + 1] = static_cast<uint8_t>(x * 5 + y * 11 + 40);
      row[x * bpp + 2] = static_cast<uint8_t>(x * 13 + y * 2 + 90);
      if (bpp == 4) row[x * bpp + 3] = static_cast<uint8_t>(x * 3 + y * 17 + 1);
    }
  }
  return image;
}

Bgra PixelAt(const Image& image, int x, int y) {
  // A 24-bit pixel overwrites three bytes and keeps this 255.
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
    // Equal rows are skipped whole; the pixel loop then finds the column.
    if (std::memcmp(a.Row(y), b.Row(y), a.stride()) == 0) continue;
    for (int x = 0; x < a.width(); ++x) {
      if (PixelAt(a, x, y) != PixelAt(b, x, y)) {
        return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
      }
    }
  }
  return "";
}

Image AlphaBands() {
  Image image = SolidImage(3 * kAlphaBandWidth, kAlphaBandWidth, kBandInk);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Columns 0 to 15 give band 0, 16 to 31 band 1, 32 to 47 band 2.
      const int band = x / kAlphaBandWidth;
      image.Row(y)[x * 4 + 3] = static_cast<uint8_t>(band == 0 ? 0 : band == 1 ? 128 : 255);
    }
  }
  return image;
}

Bgra BlendOver(Bgra pixel, Bgra background) {
  const unsigned a = pixel[3];
  Bgra out = {0, 0, 0, 255};
  for (int c = 0; c < 3; ++c) {
    // Rounds down: 40 at alpha 128 over 255 is (5120 + 32385) / 255 = 147.
    out[c] = static_cast<uint8_t>((pixel[c] * a + background[c] * (255 - a)) / 255);
  }
  return out;
}

int SampleDistance(Bgra a, Bgra b) {
  int most = 0;
  for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(a[c] - b[c]));
  return most;
}

std::string BlendedStripDifference(const Image& strip, int margin, Bgra background, int tolerance,
                                   bool centres_only) {
  const Image bands = AlphaBands();
  // The margin lies left, right and above, not below: a margin of 4 needs 56 x 20. This also keeps
  // `by` under the bands' height.
  if (strip.width() != bands.width() + 2 * margin || strip.height() != bands.height() + margin) {
    return "size " + std::to_string(strip.width()) + "x" + std::to_string(strip.height());
  }
  for (int y = 0; y < strip.height(); ++y) {
    for (int x = 0; x < strip.width(); ++x) {
      const int bx = x - margin;
      const int by = y - margin;
      const bool inside = bx >= 0 && bx < bands.width() && by >= 0;
      if (centres_only) {
        const int q = kAlphaBandWidth / 4;
        const int cx = bx % kAlphaBandWidth;
        // With q = 4, columns and rows 4 to 11 of a band remain. Testing `inside` first drops
        // negative bx, whose remainder is meaningless.
        if (!inside || cx < q || cx >= 3 * q || by < q || by >= 3 * q) continue;
      }
      const Bgra expected = inside ? BlendOver(PixelAt(bands, bx, by), background) : background;
      const Bgra got = PixelAt(strip, x, y);
      if (SampleDistance(got, expected) <= tolerance) continue;
      auto text = [](Bgra p) {
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
      };
      return "(" + std::to_string(x) + ", " + std::to_string(y) + ") got " + text(got) +
             " expected " + text(expected);
    }
  }
  return "";
}

}  // namespace quillon::testing
