// The words in which readers say why they refused a file, shared so that
// every format says the same thing the same way.
#ifndef QUILLON_IMAGEFILES_READ_REASONS_H_
#define QUILLON_IMAGEFILES_READ_REASONS_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/image.h"
#include "imagefiles/fill_budget.h"
#include "imagefiles/loaded_image_alloc.h"

namespace quillon {

inline constexpr char kNotAnImage[] = "not an image format that Quillon reads";

// "truncated after N bytes": the data ends before the image that it declares.
inline std::string TruncatedReason(size_t size) {
  return "truncated after " + std::to_string(size) + " bytes";
}

// "unsupported: WHAT", for a variant of a format that we do not decode.
inline std::string UnsupportedReason(const std::string& what) { return "unsupported: " + what; }

// A side beyond what a loaded image may have ("wider than 32767 px"), or
// empty when both sides are within it.
inline std::string SideLimitReason(int64_t width, int64_t height) {
  const std::string limit = std::to_string(kMaxLoadedSide) + " px";
  if (width > kMaxLoadedSide) return "wider than " + limit;
  if (height > kMaxLoadedSide) return "higher than " + limit;
  return {};
}

// Why a file of this size cannot be decoded whole: a side beyond what a
// loaded image may have, else "W x H is more than the 512 Mpx that Quillon
// decodes whole" (files that stream load beyond that).
inline std::string WholeDecodeReason(int64_t width, int64_t height) {
  if (std::string side = SideLimitReason(width, height); !side.empty()) return side;
  return std::to_string(width) + " x " + std::to_string(height) + " is more than the " +
         std::to_string((kMaxWholeDecodePixels + 1) >> 20) + " Mpx that Quillon decodes whole";
}

// Why AllocateLoadedImage gave nothing for a file of this size: the size,
// when a whole decode cannot take it; else empty, memory having run out
// (which the caller names with the file).
inline std::string WholeFailure(int64_t width, int64_t height) {
  return FitsWholeDecode(width, height) ? std::string() : WholeDecodeReason(width, height);
}

// Why a header's size was refused before any pixel was read (the sizes
// and budgets of fill_budget.h): "declares W x H, more than the 64 Mpx
// limit" for a claim beyond the size that always loads, a side beyond what
// a loaded image may have, else data too short for what it declares.
inline std::string DeclaredSizeReason(int64_t width, int64_t height, size_t data_size) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  if (width <= 0 || height <= 0) return "declares " + size + " pixels";
  if (width > kAlwaysAllowedCompressedPixels / height) {  // pixels beyond it
    return "declares " + size + ", more than the " +
           std::to_string(kAlwaysAllowedCompressedPixels >> 20) + " Mpx limit";
  }
  if (std::string side = SideLimitReason(width, height); !side.empty()) return side;
  return TruncatedReason(data_size);
}

// Why a reader refused a header's size: a side too long; else, beyond the
// budget of its data (`within_budget` false), DeclaredSizeReason's claim;
// else more pixels than a whole decode takes.
inline std::string SizeReason(int64_t width, int64_t height, size_t data_size, bool within_budget) {
  if (std::string side = SideLimitReason(width, height); !side.empty()) return side;
  if (!within_budget) return DeclaredSizeReason(width, height, data_size);
  return WholeDecodeReason(width, height);
}

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_READ_REASONS_H_
