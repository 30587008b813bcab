#include "imagefiles/tga_reader.h"

namespace quillon {

// Not written yet: no data is taken for this format.
ReadResult ReadTga(std::span<const uint8_t> data) { return ReadResult::NotMine(); }

}  // namespace quillon
