#include "imagefiles/jxl_reader.h"

#include <jxl/decode.h>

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

// A flat JPEG XL codes a great many pixels a byte; beyond the
// always-allowed size we ask no more of a file than of a JPEG.
constexpr int64_t kMaxJxlPixelsPerByte = 16384;

struct DecoderDeleter {
  void operator()(JxlDecoder* decoder) const { JxlDecoderDestroy(decoder); }
};
using DecoderHandle = std::unique_ptr<JxlDecoder, DecoderDeleter>;

struct JxlFile {
  DecoderHandle decoder;
  JxlBasicInfo info{};
  int depth = 24;
  bool grey = false;
};

// The acceptance test and the size checks, shared by the reader and its
// probe, up to the basic information. libjxl turns the picture upright
// itself (its default), and gives the upright size here. A file with the
// JPEG XL signature is ours: when it is damaged, the load fails here.
// `why` receives the reason for a refusal.
ReadStatus StartJxl(std::span<const uint8_t> data, JxlFile& file, int events, std::string& why) {
  if (!HasJxlSignature(data)) return ReadStatus::kNotMine;
  file.decoder.reset(JxlDecoderCreate(nullptr));
  JxlDecoder* decoder = file.decoder.get();
  if (!decoder ||
      JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | events) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(decoder, data.data(), data.size()) != JXL_DEC_SUCCESS) {
    return ReadStatus::kFailed;
  }
  JxlDecoderCloseInput(decoder);
  const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
  if (status != JXL_DEC_BASIC_INFO ||
      JxlDecoderGetBasicInfo(decoder, &file.info) != JXL_DEC_SUCCESS) {
    why = status == JXL_DEC_NEED_MORE_INPUT ? TruncatedReason(data.size()) : "damaged JPEG XL data";
    return ReadStatus::kFailed;
  }
  file.depth = file.info.alpha_bits > 0 ? 32 : 24;
  file.grey = file.info.num_color_channels == 1;
  const int64_t width = file.info.xsize;
  const int64_t height = file.info.ysize;
  if (!IsLoadableSize(width, height, file.depth) ||
      !WithinCompressedBudget(width, height, data.size(), kMaxJxlPixelsPerByte)) {
    why = SizeReason(width, height, data.size(), IsLoadableSize(width, height, file.depth));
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
  JxlDecoderSetPreferredColorProfile(file.decoder.get(), &srgb);
}

// The profile of the pixels the decoder gives.
std::vector<uint8_t> OutputProfile(JxlDecoder* decoder) {
  size_t size = 0;
  if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
          JXL_DEC_SUCCESS ||
      size == 0) {
    return {};
  }
  std::vector<uint8_t> icc(size);
  if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(),
                                     size) != JXL_DEC_SUCCESS) {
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
  JxlDecoder* decoder = file.decoder.get();
  const uint32_t colour_channels = file.grey ? 1 : 3;
  const JxlPixelFormat format{colour_channels + (image.depth() == 32 ? 1u : 0u), JXL_TYPE_UINT8,
                              JXL_NATIVE_ENDIAN, 0};
  std::vector<uint8_t> decoded;
  for (;;) {
    switch (JxlDecoderProcessInput(decoder)) {
      case JXL_DEC_COLOR_ENCODING:
        PreferSrgb(file);
        icc = OutputProfile(decoder);
        break;
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        size_t size = 0;
        if (JxlDecoderImageOutBufferSize(decoder, &format, &size) != JXL_DEC_SUCCESS ||
            size != static_cast<size_t>(image.width()) * image.height() * format.num_channels) {
          return false;
        }
        decoded.resize(size);
        if (JxlDecoderSetImageOutBuffer(decoder, &format, decoded.data(), size) !=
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

bool HasJxlSignature(std::span<const uint8_t> head) {
  const JxlSignature signature = JxlSignatureCheck(head.data(), head.size());
  return signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER;
}

ProbeResult ProbeJxl(std::span<const uint8_t> data) {
  JxlFile file;
  std::string why;
  const ReadStatus status = StartJxl(data, file, 0, why);
  if (status != ReadStatus::kDecoded) return {status, {}, why};
  return ProbeResult::Probed(file.info.xsize, file.info.ysize, file.depth);
}

ReadResult ReadJxl(std::span<const uint8_t> data) {
  JxlFile file;
  std::string why;
  const ReadStatus status = StartJxl(data, file, JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE, why);
  if (status != ReadStatus::kDecoded) return {status, std::nullopt, why};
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
