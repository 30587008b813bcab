// Checks that a decoded image is one that the rest of the program can take,
// and reads its first and last sample, so that a buffer smaller than the
// image claims shows up under the sanitizers.
#ifndef QUILLON_FUZZ_TOUCH_IMAGE_H_
#define QUILLON_FUZZ_TOUCH_IMAGE_H_

#include <cstdlib>

#include "image/image.h"

namespace quillon::fuzz {

inline void TouchImage(const Image& image) {
  if (image.width() < 1 || image.height() < 1 || image.width() > kMaxLoadedSide ||
      image.height() > kMaxLoadedSide || (image.depth() != 24 && image.depth() != 32)) {
    std::abort();
  }
  volatile uint8_t sink = image.data()[0] + image.data()[image.byte_count() - 1];
  (void)sink;
}

}  // namespace quillon::fuzz

#endif  // QUILLON_FUZZ_TOUCH_IMAGE_H_
