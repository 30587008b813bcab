// The JPEG XL reader and its probe alone, so that the fuzzer spends all its
// time on them.
#include <span>

#include "fuzz/fuzz_input.h"
#include "fuzz/touch_image.h"
#include "imagefiles/jxl_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quillon::ProbeJxl(std::span(data, size));
  quillon::ReadResult result = quillon::ReadJxl(std::span(data, size));
  if (result.image) quillon::fuzz::TouchImage(*result.image);
  return 0;
}
