// Reader of JPEG 2000 files (JP2 and raw codestreams), through OpenJPEG.
#ifndef QUILLON_IMAGEFILES_JPEG2000_READER_H_
#define QUILLON_IMAGEFILES_JPEG2000_READER_H_

#include <cstdint>
#include <span>

#include "imagefiles/read_result.h"

namespace quillon {

// Runs the acceptance test on `data` and, when it passes, decodes it.
// Never reads outside `data`.
ReadResult ReadJpeg2000(std::span<const uint8_t> data);
// The same acceptance test, giving the size and depth of the decode.
ProbeResult ProbeJpeg2000(std::span<const uint8_t> data);
// ReadJpeg2000 for a picture that is only to be shown small: decoded at the
// smallest resolution level that the codestream holds whose longer side is
// still at least `min_longer_side`. `full`, when the data decodes, receives
// the size and depth of the whole picture, which ReadJpeg2000 would give.
ReadResult ReadJpeg2000AtLeast(std::span<const uint8_t> data, int64_t min_longer_side,
                               ImageHeader* full);

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_JPEG2000_READER_H_
