#include "imagefiles/webp_reader.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "image/orient.h"
#include "imagefiles/colour_profile.h"
#include "imagefiles/exif_orientation.h"
#include "imagefiles/fill_budget.h"
#include "imagefiles/loaded_image_alloc.h"
#include "imagefiles/read_reasons.h"

namespace quillon {
namespace {

constexpr char kDamagedWebp[] = "damaged WebP data";

// A lossless WebP of one flat colour codes a few thousand pixels a byte;
// beyond the always-allowed size we ask no more of a file than of a JPEG.
constexpr int64_t kMaxWebpPixelsPerByte = 16384;

struct DemuxerDeleter {
  void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};
using DemuxerHandle = std::unique_ptr<WebPDemuxer, DemuxerDeleter>;

struct AnimDecoderDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};
using AnimDecoderHandle = std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter>;

// What the container says before any pixel is decoded.
struct WebpHeader {
  int width = 0;
  int height = 0;
  int depth = 24;
  bool animated = false;
  int orientation = kOrientationUpright;
  std::span<const uint8_t> icc;  // inside the file's data
};

// A metadata chunk of the container (ICCP, EXIF), or nothing.
std::span<const uint8_t> FindChunk(const WebPDemuxer* demuxer, const char fourcc[5]) {
  WebPChunkIterator chunk;
  if (!WebPDemuxGetChunk(demuxer, fourcc, 1, &chunk)) return {};
  std::span<const uint8_t> bytes(chunk.chunk.bytes, chunk.chunk.size);
  WebPDemuxReleaseChunkIterator(&chunk);
  return bytes;  // the chunk iterator points into the file's data
}

// Writers differ on whether the EXIF chunk keeps JPEG's "Exif\0\0" prefix.
int ExifChunkOrientation(std::span<const uint8_t> exif) {
  static constexpr uint8_t kPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (exif.size() >= sizeof kPrefix && std::equal(kPrefix, kPrefix + 6, exif.begin())) {
    exif = exif.subspan(sizeof kPrefix);
  }
  return exif.empty() ? kOrientationUpright : ReadTiffOrientation(exif);
}

// The acceptance test and the size checks, shared by the reader and its
// probe. A file that opens as WebP is ours: when it is damaged, the load
// fails here rather than trying it as a format without a signature.
// `why` receives the reason for a refusal.
ReadStatus StartWebp(std::span<const uint8_t> data, DemuxerHandle& demuxer, WebpHeader& header,
                     std::string& why) {
  if (!HasWebpSignature(data)) return ReadStatus::kNotMine;
  WebPBitstreamFeatures features;
  if (const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &features);
      status != VP8_STATUS_OK) {
    why = status == VP8_STATUS_NOT_ENOUGH_DATA ? TruncatedReason(data.size()) : kDamagedWebp;
    return ReadStatus::kFailed;
  }
  header.width = features.width;
  header.height = features.height;
  header.depth = features.has_alpha ? 32 : 24;
  header.animated = features.has_animation != 0;
  if (!FitsWholeDecode(header.width, header.height) ||
      !WithinCompressedBudget(header.width, header.height, data.size(), kMaxWebpPixelsPerByte)) {
    why = SizeReason(
        header.width, header.height, data.size(),
        WithinCompressedBudget(header.width, header.height, data.size(), kMaxWebpPixelsPerByte));
    return ReadStatus::kFailed;
  }
  const WebPData whole{data.data(), data.size()};
  demuxer.reset(WebPDemux(&whole));
  if (!demuxer) {
    why = kDamagedWebp;
    return ReadStatus::kFailed;
  }
  const uint32_t flags = WebPDemuxGetI(demuxer.get(), WEBP_FF_FORMAT_FLAGS);
  if (flags & ICCP_FLAG) header.icc = FindChunk(demuxer.get(), "ICCP");
  if (flags & EXIF_FLAG)
    header.orientation = ExifChunkOrientation(FindChunk(demuxer.get(), "EXIF"));
  return ReadStatus::kDecoded;
}

// The first frame of an animation, as the animation shows it: drawn onto
// the canvas, which the decoder owns until it is deleted.
bool DecodeFirstFrame(std::span<const uint8_t> data, Image& image) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return false;
  options.color_mode = MODE_BGRA;
  options.use_threads = 0;  // files are decoded in parallel already
  const WebPData whole{data.data(), data.size()};
  AnimDecoderHandle decoder(WebPAnimDecoderNew(&whole, &options));
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!decoder || !WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) return false;
  const size_t pixels = static_cast<size_t>(image.width()) * static_cast<size_t>(image.height());
  if (image.depth() == 32) {
    std::memcpy(image.data(), canvas, pixels * 4);
    return true;
  }
  uint8_t* out = image.data();
  for (size_t i = 0; i < pixels; ++i, canvas += 4, out += 3) std::memcpy(out, canvas, 3);
  return true;
}

