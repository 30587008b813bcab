// Writer of JPEG files.
#ifndef QUILLON_IMAGEFILES_JPEG_WRITER_H_
#define QUILLON_IMAGEFILES_JPEG_WRITER_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>

#include "image/image.h"
#include "image/progress.h"
#include "image/row_source.h"
#include "imagefiles/ycc_rows.h"

namespace quillon {

// Encodes the 32-bit `image` into the open `file`; false on any encoder
// error or short write. Closing the file is the caller's business.
bool WriteJpeg(const Image& image, std::FILE* file, const ProgressCallback& progress = {});

// The same encode for a picture of `width` x `height` that `rows` hands
// over band by band from the top, so that the whole of it need never be
// held. A null band fails the encode.
bool WriteJpegRows(const RowSource& rows, int width, int height, std::FILE* file,
                   const ProgressCallback& progress = {});

// The same encode from the stored planes of a JPEG (imagefiles/
// ycc_rows.h), which `bands` hands over a band of kYccBandRows luma rows at
// a time from the top, in buffers YccLumaStride(width) bytes a row (half for
// chroma) and a whole band tall. The encoder reads whole blocks: the writer
// itself fills the buffers past the right edge and below the last row, by
// repeating the last column and row as its own conversion from pixels
// would, so the source need only fill the picture's own samples. The file
// is what RGB input of the same samples would give, with the encoder's
// colour conversion and downsampling left out.
bool WriteJpegYccRows(const YccRowSource& bands, int width, int height, std::FILE* file,
                      const ProgressCallback& progress = {});

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_JPEG_WRITER_H_
