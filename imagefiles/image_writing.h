// Writing the composed strip to a file in one of the output formats.
#ifndef QUILLON_IMAGEFILES_IMAGE_WRITING_H_
#define QUILLON_IMAGEFILES_IMAGE_WRITING_H_

#include <string>

#include "image/image.h"
#include "image/progress.h"
#include "imagefiles/image_format.h"

namespace quillon {

// Writes the 32-bit `image` to `path` (UTF-8) as `format` through
// SaveEncodedFile (fileio/durable_save.h), so a failed write leaves
// whatever stood at `path` untouched; non-zero on success, 0 on failure.
// `progress` follows the encoder; when it asks to stop, the save fails like
// any other failed write.
int SaveImageFile(const Image& image, const std::string& path, ImageFormat format,
                  const ProgressCallback& progress = {});
// The same, leaving in `*error` (when given) why a save failed, as
// SaveEncodedFile does; EINVAL for an image or format no writer takes.
int SaveImageFile(const Image& image, const std::string& path, ImageFormat format,
                  const ProgressCallback& progress, int* error);

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_IMAGE_WRITING_H_
