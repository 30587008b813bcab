#include "imagefiles/jpeg_reader.h"

namespace quillon {

// Not written yet: no data is taken for this format.
ReadResult ReadJpeg(std::span<const uint8_t> data) { return ReadResult::NotMine(); }

}  // namespace quillon
