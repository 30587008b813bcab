// Reader of JPEG files, through libjpeg.
#ifndef QUILLON_IMAGEFILES_JPEG_READER_H_
#define QUILLON_IMAGEFILES_JPEG_READER_H_

#include <cstdint>
#include <span>

#include "imagefiles/read_result.h"

namespace quillon {

// Runs the acceptance test on `data` and, when it passes, decodes it.
// Never reads outside `data`.
ReadResult ReadJpeg(std::span<const uint8_t> data);
// The same acceptance test, giving the size and depth of the decode.
ProbeResult ProbeJpeg(std::span<const uint8_t> data);

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_JPEG_READER_H_
