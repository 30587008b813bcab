// Reader of HEIF files (HEIC and AVIF photos), through libheif.
#ifndef QUILLON_IMAGEFILES_HEIF_READER_H_
#define QUILLON_IMAGEFILES_HEIF_READER_H_

#include <cstdint>
#include <span>
#include <string>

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
// The step of reading a HEIF file that failed, for HeifFailureText.
enum class HeifStep { kStructure, kHevcDecode, kAv1Decode };

// What a failure of libheif's says to the user: its message without the
// line ends that some carry; "not enough memory" (which names the file
// further up) for an allocation that failed; and where libheif says no
// more than "Unspecified", the step and its likely causes ("the AV1 decoder
// failed: damaged data or not enough memory").
std::string HeifFailureText(int code, int subcode, const char* message, HeifStep step);

// ReadHeif for a picture that is only to be shown small: the smallest
// thumbnail stored in the file whose longer side is at least
// `min_longer_side` and whose shape is the picture's, else the whole
// picture. `full`, when the data is accepted, receives the size and depth
// that ReadHeif would give.
ReadResult ReadHeifAtLeast(std::span<const uint8_t> data, int64_t min_longer_side,
                           ImageHeader* full);

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_HEIF_READER_H_
