// Every reader in its trial order, as a dropped file meets them.
#include <span>

#include "fuzz/fuzz_input.h"
#include "fuzz/touch_image.h"
#include "imagefiles/codec_registry.h"
#include "imagefiles/image_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (quillon::RegisterImageCodecs(), true);
  (void)registered;
  std::optional<quillon::LoadedImage> image =
      quillon::DecodeImageData(std::span(data, size), nullptr);
  if (image) quillon::fuzz::TouchImage(*image);
  return 0;
}
