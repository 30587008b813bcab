// The pixel buffer that the whole program shares: rows of 8-bit samples in
// blue, green, red (alpha) order, top row first, with no padding between rows.
#ifndef QUILLON_IMAGE_IMAGE_H_
#define QUILLON_IMAGE_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "image/large_buffer.h"

namespace quillon {

// Largest side of an image decoded from a file (sizes are signed 16-bit).
inline constexpr int64_t kMaxLoadedSide = 32767;
// Largest side of any image we create; the largest side a JPEG can hold.
inline constexpr int64_t kMaxImageSide = 65500;
// Pixel data must stay under 2 GiB so that every writer's 32-bit size fields
// and the GUI can hold it.
inline constexpr int64_t kMaxImageBytes = (int64_t{1} << 31) - 1;
// The most pixels that one image buffer holds at any depth (512 Mpx). A
// strip written to a file is never held whole, and may have more.
inline constexpr int64_t kMaxWholeDecodePixels = kMaxImageBytes / 4;

// Bytes of pixel data for the given size and depth, or nothing when a side is
// out of 1..kMaxImageSide, the depth is not 24 or 32, or the total reaches
// kMaxImageBytes. All size arithmetic of the program goes through here.
std::optional<size_t> ImageByteCount(int64_t width, int64_t height, int depth);

class Image {
 public:
  // A new image with every sample 0, or nothing when the size is refused or
  // memory cannot be had.
  static std::optional<Image> Create(int64_t width, int64_t height, int depth);
  // The same without clearing the samples, for callers that write every one
  // of them before anything reads the image.
  static std::optional<Image> CreateUninitialized(int64_t width, int64_t height, int depth);

  Image(Image&&) noexcept = default;
  Image& operator=(Image&&) noexcept = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() = default;

  // A deep copy, or nothing when memory cannot be had.
  std::optional<Image> Clone() const;

  int width() const { return width_; }
  int height() const { return height_; }
  int depth() const { return depth_; }
  int bytes_per_pixel() const { return depth_ / 8; }
  size_t stride() const { return static_cast<size_t>(width_) * bytes_per_pixel(); }
  size_t byte_count() const { return stride() * static_cast<size_t>(height_); }

  uint8_t* data() { return pixels_.get(); }
  const uint8_t* data() const { return pixels_.get(); }
  uint8_t* Row(int y) { return pixels_.get() + static_cast<size_t>(y) * stride(); }
  const uint8_t* Row(int y) const { return pixels_.get() + static_cast<size_t>(y) * stride(); }

  // Drawn over what lies below by its alpha, where every other image is
  // copied: set on images from the icon reader, on captions, and on every
  // image of a strip made with blending on.
  bool blend_by_alpha() const { return blend_by_alpha_; }
  void set_blend_by_alpha(bool blend) { blend_by_alpha_ = blend; }

 private:
  Image(int width, int height, int depth, LargeBuffer pixels)
      : width_(width), height_(height), depth_(depth), pixels_(std::move(pixels)) {}

  int width_ = 0;
  int height_ = 0;
  int depth_ = 32;
  bool blend_by_alpha_ = false;
  LargeBuffer pixels_;
};

// A decoded image file (width and height 1 to kMaxLoadedSide).
using LoadedImage = Image;

}  // namespace quillon

#endif  // QUILLON_IMAGE_IMAGE_H_