bool DecodeStill(std::span<const uint8_t> data, Image& image) {
  const size_t size = image.byte_count();
  const int stride = static_cast<int>(image.stride());
  const uint8_t* decoded =
      image.depth() == 32 ? WebPDecodeBGRAInto(data.data(), data.size(), image.data(), size, stride)
                          : WebPDecodeBGRInto(data.data(), data.size(), image.data(), size, stride);
  return decoded != nullptr;
}

// The stored size scaled so that its longer side is `longer` (rounded up,
// at least one pixel), or the stored size when that is no larger.
void ScaledSize(const WebpHeader& header, int64_t longer, int& width, int& height) {
  width = header.width;
  height = header.height;
  const int64_t stored_longer = std::max(width, height);
  if (longer <= 0 || longer >= stored_longer) return;
  width = static_cast<int>(
      std::max<int64_t>(1, (header.width * longer + stored_longer - 1) / stored_longer));
  height = static_cast<int>(
      std::max<int64_t>(1, (header.height * longer + stored_longer - 1) / stored_longer));
}

// libwebp's own scaling averages the pixels it drops while it decodes.
bool DecodeScaled(std::span<const uint8_t> data, Image& image) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return false;
  config.options.use_scaling = 1;
  config.options.scaled_width = image.width();
  config.options.scaled_height = image.height();
  config.output.colorspace = image.depth() == 32 ? MODE_BGRA : MODE_BGR;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.data();
  config.output.u.RGBA.stride = static_cast<int>(image.stride());
  config.output.u.RGBA.size = image.byte_count();
  const bool decoded = WebPDecode(data.data(), data.size(), &config) == VP8_STATUS_OK;
  WebPFreeDecBuffer(&config.output);  // nothing of ours: the memory is external
  return decoded;
}

}  // namespace

bool HasWebpSignature(std::span<const uint8_t> head) {
  return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
         std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

ProbeResult ProbeWebp(std::span<const uint8_t> data) {
  DemuxerHandle demuxer;
  WebpHeader header;
  std::string why;
  const ReadStatus status = StartWebp(data, demuxer, header, why);
  if (status != ReadStatus::kDecoded) return {status, {}, why};
  if (OrientationSwapsSides(header.orientation)) {
    return ProbeResult::Probed(header.height, header.width, header.depth);
  }
  return ProbeResult::Probed(header.width, header.height, header.depth);
}

ReadResult ReadWebp(std::span<const uint8_t> data) {
  DemuxerHandle demuxer;
  WebpHeader header;
  std::string why;
  const ReadStatus status = StartWebp(data, demuxer, header, why);
  if (status != ReadStatus::kDecoded) return {status, std::nullopt, why};
  std::optional<LoadedImage> image =
      AllocateLoadedImage(header.width, header.height, header.depth, /*zeroed=*/false);
  if (!image) return ReadResult::Failed();
  const bool decoded = header.animated ? DecodeFirstFrame(data, *image) : DecodeStill(data, *image);
  if (!decoded) return ReadResult::Failed(kDamagedWebp);
  ConvertImageColours(
      FindColourTransform(header.icc, StoredColours::kRgb, image->bytes_per_pixel()).get(), *image);
  return ReadResult::FromImage(OrientImage(std::move(*image), header.orientation));
}

ReadResult ReadWebpAtLeast(std::span<const uint8_t> data, int64_t min_longer_side,
                           ImageHeader* full) {
  DemuxerHandle demuxer;
  WebpHeader header;
  std::string why;
  const ReadStatus status = StartWebp(data, demuxer, header, why);
  if (status != ReadStatus::kDecoded) return {status, std::nullopt, why};
  const bool swaps = OrientationSwapsSides(header.orientation);
  *full = {swaps ? header.height : header.width, swaps ? header.width : header.height,
           header.depth};
  if (header.animated) return ReadWebp(data);
  int width = 0;
  int height = 0;
  ScaledSize(header, min_longer_side, width, height);
  std::optional<LoadedImage> image = AllocateLoadedImage(width, height, header.depth,
                                                         /*zeroed=*/false);
  if (!image) return ReadResult::Failed();
  const bool scaled = width != header.width || height != header.height;
  if (!(scaled ? DecodeScaled(data, *image) : DecodeStill(data, *image))) {
    return ReadResult::Failed(kDamagedWebp);
  }
  ConvertImageColours(
      FindColourTransform(header.icc, StoredColours::kRgb, image->bytes_per_pixel()).get(), *image);
  return ReadResult::FromImage(OrientImage(std::move(*image), header.orientation));
}

}  // namespace quillon
