// The entry point that every fuzz target defines; libFuzzer calls it, and so
// does the replay program that runs the saved inputs as a test.
#ifndef QUILLON_FUZZ_FUZZ_INPUT_H_
#define QUILLON_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#endif  // QUILLON_FUZZ_FUZZ_INPUT_H_
