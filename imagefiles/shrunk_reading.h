// Loading an image file that is only to be shown small. Where the format's
// library can decode at a fraction of the size (JPEG's DCT scaling, JPEG
// 2000's resolution levels, libwebp's scaling while it decodes, a HEIF
// file's stored thumbnail), the picture comes out at the smallest such
// size still large enough, which spares most of the decoding of a photo
// meant for a thumbnail; any other file decodes whole.
#ifndef QUILLON_IMAGEFILES_SHRUNK_READING_H_
#define QUILLON_IMAGEFILES_SHRUNK_READING_H_

#include <cstdint>
#include <optional>
#include <string>

#include "image/image.h"
#include "imagefiles/read_result.h"

namespace quillon {

struct ShrunkImage {
  LoadedImage image;  // upright, its longer side at least the one asked for
                      // unless the whole picture is smaller
  ImageHeader full;   // the size and depth that LoadImageFile would give
};

// Accepts, refuses and fails exactly the files that LoadImageFile does,
// with the same reason.
std::optional<ShrunkImage> LoadShrunkImageFile(const std::string& path, int64_t min_longer_side,
                                               std::string* reason = nullptr);

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_SHRUNK_READING_H_
