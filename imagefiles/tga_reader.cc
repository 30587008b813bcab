#include "imagefiles/tga_reader.h"

#include <optional>

#include "imagefiles/byte_cursor.h"
#include "imagefiles/fill_budget.h"
#include "imagefiles/read_reasons.h"
#include "imagefiles/read_warnings.h"

namespace quillon {
namespace {

constexpr size_t kHeaderBytes = 18;
constexpr uint8_t kTrueColor = 2;
constexpr uint8_t kRunLengthTrueColor = 10;
constexpr uint8_t kRightToLeft = 0x10;
constexpr uint8_t kTopToBottom = 0x20;

struct TgaHeader {
  uint8_t image_type = 0;
  int pixel_bits = 0;
  int64_t width = 0;
  int64_t height = 0;
  bool top_to_bottom = false;
  bool right_to_left = false;
  uint64_t pixel_offset = 0;
};

std::optional<TgaHeader> ReadHeader(std::span<const uint8_t> data) {
  if (data.size() < kHeaderBytes) return std::nullopt;
  ByteCursor in(data);
  TgaHeader header;
  uint8_t id_length = in.U8();
  uint8_t color_map_type = in.U8();
  header.image_type = in.U8();
  in.U16();  // first colour-map entry
  uint16_t color_map_length = in.U16();
  uint8_t color_map_entry_bits = in.U8();
  in.U16();  // x origin
  in.U16();  // y origin
  header.width = in.U16();
  header.height = in.U16();
  header.pixel_bits = in.U8();
  uint8_t descriptor = in.U8();
  if (color_map_type > 1) return std::nullopt;
  if (header.image_type != kTrueColor && header.image_type != kRunLengthTrueColor) {
    return std::nullopt;
  }
  if (header.pixel_bits != 16 && header.pixel_bits != 24 && header.pixel_bits != 32) {
    return std::nullopt;
  }
  header.top_to_bottom = descriptor & kTopToBottom;
  header.right_to_left = descriptor & kRightToLeft;
  // The colour map is skipped. Its entries take whole bytes: 15-bit entries
  // are stored in two.
  uint64_t color_map_bytes = uint64_t{color_map_length} * ((color_map_entry_bits + 7) / 8);
  header.pixel_offset = kHeaderBytes + id_length + color_map_bytes;
  return header;
}

// Places decoded pixels, given in file order, at their spot in the image:
// rows bottom first unless the file says otherwise, each row mirrored when
// stored right to left.
class PixelPlacer {
 public:
  PixelPlacer(const TgaHeader& header, Image& image)
      : header_(header), image_(image), total_(header.width * header.height) {}

  bool Full() const { return next_ >= total_; }

  void Put(const uint8_t* pixel) {
    int64_t row = next_ / header_.width;
    int64_t column = next_ % header_.width;
    ++next_;
    int64_t y = header_.top_to_bottom ? row : header_.height - 1 - row;
    int64_t x = header_.right_to_left ? header_.width - 1 - column : column;
    uint8_t* out = image_.Row(static_cast<int>(y)) + x * image_.bytes_per_pixel();
    if (header_.pixel_bits == 16) {
      uint16_t value = static_cast<uint16_t>(pixel[0] | (pixel[1] << 8));
      out[0] = static_cast<uint8_t>((value & 0x1F) << 3);
      out[1] = static_cast<uint8_t>(((value >> 5) & 0x1F) << 3);
      out[2] = static_cast<uint8_t>(((value >> 10) & 0x1F) << 3);
      return;
    }
    out[0] = pixel[0];
    out[1] = pixel[1];
    out[2] = pixel[2];
    if (header_.pixel_bits == 32) out[3] = pixel[3];
  }

 private:
  const TgaHeader& header_;
  Image& image_;
  int64_t total_;
  int64_t next_ = 0;
};

void DecodeUncompressed(std::span<const uint8_t> pixels, size_t pixel_bytes, PixelPlacer& placer) {
  for (size_t at = 0; at + pixel_bytes <= pixels.size() && !placer.Full(); at += pixel_bytes) {
    placer.Put(pixels.data() + at);
  }
}

// Packets run on across row ends; a packet that overshoots the image stops
// at its end, and so does data that ends early.
void DecodeRunLength(std::span<const uint8_t> pixels, size_t pixel_bytes, PixelPlacer& placer) {
  ByteCursor in(pixels);
  while (!placer.Full() && !in.AtEnd()) {
    uint8_t packet = in.U8();
    if (packet < 128) {
      for (int i = 0; i <= packet && !placer.Full(); ++i) {
        std::span<const uint8_t> pixel = in.Take(pixel_bytes);
        if (pixel.size() < pixel_bytes) return;
        placer.Put(pixel.data());
      }
      continue;
    }
    std::span<const uint8_t> pixel = in.Take(pixel_bytes);
    if (pixel.size() < pixel_bytes) return;
    for (int i = 0; i < packet - 127 && !placer.Full(); ++i) placer.Put(pixel.data());
  }
}

// The acceptance test and every check made before a pixel is read, shared
// by the reader and its probe; kDecoded means the data passed them all.
// `why` receives the reason for a refusal.
ReadStatus CheckTga(std::span<const uint8_t> data, std::optional<TgaHeader>& header,
                    std::string& why) {
  header = ReadHeader(data);
  if (!header) return ReadStatus::kNotMine;
  if (header->pixel_offset > data.size()) {
    why = TruncatedReason(data.size());
    return ReadStatus::kFailed;
  }
  if (header->width == 0 || header->height == 0 || header->width > kMaxLoadedSide ||
      header->height > kMaxLoadedSide ||
      !WithinFillBudget(header->width, header->height, data.size() - header->pixel_offset)) {
    why = DeclaredSizeReason(header->width, header->height, data.size());
    return ReadStatus::kFailed;
  }
  return ReadStatus::kDecoded;
}

}  // namespace

ProbeResult ProbeTga(std::span<const uint8_t> data) {
  std::optional<TgaHeader> header;
  std::string why;
  const ReadStatus status = CheckTga(data, header, why);
  if (status != ReadStatus::kDecoded) return {status, {}, why};
  return ProbeResult::Probed(header->width, header->height, header->pixel_bits == 32 ? 32 : 24);
}

ReadResult ReadTga(std::span<const uint8_t> data) {
  std::optional<TgaHeader> header;
  std::string why;
  const ReadStatus status = CheckTga(data, header, why);
  if (status != ReadStatus::kDecoded) return {status, std::nullopt, why};
  std::span<const uint8_t> pixels = data.subspan(header->pixel_offset);
  std::optional<Image> image =
      Image::Create(header->width, header->height, header->pixel_bits == 32 ? 32 : 24);
  if (!image) return ReadResult::Failed();
  PixelPlacer placer(*header, *image);
  const size_t pixel_bytes = header->pixel_bits / 8;
  if (header->image_type == kRunLengthTrueColor) {
    DecodeRunLength(pixels, pixel_bytes, placer);
  } else {
    DecodeUncompressed(pixels, pixel_bytes, placer);
  }
  if (!placer.Full()) WarnTruncated(data.size());
  return ReadResult::Decoded(std::move(*image));
}

}  // namespace quillon
