/*
 * Makes pixel buffers, checking the size before asking for memory, so that narrowing the sides to
 * int afterwards loses nothing. A refused size and a failed allocation both give an empty
 * optional.
 */
#include "image/image.h"

#include <cstdint>
#include <cstring>

#include "image/large_buffer.h"

namespace quillon {

std::optional<size_t> ImageByteCount(int64_t width, int64_t height, int depth) {
  if (depth != 24 && depth != 32) return std::nullopt;
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) {
    return std::nullopt;
  }
  int64_t bytes = width * height * (depth / 8);  // at most 65500^2 * 4: fits
  // At depth 32 a 23170 x 23170 image takes 2147395600 bytes and passes, while 23171 x 23171 would
  // take 2147580964 and is refused.
  if (bytes >= kMaxImageBytes) return std::nullopt;
  return static_cast<size_t>(bytes);
}

std::optional<Image> Image::CreateUninitialized(int64_t width, int64_t height, int depth) {
  std::optional<size_t> bytes = ImageByteCount(width, height, depth);
  if (!bytes) return std::nullopt;
  LargeBuffer pixels = AllocateLargeBuffer(*bytes);
  if (!pixels) return std::nullopt;
  return Image(static_cast<int>(width), static_cast<int>(height), depth, std::move(pixels));
}

std::optional<Image> Image::Create(int64_t width, int64_t height, int depth) {
  std::optional<size_t> bytes = ImageByteCount(width, height, depth);
  if (!bytes) return std::nullopt;
  LargeBuffer pixels = AllocateZeroedLargeBuffer(*bytes);
  if (!pixels) return std::nullopt;
  return Image(static_cast<int>(width), static_cast<int>(height), depth, std::move(pixels));
}

std::optional<Image> Image::Clone() const {
  std::optional<Image> copy = CreateUninitialized(width_, height_, depth_);
  if (!copy) return std::nullopt;
  std::memcpy(copy->data(), data(), byte_count());
  // A new image starts with this flag false, so copying the samples alone would lose it.
  copy->set_blend_by_alpha(blend_by_alpha_);
  return copy;
}

}  // namespace quillon
