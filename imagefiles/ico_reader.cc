#include "imagefiles/ico_reader.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "imagefiles/byte_cursor.h"
#include "imagefiles/dib_pixels.h"
#include "imagefiles/fill_budget.h"
#include "imagefiles/png_reader.h"
#include "imagefiles/png_signature.h"
#include "imagefiles/read_reasons.h"
#include "imagefiles/read_warnings.h"

namespace quillon {
namespace {

constexpr size_t kDirectoryBytes = 6;
constexpr size_t kEntryBytes = 16;
constexpr uint16_t kIconType = 1;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kBitFields = 3;

struct IconEntry {
  uint8_t width = 0;
  uint8_t height = 0;
  uint16_t bit_count = 0;
  uint32_t size = 0;
  uint32_t offset = 0;
};

// The directory, or nothing when the data is not an icon file or cannot
// hold the directory that it announces.
std::optional<std::vector<IconEntry>> ReadDirectory(std::span<const uint8_t> data) {
  if (data.size() < kDirectoryBytes) return std::nullopt;
  ByteCursor in(data);
  if (in.U16() != 0 || in.U16() != kIconType) return std::nullopt;
  uint16_t count = in.U16();
  if (count == 0 || kDirectoryBytes + count * kEntryBytes > data.size()) return std::nullopt;
  std::vector<IconEntry> entries(count);
  for (IconEntry& entry : entries) {
    entry.width = in.U8();
    entry.height = in.U8();
    in.U16();  // colour count, reserved
    in.U16();  // planes
    entry.bit_count = in.U16();
    entry.size = in.U32();
    entry.offset = in.U32();
  }
  return entries;
}

// Among the entries of the first entry's size, the one with the most bits
// per pixel; the earlier one on a tie.
const IconEntry& ChooseEntry(const std::vector<IconEntry>& entries) {
  const IconEntry* chosen = &entries.front();
  for (const IconEntry& entry : entries) {
    bool same_size = entry.width == chosen->width && entry.height == chosen->height;
    if (same_size && entry.bit_count > chosen->bit_count) chosen = &entry;
  }
  return *chosen;
}

std::span<const uint8_t> EntryData(std::span<const uint8_t> data, const IconEntry& entry) {
  if (entry.offset >= data.size()) return {};
  std::span<const uint8_t> rest = data.subspan(entry.offset);
  return rest.first(std::min<size_t>(entry.size, rest.size()));
}

std::optional<Image> WithAlpha(Image image) {
  if (image.depth() == 32) return image;
  std::optional<Image> out = Image::CreateUninitialized(image.width(), image.height(), 32);
  if (!out) return std::nullopt;
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* in = image.Row(y);
    uint8_t* row = out->Row(y);
    for (int x = 0; x < image.width(); ++x) {
      row[4 * x] = in[3 * x];
      row[4 * x + 1] = in[3 * x + 1];
      row[4 * x + 2] = in[3 * x + 2];
      row[4 * x + 3] = 255;
    }
  }
  return out;
}

std::optional<Image> DecodePngEntry(std::span<const uint8_t> entry, std::string& why) {
  ReadResult result = ReadPng(entry);
  why = result.reason;
  if (result.status != ReadStatus::kDecoded || !result.image) return std::nullopt;
  return WithAlpha(std::move(*result.image));
}

struct DibEntry {
  DibLayout layout;
  bool has_alpha_channel = false;
  uint64_t pixel_offset = 0;
};

bool IsDecodableDepth(int bits_per_pixel, uint32_t compression) {
  switch (bits_per_pixel) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 24:
      return compression == 0;
    case 16:
    case 32:
      return compression == 0 || compression == kBitFields;
    default:
      return false;
  }
}

