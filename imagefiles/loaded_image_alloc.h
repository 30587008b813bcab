// The one place where readers get the pixel buffer of a decoded file.
#ifndef QUILLON_IMAGEFILES_LOADED_IMAGE_ALLOC_H_
#define QUILLON_IMAGEFILES_LOADED_IMAGE_ALLOC_H_

#include <cstdint>
#include <optional>

#include "image/image.h"

namespace quillon {

// Whether a decoded file of this size may load: sizes are held as signed
// 16-bit numbers by the rest of the program, so larger files are refused
// rather than wrapped, and the pixels must fit in one image buffer. Readers
// ask before the library allocates its own buffers for the full size.
inline bool IsLoadableSize(int64_t width, int64_t height, int depth) {
  return width >= 1 && height >= 1 && width <= kMaxLoadedSide && height <= kMaxLoadedSide &&
         ImageByteCount(width, height, depth).has_value();
}

// A buffer for a decoded file, or nothing when the size is not loadable or
// memory cannot be had. `zeroed` is for readers that may leave pixels
// unwritten (a damaged file must not show stale memory).
inline std::optional<LoadedImage> AllocateLoadedImage(int64_t width, int64_t height, int depth,
                                                      bool zeroed) {
  if (!IsLoadableSize(width, height, depth)) return std::nullopt;
  return zeroed ? Image::Create(width, height, depth)
                : Image::CreateUninitialized(width, height, depth);
}

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_LOADED_IMAGE_ALLOC_H_
