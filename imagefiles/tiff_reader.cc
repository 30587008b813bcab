#include "imagefiles/tiff_reader.h"

namespace quillon {

// Not written yet: no data is taken for this format.
ReadResult ReadTiff(std::span<const uint8_t> data) { return ReadResult::NotMine(); }

void PrepareTiffReader() {}

}  // namespace quillon
