// Reader of WebP files, through libwebp and its demuxer.
#ifndef QUILLON_IMAGEFILES_WEBP_READER_H_
#define QUILLON_IMAGEFILES_WEBP_READER_H_

#include <cstdint>
#include <span>

#include "imagefiles/read_result.h"

namespace quillon {

// Whether `head` opens as the format does; data that does not is never
// accepted.
bool HasWebpSignature(std::span<const uint8_t> head);
// Runs the acceptance test on `data` and, when it passes, decodes it.
// Never reads outside `data`.
ReadResult ReadWebp(std::span<const uint8_t> data);
// The same acceptance test, giving the size and depth of the decode.
ProbeResult ProbeWebp(std::span<const uint8_t> data);

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_WEBP_READER_H_
