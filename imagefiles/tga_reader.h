// Reader of TGA files (true-colour, uncompressed and run-length).
#ifndef QUILLON_IMAGEFILES_TGA_READER_H_
#define QUILLON_IMAGEFILES_TGA_READER_H_

#include <cstdint>
#include <span>

#include "imagefiles/read_result.h"

namespace quillon {

// Runs the acceptance test on `data` and, when it passes, decodes it.
// Never reads outside `data`.
ReadResult ReadTga(std::span<const uint8_t> data);
// The same acceptance test, giving the size and depth of the decode.
ProbeResult ProbeTga(std::span<const uint8_t> data);

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_TGA_READER_H_
