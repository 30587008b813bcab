// Pixel rows of a device-independent bitmap, the layout that BMP files and
// the entries of icon files share: rows padded to 4 bytes, colours through a
// table for 1 to 8 bits per pixel, bit fields for 16 and 32.
#ifndef QUILLON_IMAGEFILES_DIB_PIXELS_H_
#define QUILLON_IMAGEFILES_DIB_PIXELS_H_

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "image/image.h"

namespace quillon {

struct DibColor {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
};

// Masks of a bit-field pixel, in the order red, green, blue, alpha.
using DibMasks = std::array<uint32_t, 4>;

struct DibLayout {
  int width = 0;
  int height = 0;
  bool top_down = false;  // first stored row is the top one
  int bits_per_pixel = 0;
  std::vector<DibColor> palette;
  // For 16 and 32 bits per pixel; the 5-5-5 and 8-8-8 layouts when absent.
  bool has_masks = false;
  DibMasks masks{};
};

// Stored bytes of one row: the bits of `width` pixels padded to 4 bytes.
uint64_t DibRowBytes(int64_t width, int bits_per_pixel);

// The colour table of `count` entries of `entry_bytes` (3 or 4) bytes from
// `table` on; entries that the data does not hold are left out.
std::vector<DibColor> ReadDibPalette(std::span<const uint8_t> table, uint64_t count,
                                     int entry_bytes);

// Decodes uncompressed rows of 1, 2, 4, 8, 16, 24 or 32 bits per pixel from
// `pixels` into `image`, which has the layout's size and is cleared. Pixels
// that the data does not hold, and colour indexes beyond the table, stay
// black. A 32-bit image receives the alpha of 32-bit pixels (the fourth
// byte, or the alpha mask), else 255. False when the data ends before the
// last row does.
bool DecodeDibRows(const DibLayout& layout, std::span<const uint8_t> pixels, Image& image);

// Writes one colour into a 24- or 32-bit pixel.
inline void PutDibColor(uint8_t* out, int bytes_per_pixel, DibColor color, uint8_t alpha) {
  out[0] = color.blue;
  out[1] = color.green;
  out[2] = color.red;
  if (bytes_per_pixel == 4) out[3] = alpha;
}

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_DIB_PIXELS_H_
