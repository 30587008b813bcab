// BMP output: a 14-byte file header, a 40-byte information header and
// 32-bit pixels exactly as stored, bottom row first.
#include "imagefiles/bmp_writer.h"

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

namespace quillon {
namespace {

constexpr uint32_t kHeadersSize = 14 + 40;

void PutU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool HoldsSize(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
         static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 <= kMaxBmpPixelBytes;
}

// The caller has checked the size with HoldsSize, so both sizes fit in 32
// bits.
std::array<uint8_t, kHeadersSize> MakeHeaders(int width, int height) {
  const auto pixel_bytes = static_cast<uint32_t>(uint64_t{4} * width * height);
  std::array<uint8_t, kHeadersSize> h{};  // every field not set here is 0
  h[0] = 'B';
  h[1] = 'M';
  PutU32(&h[2], kHeadersSize + pixel_bytes);
  PutU32(&h[10], kHeadersSize);
  PutU32(&h[14], 40);
  PutU32(&h[18], static_cast<uint32_t>(width));
  PutU32(&h[22], static_cast<uint32_t>(height));
  PutU16(&h[26], 1);
  PutU16(&h[28], 32);
  PutU32(&h[34], pixel_bytes);
  return h;
}

}  // namespace

std::string BmpSizeProblem(int64_t width, int64_t height) {
  if (HoldsSize(width, height)) return {};
  return std::to_string(width) + " x " + std::to_string(height) +
         " is more than the 4 GiB that a BMP file holds: use PNG or JPEG";
}

// Bands come top first and the file holds the rows bottom up, so each band
// is written where it belongs, its last row first, by seeking back through
// the file.
bool WriteBmpRows(const RowSource& source, int width, int height, std::FILE* file,
                  const ProgressCallback& progress) {
  if (file == nullptr || !HoldsSize(width, height)) return false;
  const std::array<uint8_t, kHeadersSize> headers = MakeHeaders(width, height);
  if (std::fwrite(headers.data(), 1, headers.size(), file) != headers.size()) return false;
  const size_t stride = size_t{4} * width;
  for (int top = 0; top < height;) {
    const int count = std::min(kBandRows, height - top);
    const uint8_t* rows = source(top, count);
    if (rows == nullptr) return false;
    const auto at =
        static_cast<off_t>(kHeadersSize + stride * static_cast<size_t>(height - top - count));
    if (fseeko(file, at, SEEK_SET) != 0) return false;
    for (int r = count - 1; r >= 0; --r) {
      if (std::fwrite(rows + stride * r, 1, stride, file) != stride) return false;
    }
    top += count;
    if (!ReportProgress(progress, static_cast<double>(top) / height)) return false;
  }
  return std::fseek(file, 0, SEEK_END) == 0;
}

bool WriteBmp(const Image& image, std::FILE* file, const ProgressCallback& progress) {
  if (image.depth() != 32) return false;
  return WriteBmpRows(ImageRows(image), image.width(), image.height(), file, progress);
}

}  // namespace quillon
