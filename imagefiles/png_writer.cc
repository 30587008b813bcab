#include "imagefiles/png_writer.h"

namespace quillon {

// Not written yet.
bool WritePng(const Image& image, std::FILE* file) { return false; }

}  // namespace quillon
