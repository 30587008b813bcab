#include "imagefiles/jpeg2000_reader.h"

namespace quillon {

// Not written yet: no data is taken for this format.
ReadResult ReadJpeg2000(std::span<const uint8_t> data) { return ReadResult::NotMine(); }

}  // namespace quillon
