#include "imagefiles/bmp_reader.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "imagefiles/bmp_run_length.h"
#include "imagefiles/byte_cursor.h"
#include "imagefiles/dib_pixels.h"
#include "imagefiles/fill_budget.h"
#include "imagefiles/read_reasons.h"
#include "imagefiles/read_warnings.h"

namespace quillon {
namespace {

constexpr uint64_t kFileHeaderBytes = 14;
constexpr uint32_t kCoreHeaderBytes = 12;
// The smallest header that holds the size fields of the newer layouts.
constexpr uint32_t kMinInfoHeaderBytes = 16;
constexpr uint32_t kInfoHeaderBytes = 40;
// Shorter data cannot hold the file header and the smallest bitmap header.
constexpr size_t kMinFileBytes = kFileHeaderBytes + kCoreHeaderBytes;
constexpr uint64_t kMasksOffset = kFileHeaderBytes + kInfoHeaderBytes;

constexpr uint32_t kRunLength8 = 1;
constexpr uint32_t kRunLength4 = 2;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kAlphaBitFields = 6;

constexpr DibMasks kFallback16Masks = {0xF800, 0x07E0, 0x001F, 0};
constexpr DibMasks kFallback32Masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};

struct BmpHeader {
  uint64_t pixel_offset = 0;
  uint32_t header_size = 0;
  int64_t width = 0;
  int64_t height = 0;  // negative when the top row is stored first
  int bits_per_pixel = 0;
  uint32_t compression = 0;
  uint32_t colors_used = 0;
};

bool IsBmp(std::span<const uint8_t> data) {
  if (data.size() < kMinFileBytes) return false;
  ByteCursor in(data);
  if (in.U8() != 'B' || in.U8() != 'M') return false;
  in.Seek(6);
  return in.U16() == 0 && in.U16() == 0;
}

// The 12-byte core header has 16-bit unsigned sides; every later header
// starts with the fields of the 40-byte one, as far as its size reaches.
std::optional<BmpHeader> ReadHeader(std::span<const uint8_t> data) {
  BmpHeader header;
  ByteCursor in(data, 10);
  header.pixel_offset = in.U32();
  header.header_size = in.U32();
  if (header.header_size == kCoreHeaderBytes) {
    header.width = in.U16();
    header.height = in.U16();
    in.U16();  // planes
    header.bits_per_pixel = in.U16();
  } else if (header.header_size >= kMinInfoHeaderBytes) {
    header.width = in.I32();
    header.height = in.I32();
    in.U16();  // planes
    header.bits_per_pixel = in.U16();
    if (header.header_size >= 20) header.compression = in.U32();
    in.Seek(46);
    if (header.header_size >= 36) header.colors_used = in.U32();
  } else {
    return std::nullopt;
  }
  if (!in.ok()) return std::nullopt;
  return header;
}

bool IsPossible(const BmpHeader& header, size_t data_size) {
  if (header.width <= 0 || header.width > kMaxLoadedSide) return false;
  if (header.height == 0 || std::abs(header.height) > kMaxLoadedSide) return false;
  return header.pixel_offset <= data_size;
}

std::vector<DibColor> ReadPalette(std::span<const uint8_t> data, const BmpHeader& header) {
  if (header.bits_per_pixel > 8) return {};
  uint64_t table_offset = std::min<uint64_t>(kFileHeaderBytes + header.header_size, data.size());
  uint64_t count = uint64_t{1} << header.bits_per_pixel;
  if (header.colors_used != 0) count = std::min<uint64_t>(count, header.colors_used);
  int entry_bytes = header.header_size == kCoreHeaderBytes ? 3 : 4;
  return ReadDibPalette(data.subspan(table_offset), count, entry_bytes);
}

// Bit-field masks sit at the same place whether they end the header (52
// bytes and more) or follow a 40-byte one. Masks that are missing or all
// zero give the usual 5-6-5 and 8-8-8 layouts.
void ReadMasks(std::span<const uint8_t> data, const BmpHeader& header, DibLayout& layout) {
  bool bit_fields = header.compression == kBitFields || header.compression == kAlphaBitFields;
  if (!bit_fields || (header.bits_per_pixel != 16 && header.bits_per_pixel != 32)) return;
  layout.has_masks = true;
  layout.masks = header.bits_per_pixel == 16 ? kFallback16Masks : kFallback32Masks;
  if (header.header_size < kInfoHeaderBytes) return;
  ByteCursor in(data, kMasksOffset);
  DibMasks masks = {in.U32(), in.U32(), in.U32(), 0};
  if (in.ok() && (masks[0] | masks[1] | masks[2]) != 0) layout.masks = masks;
}

DibLayout MakeLayout(std::span<const uint8_t> data, const BmpHeader& header) {
  DibLayout layout;
  layout.width = static_cast<int>(header.width);
  layout.height = static_cast<int>(std::abs(header.height));
  layout.top_down = header.height < 0;
  layout.bits_per_pixel = header.bits_per_pixel;
  layout.palette = ReadPalette(data, header);
  ReadMasks(data, header, layout);
  return layout;
}

bool IsRunLength(const BmpHeader& header) {
  return (header.bits_per_pixel == 8 && header.compression == kRunLength8) ||
         (header.bits_per_pixel == 4 && header.compression == kRunLength4);
}

// Why the pixels are stored in a way that we do not decode, or empty.
std::string UnsupportedLayout(const BmpHeader& header) {
  const int bits = header.bits_per_pixel;
  const std::string depth = std::to_string(bits) + "-bit BMP";
  switch (bits) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return UnsupportedReason(depth);
  }
  switch (header.compression) {
    case 0:
      return {};
    case kRunLength8:
    case kRunLength4:
      if (IsRunLength(header)) return {};
      return UnsupportedReason(depth + " with " + (header.compression == kRunLength8 ? "8" : "4") +
                               "-bit run-length compression");
    case kBitFields:
    case kAlphaBitFields:
      // Masks on other depths are ignored, as other programs ignore them.
      return {};
    case 4:
      return UnsupportedReason(depth + " with JPEG data inside");
    case 5:
      return UnsupportedReason(depth + " with PNG data inside");
    default:
      return UnsupportedReason(depth + " with compression " + std::to_string(header.compression));
  }
}

