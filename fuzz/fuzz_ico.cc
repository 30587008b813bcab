// The ico reader alone, so that the fuzzer spends all its time on it.
#include <span>

#include "fuzz/fuzz_input.h"
#include "fuzz/touch_image.h"
#include "imagefiles/ico_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quillon::ReadResult result = quillon::ReadIco(std::span(data, size));
  if (result.image) quillon::fuzz::TouchImage(*result.image);
  return 0;
}
