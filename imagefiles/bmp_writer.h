// Writer of BMP files.
#ifndef QUILLON_IMAGEFILES_BMP_WRITER_H_
#define QUILLON_IMAGEFILES_BMP_WRITER_H_

#include <cstdio>

#include "image/image.h"
#include "image/progress.h"

namespace quillon {

// Encodes the 32-bit `image` into the open `file`; false on any encoder
// error or short write. Closing the file is the caller's business.
bool WriteBmp(const Image& image, std::FILE* file, const ProgressCallback& progress = {});

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_BMP_WRITER_H_
