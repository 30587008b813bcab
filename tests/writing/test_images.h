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

// A picture to blend: three bands kAlphaBandWidth columns wide of one
// colour at alpha 0, 128 and 255, as high as a band is wide.
inline constexpr int kAlphaBandWidth = 16;
inline constexpr Bgra kBandInk = {40, 200, 90, 0};
Image AlphaBands();
// `pixel` drawn over `background` by its alpha, as an icon is drawn.
Bgra BlendOver(Bgra pixel, Bgra background);
// The largest difference between one sample of `a` and the same of `b`.
int SampleDistance(Bgra a, Bgra b);
// Where `strip` differs from `expected` by more than `tolerance` in a
// sample, as "(x, y) got .. expected ..", or empty. With `centres_only`,
// only the middle half of each band's columns and rows is compared (a
// JPEG's loss spreads across a colour edge).
std::string BlendedStripDifference(const Image& strip, int margin, Bgra background, int tolerance,
                                   bool centres_only);

}  // namespace quillon::testing

#endif  // QUILLON_TESTS_WRITING_TEST_IMAGES_H_
