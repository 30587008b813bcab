#include "imagefiles/heif_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imagefiles/colour_profile.h"
#include "imagefiles/fill_budget.h"
#include "imagefiles/heif_library.h"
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

// libheif's objects exist only once the library is loaded.
struct ContextDeleter {
  void operator()(heif_context* context) const { LoadHeif()->context_free(context); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* handle) const { LoadHeif()->image_handle_release(handle); }
};
struct ImageDeleter {
  void operator()(heif_image* image) const { LoadHeif()->image_release(image); }
};
struct NclxDeleter {
  void operator()(heif_color_profile_nclx* nclx) const {
    LoadHeif()->nclx_color_profile_free(nclx);
  }
};

bool IsAv1Brand(std::span<const uint8_t> data) {
  return data.size() >= 12 && (std::memcmp(data.data() + 8, "avif", 4) == 0 ||
                               std::memcmp(data.data() + 8, "avis", 4) == 0);
}

std::string FailureOf(const heif_error& error, HeifStep step) {
  return HeifFailureText(error.code, error.subcode, error.message, step);
}

// The file's structure as libheif reads it, without decoding pixels.
struct HeifFile {
  const HeifCalls* heif = nullptr;
  std::string failure;  // why the file could not be read, when it is known
  HeifStep decode_step = HeifStep::kHevcDecode;
  std::unique_ptr<heif_context, ContextDeleter> context;
  std::unique_ptr<heif_image_handle, HandleDeleter> primary;
  int width = 0;  // with the rotation and crop that the decode applies
  int height = 0;
  int depth = 24;
};

// The acceptance test and the size checks, shared by the reader and its
// probe. A file whose `ftyp` names a HEIF brand is ours: when it is damaged
// the load fails here rather than trying a format without a signature.
// `file.failure` receives the reason for a refusal: libheif's own words.
ReadStatus StartHeif(std::span<const uint8_t> data, HeifFile& file) {
  if (!HasHeifSignature(data)) return ReadStatus::kNotMine;
  file.heif = LoadHeif();
  if (file.heif == nullptr) {
    file.failure = std::string("libheif could not be loaded: ") + LoadHeifError();
    return ReadStatus::kFailed;
  }
  const HeifCalls& heif = *file.heif;
  if (IsAv1Brand(data)) file.decode_step = HeifStep::kAv1Decode;
  file.context.reset(heif.context_alloc());
  if (!file.context) return ReadStatus::kFailed;
  const heif_error read = heif.context_read_from_memory_without_copy(
      file.context.get(), data.data(), data.size(), nullptr);
  if (read.code != heif_error_Ok) {
    file.failure = FailureOf(read, HeifStep::kStructure);
    return ReadStatus::kFailed;
  }
  heif_image_handle* primary = nullptr;
  const heif_error found = heif.context_get_primary_image_handle(file.context.get(), &primary);
  if (found.code != heif_error_Ok) {
    file.failure = FailureOf(found, HeifStep::kStructure);
    return ReadStatus::kFailed;
  }
  file.primary.reset(primary);
  file.width = heif.image_handle_get_width(primary);
  file.height = heif.image_handle_get_height(primary);
  file.depth = heif.image_handle_has_alpha_channel(primary) ? 32 : 24;
  if (!FitsWholeDecode(file.width, file.height) ||
      !WithinCompressedBudget(file.width, file.height, data.size(), kMaxHeifPixelsPerByte)) {
    file.failure = SizeReason(
        file.width, file.height, data.size(),
        WithinCompressedBudget(file.width, file.height, data.size(), kMaxHeifPixelsPerByte));
    return ReadStatus::kFailed;
  }
  return ReadStatus::kDecoded;
}

