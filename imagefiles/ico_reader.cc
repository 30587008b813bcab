#include "imagefiles/ico_reader.h"

namespace quillon {

// Not written yet: no data is taken for this format.
ReadResult ReadIco(std::span<const uint8_t> data) { return ReadResult::NotMine(); }

}  // namespace quillon
