// The run-length encodings of BMP pixel data: 8 bits per pixel (compression
// 1) and 4 bits per pixel (compression 2).
#ifndef QUILLON_IMAGEFILES_BMP_RUN_LENGTH_H_
#define QUILLON_IMAGEFILES_BMP_RUN_LENGTH_H_

#include <cstdint>
#include <span>

#include "image/image.h"
#include "imagefiles/dib_pixels.h"

namespace quillon {

// Paints `image` (the layout's size, cleared) from the run-length `data`
// of a layout of 4 or 8 bits per pixel. Pixels that no run reaches stay
// black; runs beyond the image are dropped; decoding stops at the end of the
// data or at the end-of-image escape.
bool DecodeBmpRunLength(const DibLayout& layout, std::span<const uint8_t> data, Image& image);

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_BMP_RUN_LENGTH_H_
