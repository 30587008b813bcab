// Reader of TIFF files (first page), through libtiff.
#ifndef QUILLON_IMAGEFILES_TIFF_READER_H_
#define QUILLON_IMAGEFILES_TIFF_READER_H_

#include <cstdint>
#include <span>

#include "imagefiles/read_result.h"

namespace quillon {

// Runs the acceptance test on `data` and, when it passes, decodes it.
// Never reads outside `data`.
ReadResult ReadTiff(std::span<const uint8_t> data);
// The same acceptance test, giving the size and depth of the decode.
ProbeResult ProbeTiff(std::span<const uint8_t> data);

// Silences libtiff's warning and error handlers; called at registration.
void PrepareTiffReader();

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_TIFF_READER_H_