// The bitmap header of an entry. Its height counts the colour rows and the
// AND mask rows both. `why` receives the reason for a refusal.
std::optional<DibEntry> ReadDibHeader(std::span<const uint8_t> entry, size_t size,
                                      std::string& why) {
  ByteCursor in(entry);
  uint32_t header_size = in.U32();
  int64_t width = in.I32();
  int64_t double_height = in.I32();
  in.U16();  // planes
  int bits_per_pixel = in.U16();
  uint32_t compression = in.U32();
  in.Seek(32);
  uint32_t colors_used = in.U32();
  if (!in.ok() || header_size > entry.size()) {
    why = TruncatedReason(size);
    return std::nullopt;
  }
  if (header_size < kInfoHeaderBytes) {
    why = UnsupportedReason("icon bitmap header of " + std::to_string(header_size) + " bytes");
    return std::nullopt;
  }
  int64_t height = double_height / 2;
  if (width < 1 || width > kMaxLoadedSide || height < 1 || height > kMaxLoadedSide) {
    why = DeclaredSizeReason(width, height, size);
    return std::nullopt;
  }
  if (!IsDecodableDepth(bits_per_pixel, compression)) {
    std::string what = std::to_string(bits_per_pixel) + "-bit icon";
    if (compression != 0) what += " with compression " + std::to_string(compression);
    why = UnsupportedReason(what);
    return std::nullopt;
  }

  DibEntry dib;
  dib.layout.width = static_cast<int>(width);
  dib.layout.height = static_cast<int>(height);
  dib.layout.bits_per_pixel = bits_per_pixel;
  dib.has_alpha_channel = bits_per_pixel == 32;
  uint64_t offset = header_size;
  if (compression == kBitFields) {
    // The three masks follow a 40-byte header and end the longer ones; the
    // alpha mask is in the header from 56 bytes on.
    in.Seek(kInfoHeaderBytes);
    dib.layout.masks = {in.U32(), in.U32(), in.U32(), header_size >= 56 ? in.U32() : 0};
    dib.layout.has_masks = true;
    dib.has_alpha_channel = bits_per_pixel == 32 && dib.layout.masks[3] != 0;
    if (header_size == kInfoHeaderBytes) offset += 12;
  }
  if (bits_per_pixel <= 8) {
    uint64_t count = uint64_t{1} << bits_per_pixel;
    if (colors_used != 0) count = std::min<uint64_t>(count, colors_used);
    dib.layout.palette =
        ReadDibPalette(entry.subspan(std::min<uint64_t>(offset, entry.size())), count, 4);
    offset += count * 4;
  }
  if (!in.ok() || offset > entry.size()) {
    why = TruncatedReason(size);
    return std::nullopt;
  }
  dib.pixel_offset = offset;
  return dib;
}

// Alpha 255 where the mask bit is 0, 0 where it is 1. The mask rows are
// 1 bit per pixel, padded to 4 bytes, bottom row first; pixels whose mask
// bits are missing keep what they have.
void ApplyAndMask(std::span<const uint8_t> mask, Image& image) {
  const uint64_t row_bytes = DibRowBytes(image.width(), 1);
  for (int r = 0; r < image.height(); ++r) {
    uint64_t start = static_cast<uint64_t>(r) * row_bytes;
    if (start >= mask.size()) return;
    uint8_t* out = image.Row(image.height() - 1 - r);
    uint64_t available = std::min<uint64_t>(row_bytes, mask.size() - start);
    int64_t count = std::min<int64_t>(image.width(), static_cast<int64_t>(available) * 8);
    for (int64_t x = 0; x < count; ++x) {
      bool transparent = (mask[start + x / 8] >> (7 - x % 8)) & 1;
      out[4 * x + 3] = transparent ? 0 : 255;
    }
  }
}

std::optional<Image> DecodeDibEntry(std::span<const uint8_t> entry, size_t size, std::string& why) {
  std::optional<DibEntry> dib = ReadDibHeader(entry, size, why);
  if (!dib) return std::nullopt;
  const DibLayout& layout = dib->layout;
  std::span<const uint8_t> pixels = entry.subspan(dib->pixel_offset);
  if (!WithinFillBudget(layout.width, layout.height, pixels.size())) {
    why = DeclaredSizeReason(layout.width, layout.height, size);
    return std::nullopt;
  }
  std::optional<Image> image = Image::Create(layout.width, layout.height, 32);
  if (!image) return std::nullopt;
  bool whole = DecodeDibRows(layout, pixels, *image);
  if (!dib->has_alpha_channel) {
    const uint64_t color_bytes = DibRowBytes(layout.width, layout.bits_per_pixel) * layout.height;
    const uint64_t mask_bytes = DibRowBytes(layout.width, 1) * layout.height;
    if (color_bytes < pixels.size()) ApplyAndMask(pixels.subspan(color_bytes), *image);
    whole = whole && color_bytes + mask_bytes <= pixels.size();
  }
  if (!whole) WarnTruncated(size);
  return image;
}

}  // namespace

ReadResult ReadIco(std::span<const uint8_t> data) {
  std::optional<std::vector<IconEntry>> entries = ReadDirectory(data);
  if (!entries) return ReadResult::NotMine();
  std::span<const uint8_t> entry = EntryData(data, ChooseEntry(*entries));
  std::string why;
  std::optional<Image> image =
      HasPngSignature(entry) ? DecodePngEntry(entry, why) : DecodeDibEntry(entry, data.size(), why);
  // A chosen entry that does not decode leaves the data to the BMP reader
  // and the rest; its reason stands if none of them takes it.
  if (!image) {
    if (entry.empty()) why = TruncatedReason(data.size());
    return {ReadStatus::kNotMine, std::nullopt, why};
  }
  image->set_blend_by_alpha(true);
  return ReadResult::Decoded(std::move(*image));
}

// Decoding is the probe here: icons are small, and which entry is drawn decides the size.
ProbeResult ProbeIco(std::span<const uint8_t> data) { return ProbeResult::FromRead(ReadIco(data)); }

}  // namespace quillon