// The acceptance test and every check made before a pixel is read, shared
// by the reader and its probe; kDecoded means the data passed them all.
// `why` receives the reason for a refusal.
ReadStatus CheckBmp(std::span<const uint8_t> data, std::optional<BmpHeader>& header,
                    std::string& why) {
  if (!IsBmp(data)) return ReadStatus::kNotMine;
  header = ReadHeader(data);
  if (!header) {
    const uint32_t size = ByteCursor(data, kFileHeaderBytes).U32();
    const bool known = size == kCoreHeaderBytes || size >= kMinInfoHeaderBytes;
    why = known ? TruncatedReason(data.size())
                : UnsupportedReason("BMP header of " + std::to_string(size) + " bytes");
    return ReadStatus::kFailed;
  }
  if (!IsPossible(*header, data.size())) {
    why = header->pixel_offset > data.size()
              ? TruncatedReason(data.size())
              : DeclaredSizeReason(header->width, std::abs(header->height), data.size());
    return ReadStatus::kFailed;
  }
  why = UnsupportedLayout(*header);
  if (!why.empty()) return ReadStatus::kFailed;
  // Run-length data may leave a large page blank with two bytes (scanners
  // write blank pages so), and its decoding costs at most one painted run a
  // pair of bytes, so it is held to the compressed formats' budget: any
  // page up to 64 M pixels (an A4 page at 600 dpi is 35 M). Larger blank
  // claims cost nothing in a release build but still make the allocator
  // map and release gigabytes. The other layouts are read row by row and
  // need data in proportion to their size.
  constexpr int64_t kMaxRunLengthPixelsPerByte = 16384;
  const int64_t width = header->width;
  const int64_t height = std::abs(header->height);
  const size_t pixel_bytes = data.size() - header->pixel_offset;
  if (IsRunLength(*header)
          ? !WithinCompressedBudget(width, height, pixel_bytes, kMaxRunLengthPixelsPerByte)
          : !WithinFillBudget(width, height, pixel_bytes)) {
    why = DeclaredSizeReason(width, height, data.size());
    return ReadStatus::kFailed;
  }
  return ReadStatus::kDecoded;
}

}  // namespace

ProbeResult ProbeBmp(std::span<const uint8_t> data) {
  std::optional<BmpHeader> header;
  std::string why;
  const ReadStatus status = CheckBmp(data, header, why);
  if (status != ReadStatus::kDecoded) return {status, {}, why};
  return ProbeResult::Probed(header->width, std::abs(header->height), 24);
}

ReadResult ReadBmp(std::span<const uint8_t> data) {
  std::optional<BmpHeader> header;
  std::string why;
  const ReadStatus status = CheckBmp(data, header, why);
  if (status != ReadStatus::kDecoded) return {status, std::nullopt, why};
  std::span<const uint8_t> pixels = data.subspan(header->pixel_offset);
  const DibLayout layout = MakeLayout(data, *header);
  std::optional<Image> image = Image::Create(layout.width, layout.height, 24);
  if (!image) return ReadResult::Failed();
  const bool whole = IsRunLength(*header) ? DecodeBmpRunLength(layout, pixels, *image)
                                          : DecodeDibRows(layout, pixels, *image);
  if (!whole) WarnTruncated(data.size());
  return ReadResult::Decoded(std::move(*image));
}

}  // namespace quillon
