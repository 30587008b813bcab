// Creating an image filled with one opaque colour.
#ifndef QUILLON_IMAGE_FILL_H_
#define QUILLON_IMAGE_FILL_H_

#include <cstdint>
#include <optional>

#include "image/image.h"
#include "image/worker_pool.h"

namespace quillon {

// A colour as the program holds it: red in bits 0-7, green 8-15, blue 16-23.
using Color = uint32_t;

inline uint8_t RedOf(Color c) { return c & 0xFF; }
inline uint8_t GreenOf(Color c) { return (c >> 8) & 0xFF; }
inline uint8_t BlueOf(Color c) { return (c >> 16) & 0xFF; }
inline Color MakeColor(uint8_t red, uint8_t green, uint8_t blue) {
  return Color{red} | (Color{green} << 8) | (Color{blue} << 16);
}

// A new 32-bit image, every pixel `color` with alpha 255; nothing when the
// size is refused or memory cannot be had. A large image is filled on
// `pool`'s threads when one is given: the call must then not be one of that
// pool's tasks.
std::optional<Image> CreateFilledImage(int64_t width, int64_t height, Color color,
                                       WorkerPool* pool = nullptr);

}  // namespace quillon

#endif  // QUILLON_IMAGE_FILL_H_
