// BMP output: a 14-byte file header, a 40-byte information header and
// 32-bit pixels exactly as stored, bottom row first.
#include "imagefiles/bmp_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace quillon {
namespace {

constexpr uint32_t kHeadersSize = 14 + 40;
// Rows written between two progress reports.
constexpr int kBandRows = 64;

void PutU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

std::array<uint8_t, kHeadersSize> MakeHeaders(const Image& image) {
  // The image's byte count is below 2 GiB, so both sizes fit in 32 bits.
  const auto pixel_bytes = static_cast<uint32_t>(image.byte_count());
  std::array<uint8_t, kHeadersSize> h{};  // every field not set here is 0
  h[0] = 'B';
  h[1] = 'M';
  PutU32(&h[2], kHeadersSize + pixel_bytes);
  PutU32(&h[10], kHeadersSize);
  PutU32(&h[14], 40);
  PutU32(&h[18], static_cast<uint32_t>(image.width()));
  PutU32(&h[22], static_cast<uint32_t>(image.height()));
  PutU16(&h[26], 1);
  PutU16(&h[28], 32);
  PutU32(&h[34], pixel_bytes);
  return h;
}

}  // namespace

bool WriteBmp(const Image& image, std::FILE* file, const ProgressCallback& progress) {
  if (image.depth() != 32 || file == nullptr) return false;
  const std::array<uint8_t, kHeadersSize> headers = MakeHeaders(image);
  if (std::fwrite(headers.data(), 1, headers.size(), file) != headers.size()) return false;
  const int height = image.height();
  for (int written = 0; written < height;) {
    const int band_end = std::min(height, written + kBandRows);
    for (; written < band_end; ++written) {
      const uint8_t* row = image.Row(height - 1 - written);  // bottom row first
      if (std::fwrite(row, 1, image.stride(), file) != image.stride()) return false;
    }
    if (!ReportProgress(progress, static_cast<double>(written) / height)) return false;
  }
  return true;
}

}  // namespace quillon
