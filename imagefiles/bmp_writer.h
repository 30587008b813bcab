// Writer of BMP files.
#ifndef QUILLON_IMAGEFILES_BMP_WRITER_H_
#define QUILLON_IMAGEFILES_BMP_WRITER_H_

#include <cstdint>
#include <cstdio>
#include <functional>

#include "image/image.h"
#include "image/progress.h"

namespace quillon {

// Encodes the 32-bit `image` into the open `file`; false on any encoder
// error or short write. Closing the file is the caller's business.
bool WriteBmp(const Image& image, std::FILE* file, const ProgressCallback& progress = {});

// Strip rows top .. top + count - 1 of a 32-bit picture, 4 * width bytes
// each with no gap, valid until the next call; null stops the write.
using BmpRowSource = std::function<const uint8_t*(int top, int count)>;

// The same file for a `width` x `height` picture that `source` hands over
// `band_rows` rows at a time from the top, so that the whole of it need
// never be held. `file` must be seekable.
bool WriteBmpRows(int width, int height, int band_rows, const BmpRowSource& source, std::FILE* file,
                  const ProgressCallback& progress = {});

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_BMP_WRITER_H_
