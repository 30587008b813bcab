#include "imagefiles/bmp_writer.h"

namespace quillon {

// Not written yet.
bool WriteBmp(const Image& image, std::FILE* file) { return false; }

}  // namespace quillon
