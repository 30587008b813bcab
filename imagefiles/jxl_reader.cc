#include "imagefiles/jxl_reader.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imagefiles/colour_profile.h"
#include "imagefiles/fill_budget.h"
#include "imagefiles/jxl_library.h"
#include "imagefiles/loaded_image_alloc.h"
#include "imagefiles/read_reasons.h"

namespace quillon {
namespace {

// A flat JPEG XL codes a great many pixels a byte; beyond the
// always-allowed size we ask no more of a file than of a JPEG.
constexpr int64_t kMaxJxlPixelsPerByte = 16384;

// A decoder exists only once the library is loaded.
struct DecoderDeleter {
  void operator()(JxlDecoder* decoder) const { LoadJxl()->decoder_destroy(decoder); }
};
using DecoderHandle = std::unique_ptr<JxlDecoder, DecoderDeleter>;

struct JxlFile {
  const JxlCalls* jxl = nullptr;
  std::string failure;  // why the file could not be read, when it is known
  DecoderHandle decoder;
  JxlBasicInfo info{};
  int depth = 24;
  bool grey = false;
};

// The acceptance test and the size checks, shared by the reader and its
// probe, up to the basic information. libjxl turns the picture upright
// itself (its default), and gives the upright size here. A file with the
// JPEG XL signature is ours: when it is damaged, the load fails here.
// `file.failure` receives the reason for a refusal.
ReadStatus StartJxl(std::span<const uint8_t> data, JxlFile& file, int events) {
  if (!HasJxlSignature(data)) return ReadStatus::kNotMine;
  file.jxl = LoadJxl();
  if (file.jxl == nullptr) {
    file.failure = std::string("libjxl could not be loaded: ") + LoadJxlError();
    return ReadStatus::kFailed;
  }
  const JxlCalls& jxl = *file.jxl;
  file.decoder.reset(jxl.decoder_create(nullptr));
  JxlDecoder* decoder = file.decoder.get();
  if (!decoder ||
      jxl.decoder_subscribe_events(decoder, JXL_DEC_BASIC_INFO | events) != JXL_DEC_SUCCESS ||
      jxl.decoder_set_input(decoder, data.data(), data.size()) != JXL_DEC_SUCCESS) {
    return ReadStatus::kFailed;
  }
  jxl.decoder_close_input(decoder);
  const JxlDecoderStatus status = jxl.decoder_process_input(decoder);
  if (status != JXL_DEC_BASIC_INFO ||
      jxl.decoder_get_basic_info(decoder, &file.info) != JXL_DEC_SUCCESS) {
    file.failure =
        status == JXL_DEC_NEED_MORE_INPUT ? TruncatedReason(data.size()) : "damaged JPEG XL data";
    return ReadStatus::kFailed;
  }
  file.depth = file.info.alpha_bits > 0 ? 32 : 24;
  file.grey = file.info.num_color_channels == 1;
  const int64_t width = file.info.xsize;
  const int64_t height = file.info.ysize;
  if (!FitsWholeDecode(width, height) ||
      !WithinCompressedBudget(width, height, data.size(), kMaxJxlPixelsPerByte)) {
    file.failure =
        SizeReason(width, height, data.size(),
                   WithinCompressedBudget(width, height, data.size(), kMaxJxlPixelsPerByte));
    return ReadStatus::kFailed;
  }
  return ReadStatus::kDecoded;
}

// Pictures coded in XYB have no stored RGB values of their own: asked for
// sRGB, libjxl gives it directly (with colour management switched off, the
// picture's original space instead).
void PreferSrgb(const JxlFile& file) {
  if (file.info.uses_original_profile || !ColourManagementEnabled()) return;
  JxlColorEncoding srgb{};
  srgb.color_space = file.grey ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
  srgb.white_point = JXL_WHITE_POINT_D65;
  srgb.primaries = JXL_PRIMARIES_SRGB;
  srgb.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
  srgb.rendering_intent = JXL_RENDERING_INTENT_RELATIVE;
  file.jxl->decoder_set_preferred_color_profile(file.decoder.get(), &srgb);
}

// The profile of the pixels the decoder gives.
std::vector<uint8_t> OutputProfile(const JxlCalls& jxl, JxlDecoder* decoder) {
  size_t size = 0;
  if (jxl.decoder_get_icc_profile_size(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
          JXL_DEC_SUCCESS ||
      size == 0) {
    return {};
  }
  std::vector<uint8_t> icc(size);
  if (jxl.decoder_get_color_as_icc_profile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                           icc.data(), size) != JXL_DEC_SUCCESS) {
    return {};
  }
  return icc;
}

// libjxl gives red, green, blue (alpha), or grey (alpha); the image holds
// blue, green, red (alpha).
void ToImageOrder(const std::vector<uint8_t>& decoded, int channels, Image& image) {
  const size_t pixels = static_cast<size_t>(image.width()) * static_cast<size_t>(image.height());
  const int out_bytes = image.bytes_per_pixel();
  const uint8_t* src = decoded.data();
  uint8_t* dst = image.data();
  for (size_t i = 0; i < pixels; ++i, src += channels, dst += out_bytes) {
    const bool grey = channels <= 2;
    dst[0] = grey ? src[0] : src[2];
    dst[1] = grey ? src[0] : src[1];
    dst[2] = src[0];
    if (out_bytes == 4) dst[3] = src[channels - 1];
  }
}

// Runs the decoder to the end of the first frame (an animation's first
// frame, drawn onto its canvas).
bool DecodeJxl(JxlFile& file, Image& image, std::vector<uint8_t>& icc) {
  const JxlCalls& jxl = *file.jxl;
  JxlDecoder* decoder = file.decoder.get();
  const uint32_t colour_channels = file.grey ? 1 : 3;
  const JxlPixelFormat format{colour_channels + (image.depth() == 32 ? 1u : 0u), JXL_TYPE_UINT8,
                              JXL_NATIVE_ENDIAN, 0};
  std::vector<uint8_t> decoded;
  for (;;) {
    switch (jxl.decoder_process_input(decoder)) {
      case JXL_DEC_COLOR_ENCODING:
        PreferSrgb(file);
        icc = OutputProfile(jxl, decoder);
        break;
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        size_t size = 0;
        if (jxl.decoder_image_out_buffer_size(decoder, &format, &size) != JXL_DEC_SUCCESS ||
            size != static_cast<size_t>(image.width()) * image.height() * format.num_channels) {
          return false;
        }
        decoded.resize(size);
        if (jxl.decoder_set_image_out_buffer(decoder, &format, decoded.data(), size) !=
            JXL_DEC_SUCCESS) {
          return false;
        }
        break;
      }
      case JXL_DEC_FULL_IMAGE:
        if (decoded.empty()) return false;
        ToImageOrder(decoded, static_cast<int>(format.num_channels), image);
        return true;
      default:
        return false;  // an error, or data that ends before the first frame
    }
  }
}

}  // namespace

