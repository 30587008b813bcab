#include "imagefiles/heif_reader.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imagefiles/colour_profile.h"
#include "imagefiles/fill_budget.h"
#include "imagefiles/loaded_image_alloc.h"
#include "imagefiles/read_reasons.h"

namespace quillon {
namespace {

// HEVC and AV1 code a flat picture in very few bytes; beyond the
// always-allowed size we ask no more of a file than of a JPEG. libheif's
// own security limits (its largest image, its count of items) stay on.
constexpr int64_t kMaxHeifPixelsPerByte = 16384;

// The brands of still images that libheif reads: HEVC-coded (HEIC), the
// generic image brands, and AV1-coded (AVIF).
constexpr const char* kBrands[] = {"heic", "heix", "heim", "heis", "hevc",
                                   "hevx", "mif1", "msf1", "avif", "avis"};

bool IsKnownBrand(const uint8_t* brand) {
  return std::any_of(std::begin(kBrands), std::end(kBrands),
                     [&](const char* known) { return std::memcmp(brand, known, 4) == 0; });
}

uint32_t BigEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

struct ContextDeleter {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
struct NclxDeleter {
  void operator()(heif_color_profile_nclx* nclx) const { heif_nclx_color_profile_free(nclx); }
};

// The file's structure as libheif reads it, without decoding pixels.
struct HeifFile {
  std::unique_ptr<heif_context, ContextDeleter> context;
  std::unique_ptr<heif_image_handle, HandleDeleter> primary;
  int width = 0;  // with the rotation and crop that the decode applies
  int height = 0;
  int depth = 24;
};

// The acceptance test and the size checks, shared by the reader and its
// probe. A file whose `ftyp` names a HEIF brand is ours: when it is damaged
// the load fails here rather than trying a format without a signature.
// `why` receives the reason for a refusal: libheif's own words.
ReadStatus StartHeif(std::span<const uint8_t> data, HeifFile& file, std::string& why) {
  if (!HasHeifSignature(data)) return ReadStatus::kNotMine;
  file.context.reset(heif_context_alloc());
  if (!file.context) return ReadStatus::kFailed;
  const heif_error read = heif_context_read_from_memory_without_copy(
      file.context.get(), data.data(), data.size(), nullptr);
  if (read.code != heif_error_Ok) {
    why = read.message ? read.message : "damaged HEIF data";
    return ReadStatus::kFailed;
  }
  heif_image_handle* primary = nullptr;
  const heif_error found = heif_context_get_primary_image_handle(file.context.get(), &primary);
  if (found.code != heif_error_Ok) {
    why = found.message ? found.message : "damaged HEIF data";
    return ReadStatus::kFailed;
  }
  file.primary.reset(primary);
  file.width = heif_image_handle_get_width(primary);
  file.height = heif_image_handle_get_height(primary);
  file.depth = heif_image_handle_has_alpha_channel(primary) ? 32 : 24;
  if (!IsLoadableSize(file.width, file.height, file.depth) ||
      !WithinCompressedBudget(file.width, file.height, data.size(), kMaxHeifPixelsPerByte)) {
    why = SizeReason(file.width, file.height, data.size(),
                     IsLoadableSize(file.width, file.height, file.depth));
    return ReadStatus::kFailed;
  }
  return ReadStatus::kDecoded;
}

// The profile that the `colr` box gives: ICC bytes as stored, or one built
// from nclx primaries and transfer. Empty when there is none.
std::vector<uint8_t> FindProfile(const heif_image_handle* primary) {
  const size_t icc_size = heif_image_handle_get_raw_color_profile_size(primary);
  if (icc_size > 0) {
    std::vector<uint8_t> icc(icc_size);
    if (heif_image_handle_get_raw_color_profile(primary, icc.data()).code == heif_error_Ok) {
      return icc;
    }
  }
  // libheif may hand out the profile even when it reports an error (a
  // damaged box): it is ours to free either way.
  heif_color_profile_nclx* raw_nclx = nullptr;
  const heif_error nclx_error = heif_image_handle_get_nclx_color_profile(primary, &raw_nclx);
  std::unique_ptr<heif_color_profile_nclx, NclxDeleter> nclx(raw_nclx);
  if (nclx_error.code != heif_error_Ok || !nclx) return {};
  const float primaries[8] = {nclx->color_primary_red_x,   nclx->color_primary_red_y,
                              nclx->color_primary_green_x, nclx->color_primary_green_y,
                              nclx->color_primary_blue_x,  nclx->color_primary_blue_y,
                              nclx->color_primary_white_x, nclx->color_primary_white_y};
  return BuildRgbProfile(primaries, nclx->transfer_characteristics);
}

// Samples of more than 8 bits come as 16-bit little-endian words holding
// 0 .. 2^bits - 1, and are rounded to the nearest 8-bit value.
void CopyDeepRow(const uint8_t* src, uint8_t* dst, int width, int channels, int bits) {
  const uint32_t max = (uint32_t{1} << bits) - 1;
  for (int x = 0; x < width; ++x, src += 2 * channels, dst += channels) {
    for (int c = 0; c < channels; ++c) {
      const uint32_t value = std::min<uint32_t>(max, src[2 * c] | uint32_t{src[2 * c + 1]} << 8);
      const int out = c < 3 ? 2 - c : c;  // red, green, blue to blue, green, red
      dst[out] = static_cast<uint8_t>((value * 255 + max / 2) / max);
    }
  }
}

void CopyRow(const uint8_t* src, uint8_t* dst, int width, int channels) {
  for (int x = 0; x < width; ++x, src += channels, dst += channels) {
    dst[0] = src[2];
    dst[1] = src[1];
    dst[2] = src[0];
    if (channels == 4) dst[3] = src[3];
  }
}

// libheif's decode applies the rotation, mirror and clean aperture of the
// primary image, as its defaults do, and converts to interleaved RGB(A).
bool DecodeHeif(const HeifFile& file, Image& image) {
  const int bits = heif_image_handle_get_luma_bits_per_pixel(file.primary.get());
  const bool alpha = image.depth() == 32;
  const bool deep = bits > 8;
  const heif_chroma chroma =
      deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
           : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* raw = nullptr;
  if (heif_decode_image(file.primary.get(), &raw, heif_colorspace_RGB, chroma, nullptr).code !=
      heif_error_Ok) {
    return false;
  }
  std::unique_ptr<heif_image, ImageDeleter> decoded(raw);
  if (heif_image_get_width(raw, heif_channel_interleaved) != image.width() ||
      heif_image_get_height(raw, heif_channel_interleaved) != image.height()) {
    return false;
  }
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
  if (plane == nullptr) return false;
  const int channels = alpha ? 4 : 3;
  const int plane_bits =
      deep ? heif_image_get_bits_per_pixel_range(raw, heif_channel_interleaved) : 8;
  if (deep && (plane_bits <= 8 || plane_bits > 16)) return false;
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* src = plane + static_cast<size_t>(stride) * static_cast<size_t>(y);
    if (deep) {
      CopyDeepRow(src, image.Row(y), image.width(), channels, plane_bits);
    } else {
      CopyRow(src, image.Row(y), image.width(), channels);
    }
  }
  return true;
}

}  // namespace

bool HasHeifSignature(std::span<const uint8_t> head) {
  if (head.size() < 16 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
  if (IsKnownBrand(head.data() + 8)) return true;
  const size_t box_size = std::min<size_t>(BigEndian32(head.data()), head.size());
  for (size_t at = 16; at + 4 <= box_size; at += 4) {
    if (IsKnownBrand(head.data() + at)) return true;
  }
  return false;
}

ProbeResult ProbeHeif(std::span<const uint8_t> data) {
  HeifFile file;
  std::string why;
  const ReadStatus status = StartHeif(data, file, why);
  if (status != ReadStatus::kDecoded) return {status, {}, why};
  return ProbeResult::Probed(file.width, file.height, file.depth);
}

ReadResult ReadHeif(std::span<const uint8_t> data) {
  HeifFile file;
  std::string why;
  const ReadStatus status = StartHeif(data, file, why);
  if (status != ReadStatus::kDecoded) return {status, std::nullopt, why};
  std::optional<LoadedImage> image =
      AllocateLoadedImage(file.width, file.height, file.depth, /*zeroed=*/false);
  if (!image) return ReadResult::Failed();
  if (!DecodeHeif(file, *image)) return ReadResult::Failed("damaged HEIF data");
  // A monochrome picture may carry a grey profile; the pixels are grey.
  const std::vector<uint8_t> icc = FindProfile(file.primary.get());
  std::shared_ptr<const ColourTransform> transform =
      FindColourTransform(icc, StoredColours::kRgb, image->bytes_per_pixel());
  if (!transform)
    transform = FindColourTransform(icc, StoredColours::kGrey, image->bytes_per_pixel());
  ConvertImageColours(transform.get(), *image);
  return ReadResult::Decoded(std::move(*image));
}

}  // namespace quillon
