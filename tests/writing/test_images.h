// Small images with known pixels for the composition, writer and command
// tests.
#ifndef QUILLON_TESTS_WRITING_TEST_IMAGES_H_
#define QUILLON_TESTS_WRITING_TEST_IMAGES_H_

#include <array>
#include <cstdint>
#include <string>

#include "image/image.h"

namespace quillon::testing {

using Bgra = std::array<uint8_t, 4>;

// Every pixel `pixel` (depth 32) or its first three samples (depth 24).
Image SolidImage(int width, int height, Bgra pixel, int depth = 32);
// Every sample differs from its neighbours, so misplaced rows or columns and
// swapped channels show; alpha runs over all values.
Image PatternImage(int width, int height, int depth = 32);

Bgra PixelAt(const Image& image, int x, int y);

// Index of the first pixel where the two images differ, as "(x, y)", or
// empty when their sizes, depths and samples are equal.
std::string FirstDifference(const Image& a, const Image& b);

}  // namespace quillon::testing

#endif  // QUILLON_TESTS_WRITING_TEST_IMAGES_H_
