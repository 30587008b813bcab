// A JPEG's samples as it stores them: luma at full size, each chroma at
// half the width and half the height, in bands of one block row of the
// encoder (16 luma rows, 8 chroma rows). Handing these from a JPEG file
// straight to the JPEG encoder skips the upsampling and both colour
// conversions that a trip through blue-green-red pixels costs: a quarter of
// the work of turning JPEG photos into a JPEG strip, and no rounding added.
#ifndef QUILLON_IMAGEFILES_YCC_ROWS_H_
#define QUILLON_IMAGEFILES_YCC_ROWS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace quillon {

inline constexpr int kYccBandRows = 16;  // luma rows a band; chroma has half

// One band: kYccBandRows luma rows and kYccBandRows / 2 rows of each chroma.
struct YccRows {
  uint8_t* y;
  size_t y_stride;
  uint8_t* cb;
  uint8_t* cr;
  size_t c_stride;
};

// The band of a picture's planes from row `top`, or nothing to stop.
using YccRowSource = std::function<std::optional<YccRows>(int top)>;

// Bytes a luma row of a picture `width` wide takes in a band, with the
// padding to whole blocks that the codec reads and writes; chroma rows take
// half of it.
inline size_t YccLumaStride(int64_t width) { return static_cast<size_t>((width + 15) / 16 * 16); }

// The luma, blue and red chroma that the JPEG encoder gives an opaque pixel
// of red, green and blue: its own fixed-point rounding, so that a flat
// background passes as it would through the encoder's colour conversion.
inline std::array<uint8_t, 3> YccOf(uint8_t r, uint8_t g, uint8_t b) {
  constexpr int kShift = 16;
  constexpr int64_t kHalf = int64_t{1} << (kShift - 1);
  constexpr int64_t kCentre = int64_t{128} << kShift;
  auto fix = [](double x) { return static_cast<int64_t>(x * (1 << kShift) + 0.5); };
  const int64_t y = (fix(0.29900) * r + fix(0.58700) * g + fix(0.11400) * b + kHalf) >> kShift;
  const int64_t cb =
      (-fix(0.16874) * r - fix(0.33126) * g + fix(0.5) * b + kCentre + kHalf - 1) >> kShift;
  const int64_t cr =
      (fix(0.5) * r - fix(0.41869) * g - fix(0.08131) * b + kCentre + kHalf - 1) >> kShift;
  return {static_cast<uint8_t>(y), static_cast<uint8_t>(cb), static_cast<uint8_t>(cr)};
}

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_YCC_ROWS_H_
