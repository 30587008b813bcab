#include "image/image.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace quillon {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Below this, buffers come from the ordinary heap. Above it they are fresh
// pages anyway (glibc maps them on their own and unmaps them on free, from
// 32 MiB at the latest): a decoded 12-megapixel photo is 36 MB, and touching
// it page by page cost more than its decode, so it asks for huge pages too.
constexpr size_t kHugeBufferBytes = size_t{4} << 20;

// Fresh pages are slow to touch on our machines; a strip-sized buffer asks
// for huge pages so that filling it does not pay for every 4 KiB page.
uint8_t* AllocatePixels(size_t bytes) {
  if (bytes >= kHugeBufferBytes) {
    size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p != nullptr) madvise(p, rounded, MADV_HUGEPAGE);
    return static_cast<uint8_t*>(p);
  }
  return static_cast<uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes));
}

// calloc takes large buffers from fresh mappings, which are zero already:
// an image that a file leaves mostly blank (a run-length page, a transparent
// GIF screen) then costs only the pages actually written.
uint8_t* AllocateZeroedPixels(size_t bytes) {
  void* p = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (p != nullptr && bytes >= kHugeBufferBytes) {
    uintptr_t start = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) / kHugePage * kHugePage;
    uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) / kHugePage * kHugePage;
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
  return static_cast<uint8_t*>(p);
}

}  // namespace

void Image::FreeDeleter::operator()(uint8_t* p) const { std::free(p); }

std::optional<size_t> ImageByteCount(int64_t width, int64_t height, int depth) {
  if (depth != 24 && depth != 32) return std::nullopt;
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) {
    return std::nullopt;
  }
  int64_t bytes = width * height * (depth / 8);  // at most 65500^2 * 4: fits
  if (bytes >= kMaxImageBytes) return std::nullopt;
  return static_cast<size_t>(bytes);
}

std::optional<Image> Image::CreateUninitialized(int64_t width, int64_t height, int depth) {
  std::optional<size_t> bytes = ImageByteCount(width, height, depth);
  if (!bytes) return std::nullopt;
  std::unique_ptr<uint8_t[], FreeDeleter> pixels(AllocatePixels(*bytes));
  if (!pixels) return std::nullopt;
  return Image(static_cast<int>(width), static_cast<int>(height), depth, std::move(pixels));
}

std::optional<Image> Image::Create(int64_t width, int64_t height, int depth) {
  std::optional<size_t> bytes = ImageByteCount(width, height, depth);
  if (!bytes) return std::nullopt;
  std::unique_ptr<uint8_t[], FreeDeleter> pixels(AllocateZeroedPixels(*bytes));
  if (!pixels) return std::nullopt;
  return Image(static_cast<int>(width), static_cast<int>(height), depth, std::move(pixels));
}

std::optional<Image> Image::Clone() const {
  std::optional<Image> copy = CreateUninitialized(width_, height_, depth_);
  if (!copy) return std::nullopt;
  std::memcpy(copy->data(), data(), byte_count());
  copy->set_icon(is_icon_);
  return copy;
}

}  // namespace quillon
