// Drawing one image onto another.
#ifndef QUILLON_IMAGE_DRAW_H_
#define QUILLON_IMAGE_DRAW_H_

#include <cstdint>

#include "image/image.h"

namespace quillon {

// Puts `image` onto `canvas` with its top-left corner at (x, y); whatever
// falls outside the canvas is cut off, negative positions included.
// Colour is copied without blending and the canvas keeps its own alpha; an
// image with the icon mark is blended by its alpha instead:
// value = (image * a + canvas * (255 - a)) / 255, rounded down.
void DrawImage(Image& canvas, const Image& image, int64_t x, int64_t y);

// The same for `count` of the image's rows from `first_row` only, the first
// of them put at canvas row `y`: a picture drawn a band of rows at a time.
void DrawImageRows(Image& canvas, const Image& image, int64_t x, int64_t y, int first_row,
                   int count);

}  // namespace quillon

#endif  // QUILLON_IMAGE_DRAW_H_
