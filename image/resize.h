// Resizing an image in place with smoothing.
#ifndef QUILLON_IMAGE_RESIZE_H_
#define QUILLON_IMAGE_RESIZE_H_

#include <optional>

#include "image/image.h"

namespace quillon {

// Resamples `image` to width x height, one axis after the other:
// 32-bit images with the Mitchell-Netravali cubic (B = C = 1/3), each channel
// on its own (colour is not multiplied by alpha), the filter widened by the
// reduction factor when shrinking, and applied to both axes even when one
// keeps its size (at scale 1 the cubic still softens); 24-bit images by area
// averaging, each target pixel the mean of the source area that it covers
// (the identity on an axis that keeps its size). Weights are normalised,
// results rounded exactly half up (only a true k + 1/2 goes to k + 1) and
// clamped to 0..255. Asking for the size the image already has changes
// nothing. Returns false and leaves the image untouched when the size is
// refused or memory cannot be had.
bool ResizeImage(Image& image, int64_t width, int64_t height);
// The same into a new image, leaving `image` as it is (also at its own
// size, where the cubic still softens); nothing when the size is refused or
// memory cannot be had.
std::optional<Image> ResizedCopy(const Image& image, int64_t width, int64_t height);

}  // namespace quillon

#endif  // QUILLON_IMAGE_RESIZE_H_
