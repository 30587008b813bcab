// Reader of HEIF files (HEIC and AVIF photos), through libheif.
#ifndef QUILLON_IMAGEFILES_HEIF_READER_H_
#define QUILLON_IMAGEFILES_HEIF_READER_H_

#include <cstdint>
#include <span>

#include "imagefiles/read_result.h"

namespace quillon {

// Whether `head` opens as the format does; data that does not is never
// accepted.
bool HasHeifSignature(std::span<const uint8_t> head);
// Runs the acceptance test on `data` and, when it passes, decodes it.
// Never reads outside `data`.
ReadResult ReadHeif(std::span<const uint8_t> data);
// The same acceptance test, giving the size and depth of the decode.
ProbeResult ProbeHeif(std::span<const uint8_t> data);
// ReadHeif for a picture that is only to be shown small: the smallest
// thumbnail stored in the file whose longer side is at least
// `min_longer_side` and whose shape is the picture's, else the whole
// picture. `full`, when the data is accepted, receives the size and depth
// that ReadHeif would give.
ReadResult ReadHeifAtLeast(std::span<const uint8_t> data, int64_t min_longer_side,
                           ImageHeader* full);

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_HEIF_READER_H_
