// Turning a stored picture upright by its EXIF/TIFF orientation value.
#ifndef QUILLON_IMAGE_ORIENT_H_
#define QUILLON_IMAGE_ORIENT_H_

#include <optional>

#include "image/image.h"

namespace quillon {

// The upright picture for an image stored with `orientation` (1 to 8: 2
// mirrored, 3 turned half, 4 flipped, 5 transposed, 6 turned a quarter
// anticlockwise, 7 transverse, 8 turned a quarter clockwise). Values 1 to
// 4 work in place; 5 to 8 exchange width and height into a new buffer and
// give nothing when memory cannot be had. Other values leave the image as
// it is.
std::optional<Image> OrientImage(Image image, int orientation);

}  // namespace quillon

#endif  // QUILLON_IMAGE_ORIENT_H_