// The profile that the `colr` box gives: ICC bytes as stored, or one built
// from nclx primaries and transfer. Empty when there is none.
std::vector<uint8_t> FindProfile(const HeifCalls& heif, const heif_image_handle* primary) {
  const size_t icc_size = heif.image_handle_get_raw_color_profile_size(primary);
  if (icc_size > 0) {
    std::vector<uint8_t> icc(icc_size);
    if (heif.image_handle_get_raw_color_profile(primary, icc.data()).code == heif_error_Ok) {
      return icc;
    }
  }
  // libheif may hand out the profile even when it reports an error (a
  // damaged box): it is ours to free either way.
  heif_color_profile_nclx* raw_nclx = nullptr;
  const heif_error nclx_error = heif.image_handle_get_nclx_color_profile(primary, &raw_nclx);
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
bool DecodeHeif(HeifFile& file, const heif_image_handle* handle, Image& image) {
  const HeifCalls& heif = *file.heif;
  const int bits = heif.image_handle_get_luma_bits_per_pixel(handle);
  const bool alpha = image.depth() == 32;
  const bool deep = bits > 8;
  const heif_chroma chroma =
      deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
           : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* raw = nullptr;
  const heif_error decode = heif.decode_image(handle, &raw, heif_colorspace_RGB, chroma, nullptr);
  if (decode.code != heif_error_Ok) {
    file.failure = FailureOf(decode, file.decode_step);
    return false;
  }
  std::unique_ptr<heif_image, ImageDeleter> decoded(raw);
  if (heif.image_get_width(raw, heif_channel_interleaved) != image.width() ||
      heif.image_get_height(raw, heif_channel_interleaved) != image.height()) {
    return false;
  }
  int stride = 0;
  const uint8_t* plane = heif.image_get_plane_readonly(raw, heif_channel_interleaved, &stride);
  if (plane == nullptr) return false;
  const int channels = alpha ? 4 : 3;
  const int plane_bits =
      deep ? heif.image_get_bits_per_pixel_range(raw, heif_channel_interleaved) : 8;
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

// Decodes `handle`'s picture into an image of `width` x `height` and turns
// its colours to sRGB by its own profile, or the primary image's when it
// has none.
ReadResult DecodeHandle(HeifFile& file, const heif_image_handle* handle, int width, int height) {
  std::optional<LoadedImage> image = AllocateLoadedImage(width, height, file.depth,
                                                         /*zeroed=*/false);
  if (!image) return ReadResult::Failed();
  if (!DecodeHeif(file, handle, *image)) {
    return ReadResult::Failed(file.failure.empty() ? "damaged HEIF data" : file.failure);
  }
  std::vector<uint8_t> icc = FindProfile(*file.heif, handle);
  if (icc.empty() && handle != file.primary.get())
    icc = FindProfile(*file.heif, file.primary.get());
  // A monochrome picture may carry a grey profile; the pixels are grey.
  std::shared_ptr<const ColourTransform> transform =
      FindColourTransform(icc, StoredColours::kRgb, image->bytes_per_pixel());
  if (!transform)
    transform = FindColourTransform(icc, StoredColours::kGrey, image->bytes_per_pixel());
  ConvertImageColours(transform.get(), *image);
  return ReadResult::Decoded(std::move(*image));
}

using HandleHandle = std::unique_ptr<heif_image_handle, HandleDeleter>;

// Whether a thumbnail of `width` x `height` shows the primary picture of
// the file whole and the same way up: its sides in the picture's ratio, to
// within a pixel's rounding.
bool HasPictureShape(const HeifFile& file, int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return false;
  const int64_t cross = width * file.height - height * file.width;
  return std::abs(cross) <= std::max(file.width, file.height);
}

// The smallest stored thumbnail that is large enough, with the picture's
// shape, depth and alpha; null when there is none.
HandleHandle FindThumbnail(const HeifFile& file, int64_t min_longer_side) {
  const HeifCalls& heif = *file.heif;
  const int count = heif.image_handle_get_number_of_thumbnails(file.primary.get());
  if (count <= 0) return nullptr;
  std::vector<heif_item_id> ids(static_cast<size_t>(count));
  const int listed =
      heif.image_handle_get_list_of_thumbnail_IDs(file.primary.get(), ids.data(), count);
  HandleHandle best;
  int64_t best_longer = 0;
  for (int i = 0; i < listed && i < count; ++i) {
    heif_image_handle* raw = nullptr;
    if (heif.image_handle_get_thumbnail(file.primary.get(), ids[static_cast<size_t>(i)], &raw)
            .code != heif_error_Ok) {
      continue;
    }
    HandleHandle thumbnail(raw);
    const int64_t width = heif.image_handle_get_width(raw);
    const int64_t height = heif.image_handle_get_height(raw);
    const int64_t longer = std::max(width, height);
    const bool alpha = heif.image_handle_has_alpha_channel(raw) != 0;
    if (longer < min_longer_side || longer > std::max(file.width, file.height) ||
        !HasPictureShape(file, width, height) || alpha != (file.depth == 32) ||
        (best && longer >= best_longer)) {
      continue;
    }
    best = std::move(thumbnail);
    best_longer = longer;
  }
  return best;
}

}  // namespace

std::string HeifFailureText(int code, int subcode, const char* message, HeifStep step) {
  if (code == heif_error_Memory_allocation_error) return "not enough memory";
  std::string text = message != nullptr ? message : "";
  // Some messages end in a line end, some in its two characters.
  while (!text.empty()) {
    if (std::isspace(static_cast<unsigned char>(text.back()))) {
      text.pop_back();
    } else if (text.ends_with("\\n")) {
      text.resize(text.size() - 2);
    } else {
      break;
    }
  }
  const bool unspecified = text.empty() || text.ends_with("Unspecified");
  if (!unspecified || subcode != heif_suberror_Unspecified) return text;
  switch (step) {
    case HeifStep::kStructure:
      return "the HEIF structure could not be read: damaged data";
    case HeifStep::kHevcDecode:
      return "the HEVC decoder failed: damaged data or not enough memory";
    case HeifStep::kAv1Decode:
      return "the AV1 decoder failed: damaged data or not enough memory";
  }
  return text;
}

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
  const ReadStatus status = StartHeif(data, file);
  if (status != ReadStatus::kDecoded) return {status, {}, file.failure};
  return ProbeResult::Probed(file.width, file.height, file.depth);
}

ReadResult ReadHeif(std::span<const uint8_t> data) {
  HeifFile file;
  const ReadStatus status = StartHeif(data, file);
  if (status != ReadStatus::kDecoded) return {status, std::nullopt, file.failure};
  return DecodeHandle(file, file.primary.get(), file.width, file.height);
}

ReadResult ReadHeifAtLeast(std::span<const uint8_t> data, int64_t min_longer_side,
                           ImageHeader* full) {
  HeifFile file;
  const ReadStatus status = StartHeif(data, file);
  if (status != ReadStatus::kDecoded) return {status, std::nullopt, file.failure};
  *full = {file.width, file.height, file.depth};
  if (HandleHandle thumbnail = FindThumbnail(file, min_longer_side)) {
    const int width = file.heif->image_handle_get_width(thumbnail.get());
    const int height = file.heif->image_handle_get_height(thumbnail.get());
    ReadResult small = DecodeHandle(file, thumbnail.get(), width, height);
    if (small.status == ReadStatus::kDecoded) return small;
  }
  return DecodeHandle(file, file.primary.get(), file.width, file.height);
}

}  // namespace quillon
