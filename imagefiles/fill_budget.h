// How large an image a few bytes of file data may make us allocate.
//
// Our readers load files whose pixel data is cut short (the missing pixels
// stay black), and run-length data can paint a large image from few bytes.
// A header of a few dozen bytes could therefore ask for a 2 GiB image, and
// clearing it alone would take seconds. We allow any image up to
// kAlwaysAllowedPixels, and beyond that only as many pixels as
// kPixelsPerByte times the bytes that follow the header: more than real
// files need (an uncompressed one carries at least a byte per 8 pixels, a
// run-length one at least 2 bytes per 255 pixels of content), far less than
// what a hostile header asks for.
#ifndef QUILLON_IMAGEFILES_FILL_BUDGET_H_
#define QUILLON_IMAGEFILES_FILL_BUDGET_H_

#include <cstddef>
#include <cstdint>

namespace quillon {

inline constexpr int64_t kAlwaysAllowedPixels = int64_t{1} << 20;
inline constexpr int64_t kPixelsPerByte = 256;

inline bool WithinFillBudget(int64_t width, int64_t height, size_t pixel_data_bytes) {
  constexpr int64_t kMaxSide = int64_t{1} << 20;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  int64_t pixels = width * height;
  if (pixels <= kAlwaysAllowedPixels) return true;
  return pixels / kPixelsPerByte <= static_cast<int64_t>(pixel_data_bytes);
}

// The same question for formats whose data is compressed (JPEG, TIFF, the
// GIF screen), where a few bytes can legitimately stand for many pixels: a
// flat arithmetic-coded JPEG holds 140000 pixels a byte, a blank GIF screen
// or a scanned page of a few ruled lines more still. Any image up to
// `always_allowed` pixels loads (by default 64 M, an 8192 x 8192 image,
// which every decoder fills well within a second); larger ones only at
// `pixels_per_byte` of the file's data at most. This still refuses a header
// of a few hundred bytes that asks for hundreds of megapixels, which every
// decoder would have to produce pixel by pixel from nothing.
inline constexpr int64_t kAlwaysAllowedCompressedPixels = int64_t{1} << 26;

inline bool WithinCompressedBudget(int64_t width, int64_t height, size_t data_bytes,
                                   int64_t pixels_per_byte,
                                   int64_t always_allowed = kAlwaysAllowedCompressedPixels) {
  if (width <= 0 || height <= 0) return false;
  const int64_t pixels = width * height;  // both at most 2^32: fits
  if (pixels <= always_allowed) return true;
  return pixels / pixels_per_byte <= static_cast<int64_t>(data_bytes);
}

// Deflate cannot expand its input more than 1032:1 (a 258-byte match coded
// in at most 2 bits), so zlib data of `data_bytes` bytes never inflates to
// more than this many. A reader that must hold the whole image before its
// data is checked (an interlaced PNG) refuses a header whose rows the data
// cannot hold, before it allocates anything for them.
inline constexpr int64_t kMaxDeflateRatio = 1032;

inline bool WithinDeflateBudget(uint64_t inflated_bytes, uint64_t data_bytes) {
  return inflated_bytes / kMaxDeflateRatio <= data_bytes;
}

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_FILL_BUDGET_H_
