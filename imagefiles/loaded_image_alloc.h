// The one place where readers get the pixel buffer of a decoded file.
#ifndef QUILLON_IMAGEFILES_LOADED_IMAGE_ALLOC_H_
#define QUILLON_IMAGEFILES_LOADED_IMAGE_ALLOC_H_

#include <cstdint>
#include <optional>

#include "image/image.h"

namespace quillon {

// Whether a file of this size may load: sizes are held as signed 16-bit
// numbers by the rest of the program, so larger files are refused rather
// than wrapped. A file that is read row by row needs nothing more, however
// many bytes its pixels take.
inline bool IsLoadableSize(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxLoadedSide && height <= kMaxLoadedSide;
}

// Whether a file of this size may be decoded whole into one image buffer,
// at any depth: loadable, and its pixels under 2 GiB at four bytes each.
// Readers whose library decodes only whole ask before it allocates its own
// buffers for the full size.
inline bool FitsWholeDecode(int64_t width, int64_t height) {
  return IsLoadableSize(width, height) && width * height <= kMaxWholeDecodePixels;
}

// A buffer for a file decoded whole, or nothing when the size does not fit
// a whole decode or memory cannot be had. `zeroed` is for readers that may
// leave pixels unwritten (a damaged file must not show stale memory).
inline std::optional<LoadedImage> AllocateLoadedImage(int64_t width, int64_t height, int depth,
                                                      bool zeroed) {
  if (!FitsWholeDecode(width, height)) return std::nullopt;
  return zeroed ? Image::Create(width, height, depth)
                : Image::CreateUninitialized(width, height, depth);
}

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_LOADED_IMAGE_ALLOC_H_
