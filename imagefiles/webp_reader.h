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
// ReadWebp for a picture that is only to be shown small: a still picture is
// scaled by libwebp while it decodes, to a longer side of `min_longer_side`
// (never enlarged), then turned upright as ReadWebp turns it; an animation
// gives its whole first frame. `full`, when the data is accepted, receives
// the size and depth that ReadWebp would give.
ReadResult ReadWebpAtLeast(std::span<const uint8_t> data, int64_t min_longer_side,
                           ImageHeader* full);

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_WEBP_READER_H_
