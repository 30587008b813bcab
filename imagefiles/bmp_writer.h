// Writer of BMP files.
#ifndef QUILLON_IMAGEFILES_BMP_WRITER_H_
#define QUILLON_IMAGEFILES_BMP_WRITER_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "image/image.h"
#include "image/progress.h"
#include "image/row_source.h"

namespace quillon {

// The most pixel bytes a BMP file holds: its file size is a 32-bit field.
inline constexpr uint64_t kMaxBmpPixelBytes = 0xFFFFFFFFu - 54;

// Why a `width` x `height` strip cannot be a BMP file, or empty when it can:
// "W x H is more than the 4 GiB that a BMP file holds: use PNG or JPEG".
std::string BmpSizeProblem(int64_t width, int64_t height);

// Encodes the `width` x `height` picture that `rows` hands over band by
// band from the top into the open, seekable `file`, so that the whole of it
// need never be held; false on any encoder error, short write, or when
// `progress` asks to stop. Closing the file is the caller's business.
bool WriteBmpRows(const RowSource& rows, int width, int height, std::FILE* file,
                  const ProgressCallback& progress = {});

// The same for a whole 32-bit image.
bool WriteBmp(const Image& image, std::FILE* file, const ProgressCallback& progress = {});

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_BMP_WRITER_H_
