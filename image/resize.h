// Resizing an image in place with smoothing.
#ifndef QUILLON_IMAGE_RESIZE_H_
#define QUILLON_IMAGE_RESIZE_H_

#include "image/image.h"

namespace quillon {

// Resamples `image` to width x height, one axis after the other:
// 32-bit images with the Mitchell-Netravali cubic (B = C = 1/3), each channel
// on its own (colour is not multiplied by alpha), the filter widened by the
// reduction factor when shrinking; 24-bit images by area averaging, each
// target pixel the mean of the source area that it covers. Weights are
// normalised, results rounded half up and clamped to 0..255. An axis whose
// size does not change is left as it is. Returns false and leaves the image
// untouched when the size is refused or memory cannot be had.
bool ResizeImage(Image& image, int64_t width, int64_t height);

}  // namespace quillon

#endif  // QUILLON_IMAGE_RESIZE_H_
