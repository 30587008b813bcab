#include "imagefiles/jpeg_writer.h"

namespace quillon {

// Not written yet.
bool WriteJpeg(const Image& image, std::FILE* file) { return false; }

}  // namespace quillon