// Tested here rather than by libjxl, which would be loaded for every file
// that reaches this reader.
bool HasJxlSignature(std::span<const uint8_t> head) {
  static constexpr uint8_t kCodestream[] = {0xFF, 0x0A};
  static constexpr uint8_t kContainer[] = {0,   0,   0,    0x0C, 'J',  'X',
                                           'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  const auto starts_with = [&](std::span<const uint8_t> signature) {
    return head.size() >= signature.size() &&
           std::equal(signature.begin(), signature.end(), head.begin());
  };
  return starts_with(kCodestream) || starts_with(kContainer);
}

ProbeResult ProbeJxl(std::span<const uint8_t> data) {
  JxlFile file;
  const ReadStatus status = StartJxl(data, file, 0);
  if (status != ReadStatus::kDecoded) return {status, {}, file.failure};
  return ProbeResult::Probed(file.info.xsize, file.info.ysize, file.depth);
}

ReadResult ReadJxl(std::span<const uint8_t> data) {
  JxlFile file;
  const ReadStatus status = StartJxl(data, file, JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE);
  if (status != ReadStatus::kDecoded) return {status, std::nullopt, file.failure};
  std::optional<LoadedImage> image =
      AllocateLoadedImage(file.info.xsize, file.info.ysize, file.depth, /*zeroed=*/false);
  std::vector<uint8_t> icc;
  if (!image) return ReadResult::Failed();
  if (!DecodeJxl(file, *image, icc)) return ReadResult::Failed("damaged JPEG XL data");
  const StoredColours stored = file.grey ? StoredColours::kGrey : StoredColours::kRgb;
  ConvertImageColours(FindColourTransform(icc, stored, image->bytes_per_pixel()).get(), *image);
  return ReadResult::Decoded(std::move(*image));
}

}  // namespace quillon
