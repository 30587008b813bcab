// Writer of JPEG files.
#ifndef QUILLON_IMAGEFILES_JPEG_WRITER_H_
#define QUILLON_IMAGEFILES_JPEG_WRITER_H_

#include <cstdint>
#include <cstdio>
#include <functional>

#include "image/image.h"
#include "image/progress.h"

namespace quillon {

// Encodes the 32-bit `image` into the open `file`; false on any encoder
// error or short write. Closing the file is the caller's business.
bool WriteJpeg(const Image& image, std::FILE* file, const ProgressCallback& progress = {});

// Gives rows top .. top + count - 1 of the picture as 32-bit pixels, one
// row after another with no padding, valid until the next call; nothing to
// stop the encode. It is asked for the rows from top to bottom, in bands.
using JpegRowSource = std::function<const uint8_t*(int top, int count)>;

// The same encode for a picture of `width` x `height` that `source` hands
// over band by band, so that the whole of it need never be held.
bool WriteJpegRows(int width, int height, const JpegRowSource& source, std::FILE* file,
                   const ProgressCallback& progress = {});

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_JPEG_WRITER_H_
