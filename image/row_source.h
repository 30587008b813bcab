// Rows of a 32-bit picture handed over a band at a time, so that a writer
// never needs the whole picture in one buffer.
#ifndef QUILLON_IMAGE_ROW_SOURCE_H_
#define QUILLON_IMAGE_ROW_SOURCE_H_

#include <cstdint>
#include <functional>

#include "image/image.h"

namespace quillon {

// Rows handed over at a time by every streamed path: a strip's bands, the
// writers' pulls and the row decoders' buffers. One MCU row of a 4:2:0
// JPEG, so that a band stays in cache between drawing and compression.
inline constexpr int kBandRows = 16;

// Rows top .. top + count - 1 of a 32-bit picture (blue, green, red, alpha),
// 4 * width bytes each with no gap between them, valid until the source is
// asked again (a writer that asks from several threads at once says how
// long its rows must stay valid). Null stops the write.
using RowSource = std::function<const uint8_t*(int top, int count)>;

// The rows of a whole image, which stay valid as long as the image.
inline RowSource ImageRows(const Image& image) {
  return [&image](int top, int) { return image.Row(top); };
}

}  // namespace quillon

#endif  // QUILLON_IMAGE_ROW_SOURCE_H_
