// Writer of JPEG files.
#ifndef QUILLON_IMAGEFILES_JPEG_WRITER_H_
#define QUILLON_IMAGEFILES_JPEG_WRITER_H_

#include <cstdint>
#include <cstdio>
#include <functional>

#include "image/image.h"
#include "image/progress.h"
#include "image/row_source.h"

namespace quillon {

// Encodes the 32-bit `image` into the open `file`; false on any encoder
// error or short write. Closing the file is the caller's business.
bool WriteJpeg(const Image& image, std::FILE* file, const ProgressCallback& progress = {});

// The same encode for a picture of `width` x `height` that `rows` hands
// over band by band from the top, so that the whole of it need never be
// held. A null band fails the encode.
bool WriteJpegRows(const RowSource& rows, int width, int height, std::FILE* file,
                   const ProgressCallback& progress = {});

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_JPEG_WRITER_H_
