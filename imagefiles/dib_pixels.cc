/*
 * Turns the stored rows of a bitmap into the blue, green, red and optional alpha bytes of an
 * image. DecodeDibRows works out where each row starts and which image row it belongs to, then
 * DecodeRow picks a decoder by pixel depth. Each decoder stops at the end of the bytes it is
 * given, so short data leaves the remaining pixels as they were. The palette and masks in the
 * layout must be filled in before the rows are decoded.
 */
#include "imagefiles/dib_pixels.h"

#include <algorithm>
#include <bit>

namespace quillon {
namespace {

constexpr DibMasks kDefault16Masks = {0x7C00, 0x03E0, 0x001F, 0};
constexpr DibMasks kDefault32Masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};

// Where one channel sits in a bit-field pixel and how wide it is.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
};

Channel MakeChannel(uint32_t mask) {
  if (mask == 0) return {};
  int shift = std::countr_zero(mask);
  // The width runs from the lowest set bit to the highest: 0x03E0 gives shift 5 and 5 bits.
  return {mask, shift, static_cast<int>(std::bit_width(mask >> shift))};
}

// Narrow fields are shifted up (a 5-bit 31 becomes 248), wide ones keep
// their top 8 bits.
uint8_t Extract(uint32_t value, const Channel& channel) {
  if (channel.bits == 0) return 0;
  uint32_t field = (value & channel.mask) >> channel.shift;
  // A 10-bit 1023 is shifted down by 2 and becomes 255.
  if (channel.bits >= 8) return static_cast<uint8_t>(field >> (channel.bits - 8));
  return static_cast<uint8_t>(field << (8 - channel.bits));
}

struct BitFields {
  Channel red, green, blue, alpha;
};

BitFields MakeBitFields(const DibLayout& layout) {
  // Masks in the layout win over the defaults at both depths.
  DibMasks masks = layout.has_masks              ? layout.masks
                   : layout.bits_per_pixel == 16 ? kDefault16Masks
                                                 : kDefault32Masks;
  return {MakeChannel(masks[0]), MakeChannel(masks[1]), MakeChannel(masks[2]),
          MakeChannel(masks[3])};
}

void DecodeIndexedRow(const DibLayout& layout, std::span<const uint8_t> row, uint8_t* out,
                      int out_bytes) {
  const int bits = layout.bits_per_pixel;
  const uint32_t index_mask = (1u << bits) - 1;
  for (int64_t x = 0; x < layout.width; ++x) {
    uint64_t bit = static_cast<uint64_t>(x) * bits;
    uint64_t byte = bit >> 3;
    if (byte >= row.size()) return;
    // The leftmost pixel sits in the highest bits. At 4 bits per pixel, x = 3 starts at bit 12, so
    // it is the low half of byte 1, with a shift of 8 - 4 - 4 = 0.
    uint32_t index = (row[byte] >> (8 - bits - (bit & 7))) & index_mask;
    DibColor color = index < layout.palette.size() ? layout.palette[index] : DibColor{};
    PutDibColor(out + x * out_bytes, out_bytes, color, 255);
  }
}

void DecodeBitFieldRow(const DibLayout& layout, std::span<const uint8_t> row, uint8_t* out,
                       int out_bytes) {
  const BitFields fields = MakeBitFields(layout);
  const size_t in_bytes = layout.bits_per_pixel / 8;
  // Dividing drops a pixel of which only some bytes are present, so the reads below stay inside
  // the row.
  const size_t count = std::min<size_t>(layout.width, row.size() / in_bytes);
  for (size_t x = 0; x < count; ++x) {
    const uint8_t* p = row.data() + x * in_bytes;
    uint32_t value = p[0] | (p[1] << 8);
    if (in_bytes == 4)
      value |= (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    DibColor color{Extract(value, fields.blue), Extract(value, fields.green),
                   Extract(value, fields.red)};
    // Without an alpha mask, as in the 16-bit default, the pixel is opaque rather than fully
    // transparent.
    uint8_t alpha = fields.alpha.bits ? Extract(value, fields.alpha) : 255;
    PutDibColor(out + x * out_bytes, out_bytes, color, alpha);
  }
}

void DecodeRgbRow(const DibLayout& layout, std::span<const uint8_t> row, uint8_t* out,
                  int out_bytes) {
  const size_t count = std::min<size_t>(layout.width, row.size() / 3);
  for (size_t x = 0; x < count; ++x) {
    const uint8_t* p = row.data() + x * 3;
    PutDibColor(out + x * out_bytes, out_bytes, {p[0], p[1], p[2]}, 255);
  }
}

void DecodeRow(const DibLayout& layout, std::span<const uint8_t> row, uint8_t* out, int out_bytes) {
  switch (layout.bits_per_pixel) {
    case 1:
    case 2:
    case 4:
    case 8:
      DecodeIndexedRow(layout, row, out, out_bytes);
      return;
    case 16:
    case 32:
      DecodeBitFieldRow(layout, row, out, out_bytes);
      return;
    case 24:
      DecodeRgbRow(layout, row, out, out_bytes);
      return;
    default:
      return;  // a depth that we cannot decode stays black
  }
}

}  // namespace

uint64_t DibRowBytes(int64_t width, int bits_per_pixel) {
  uint64_t bits = static_cast<uint64_t>(width) * static_cast<uint64_t>(bits_per_pixel);
  // Three pixels of 24 bits are 72 bits, which round up to 3 words, or 12 bytes.
  return (bits + 31) / 32 * 4;
}

std::vector<DibColor> ReadDibPalette(std::span<const uint8_t> table, uint64_t count,
                                     int entry_bytes) {
  // Clamped before the allocation, so the table's real size bounds the memory used, whatever count
  // is asked for.
  count = std::min<uint64_t>(count, table.size() / entry_bytes);
  std::vector<DibColor> palette(count);
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* p = table.data() + i * entry_bytes;
    palette[i] = {p[0], p[1], p[2]};
  }
  return palette;
}

bool DecodeDibRows(const DibLayout& layout, std::span<const uint8_t> pixels, Image& image) {
  const uint64_t row_bytes = DibRowBytes(layout.width, layout.bits_per_pixel);
  if (row_bytes == 0) return true;
  // The last row's padding may be left out.
  const uint64_t last_row_bits = static_cast<uint64_t>(layout.width) * layout.bits_per_pixel;
  // For 3 x 2 pixels of 24 bits this is 12 + 9 = 21 bytes, not 24.
  const uint64_t needed = row_bytes * (layout.height - 1) + (last_row_bits + 7) / 8;
  for (int r = 0; r < layout.height; ++r) {
    uint64_t start = static_cast<uint64_t>(r) * row_bytes;
    if (start >= pixels.size()) return false;
    // The final row may come out shorter than row_bytes; the row decoders go by the span's size,
    // not by the width alone.
    auto row = pixels.subspan(start, std::min<uint64_t>(row_bytes, pixels.size() - start));
    // Bottom-up storage is flipped here: with a height of 2, stored row 0 lands in image row 1.
    int y = layout.top_down ? r : layout.height - 1 - r;
    DecodeRow(layout, row, image.Row(y), image.bytes_per_pixel());
  }
  // A last row cut within its pixels has still been drawn as far as it goes, but the result is
  // false.
  return pixels.size() >= needed;
}

}  // namespace quillon
