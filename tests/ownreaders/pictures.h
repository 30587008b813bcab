// The pictures that tests/make-own-fixtures.sh stores in every fixture of
// tests/fixtures/own, computed again here to check the decoded pixels.
#ifndef QUILLON_TESTS_OWNREADERS_PICTURES_H_
#define QUILLON_TESTS_OWNREADERS_PICTURES_H_

#include <cstdint>

namespace quillon::testing {

struct Rgba {
  int red = 0;
  int green = 0;
  int blue = 0;
  int alpha = 255;
  bool operator==(const Rgba&) const = default;
};

inline Rgba ColourPicture(int x, int y) {
  return {8 * ((2 * x + 1) % 19), 8 * ((3 * y + 2) % 19), 8 * ((3 * x + 5 * y) % 18)};
}

inline int AlphaPicture(int x, int y) { return 255 - 16 * ((x + 2 * y) % 16); }

inline Rgba ColourAndAlphaPicture(int x, int y) {
  Rgba pixel = ColourPicture(x, y);
  pixel.alpha = AlphaPicture(x, y);
  return pixel;
}

inline Rgba SixteenPicture(int x, int y) {
  int i = (x + 3 * y) % 16;
  return {16 * i, 255 - 16 * i, (i % 4) * 80};
}

inline Rgba TwoColourPicture(int x, int y) {
  return (x * x + y) % 3 == 0 ? Rgba{200, 40, 80} : Rgba{16, 32, 64};
}

}  // namespace quillon::testing

#endif  // QUILLON_TESTS_OWNREADERS_PICTURES_H_
