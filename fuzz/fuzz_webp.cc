// The WebP reader and its probe alone, so that the fuzzer spends all its
// time on them.
#include <span>

#include "fuzz/fuzz_input.h"
#include "fuzz/touch_image.h"
#include "imagefiles/webp_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quillon::ProbeWebp(std::span(data, size));
  quillon::ReadResult result = quillon::ReadWebp(std::span(data, size));
  if (result.image) quillon::fuzz::TouchImage(*result.image);
  return 0;
}
