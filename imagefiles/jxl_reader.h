// Reader of JPEG XL files, through libjxl.
#ifndef QUILLON_IMAGEFILES_JXL_READER_H_
#define QUILLON_IMAGEFILES_JXL_READER_H_

#include <cstdint>
#include <span>

#include "imagefiles/read_result.h"

namespace quillon {

// Whether `head` opens as the format does; data that does not is never
// accepted.
bool HasJxlSignature(std::span<const uint8_t> head);
// Runs the acceptance test on `data` and, when it passes, decodes it.
// Never reads outside `data`.
ReadResult ReadJxl(std::span<const uint8_t> data);
// The same acceptance test, giving the size and depth of the decode.
ProbeResult ProbeJxl(std::span<const uint8_t> data);

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_JXL_READER_H_
