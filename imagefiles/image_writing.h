// Writing the composed strip to a file.
#ifndef QUILLON_IMAGEFILES_IMAGE_WRITING_H_
#define QUILLON_IMAGEFILES_IMAGE_WRITING_H_

#include <cstdio>
#include <functional>
#include <string>

#include "image/image.h"
#include "image/progress.h"
#include "imagefiles/image_format.h"

namespace quillon {

// Writes the 32-bit `image` to `path` (UTF-8) as `format`; non-zero on
// success, 0 on failure. The file is written beside the target under a
// temporary name and renamed over it only once complete, so a failed write
// leaves whatever stood at `path` untouched. A replaced file keeps its
// permission bits (and owner and group where we may set them); a symbolic
// link at `path` stays and the file it names is replaced; a file we may
// write in a folder we may not is written in place, without that guarantee.
// `progress` follows the encoder; when it asks to stop, the save fails like
// any other failed write.
int SaveImageFile(const Image& image, const std::string& path, ImageFormat format,
                  const ProgressCallback& progress = {});

// Writes the whole file into the open stream; false on any failure.
using FileEncoder = std::function<bool(std::FILE* file)>;

// The same save for a file that `encode` writes, say while the picture is
// still being made. Unless `may_write_in_place`, a folder that refuses new
// files fails the save instead, so that an encode that gives up midway can
// never damage the old file.
int SaveEncodedFile(const std::string& path, const FileEncoder& encode, bool may_write_in_place);

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_IMAGE_WRITING_H_
