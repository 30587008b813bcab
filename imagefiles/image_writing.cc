#include "imagefiles/image_writing.h"

#include "imagefiles/codec_registry.h"

namespace quillon {

// Not written yet.
int SaveImageFile(const Image& image, const std::string& path, ImageFormat format) { return 0; }

}  // namespace quillon
