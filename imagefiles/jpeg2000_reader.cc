#include "imagefiles/jpeg2000_reader.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imagefiles/colour_profile.h"
#include "imagefiles/loaded_image_alloc.h"
#include "imagefiles/read_reasons.h"

namespace quillon {
namespace {

constexpr uint8_t kJp2SignatureBox[] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50,
                                        0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
constexpr uint8_t kJp2Short[] = {0x0D, 0x0A, 0x87, 0x0A};
constexpr uint8_t kCodestream[] = {0xFF, 0x4F, 0xFF, 0x51};
constexpr size_t kMinBytes = 13;  // more than the 12-byte signature box

bool StartsWith(std::span<const uint8_t> data, std::span<const uint8_t> prefix) {
  return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

std::optional<OPJ_CODEC_FORMAT> FormatOf(std::span<const uint8_t> data) {
  if (data.size() < kMinBytes) return std::nullopt;
  if (StartsWith(data, kJp2SignatureBox) || StartsWith(data, kJp2Short)) return OPJ_CODEC_JP2;
  if (StartsWith(data, kCodestream)) return OPJ_CODEC_J2K;
  return std::nullopt;
}

// What the codestream's image and tile size marker (SIZ) declares, read
// before OpenJPEG sees the data: its header reading already builds a
// structure for every tile, which takes seconds for the 49000 tiles that a
// 90-byte file can declare.
struct SizeMarker {
  uint64_t width;
  uint64_t height;
  uint64_t tiles;
};

uint64_t BigEndian(std::span<const uint8_t> data, size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = value << 8 | data[at + i];
  return value;
}

// Where the codestream starts: at 0 for a raw one, else in the JP2 file's
// contiguous codestream box, found by walking the top-level boxes.
std::optional<size_t> CodestreamStart(std::span<const uint8_t> data, OPJ_CODEC_FORMAT format) {
  if (format == OPJ_CODEC_J2K) return 0;
  size_t at = 0;
  while (data.size() - at >= 8) {
    uint64_t length = BigEndian(data, at, 4);
    const uint64_t type = BigEndian(data, at + 4, 4);
    size_t header = 8;
    if (length == 1) {
      if (data.size() - at < 16) return std::nullopt;
      length = BigEndian(data, at + 8, 8);
      header = 16;
    }
    if (type == 0x6A703263) return at + header;  // 'jp2c'
    if (length == 0 || length < header || length > data.size() - at) return std::nullopt;
    at += static_cast<size_t>(length);
  }
  return std::nullopt;
}

std::optional<SizeMarker> ReadSizeMarker(std::span<const uint8_t> data, OPJ_CODEC_FORMAT format) {
  std::optional<size_t> start = CodestreamStart(data, format);
  constexpr size_t kSizeMarkerBytes = 42;  // SOC, SIZ up to Csiz
  if (!start || data.size() - *start < kSizeMarkerBytes) return std::nullopt;
  std::span<const uint8_t> siz = data.subspan(*start, kSizeMarkerBytes);
  if (BigEndian(siz, 0, 4) != 0xFF4FFF51) return std::nullopt;
  const uint64_t x1 = BigEndian(siz, 8, 4), y1 = BigEndian(siz, 12, 4);
  const uint64_t x0 = BigEndian(siz, 16, 4), y0 = BigEndian(siz, 20, 4);
  const uint64_t tile_width = BigEndian(siz, 24, 4), tile_height = BigEndian(siz, 28, 4);
  const uint64_t tile_x0 = BigEndian(siz, 32, 4), tile_y0 = BigEndian(siz, 36, 4);
  // Inconsistent values are OpenJPEG's to report.
  if (x1 <= x0 || y1 <= y0 || tile_width == 0 || tile_height == 0 || tile_x0 > x0 || tile_y0 > y0) {
    return std::nullopt;
  }
  const uint64_t across = (x1 - tile_x0 + tile_width - 1) / tile_width;
  const uint64_t down = (y1 - tile_y0 + tile_height - 1) / tile_height;
  return SizeMarker{x1 - x0, y1 - y0, across * down};
}

// Every tile has at least one tile-part, whose start of tile and start of
// data markers take 14 bytes: a codestream that declares more tiles than
// its data can hold that way is not one that decodes.
bool DeclaresPossibleImage(const SizeMarker& size, size_t data_bytes) {
  constexpr uint64_t kMinTileBytes = 14;
  return IsLoadableSize(static_cast<int64_t>(std::min<uint64_t>(size.width, INT64_MAX)),
                        static_cast<int64_t>(std::min<uint64_t>(size.height, INT64_MAX))) &&
         size.tiles <= data_bytes / kMinTileBytes;
}

// OpenJPEG's stream over the file data; it never moves outside the data.
struct MemoryStream {
  const uint8_t* data;
  OPJ_UINT64 size;
  OPJ_UINT64 position;
};

OPJ_SIZE_T ReadStream(void* out, OPJ_SIZE_T count, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  OPJ_UINT64 left = s->size - s->position;
  if (left == 0) return static_cast<OPJ_SIZE_T>(-1);
  OPJ_SIZE_T n = static_cast<OPJ_SIZE_T>(std::min<OPJ_UINT64>(count, left));
  std::memcpy(out, s->data + s->position, n);
  s->position += n;
  return n;
}

OPJ_OFF_T SkipStream(OPJ_OFF_T count, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (count < 0 ? static_cast<OPJ_UINT64>(-count) > s->position
                : static_cast<OPJ_UINT64>(count) > s->size - s->position) {
    return -1;
  }
  s->position = static_cast<OPJ_UINT64>(static_cast<OPJ_OFF_T>(s->position) + count);
  return count;
}

OPJ_BOOL SeekStream(OPJ_OFF_T offset, void* user) {
  auto* s = static_cast<MemoryStream*>(user);
  if (offset < 0 || static_cast<OPJ_UINT64>(offset) > s->size) return OPJ_FALSE;
  s->position = static_cast<OPJ_UINT64>(offset);
  return OPJ_TRUE;
}

void OnOpjMessage(const char*, void*) {}

// Keeps OpenJPEG's last error, without its line end, in the std::string
// given as the handler's data.
void OnOpjError(const char* message, void* data) {
  if (message == nullptr || data == nullptr) return;
  std::string& error = *static_cast<std::string*>(data);
  error = message;
  while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
}

struct CodecDeleter {
  void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
  void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter {
  void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using CodecPtr = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPtr = std::unique_ptr<opj_stream_t, StreamDeleter>;
using OpjImagePtr = std::unique_ptr<opj_image_t, ImageDeleter>;

StreamPtr OpenStream(MemoryStream* source) {
  StreamPtr stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
  if (!stream) return nullptr;
  opj_stream_set_user_data(stream.get(), source, nullptr);
  opj_stream_set_user_data_length(stream.get(), source->size);
  opj_stream_set_read_function(stream.get(), ReadStream);
  opj_stream_set_skip_function(stream.get(), SkipStream);
  opj_stream_set_seek_function(stream.get(), SeekStream);
  return stream;
}

// `error` receives the library's error messages; it must outlive the codec.
CodecPtr OpenCodec(OPJ_CODEC_FORMAT format, std::string* error) {
  CodecPtr codec(opj_create_decompress(format));
  if (!codec) return nullptr;
  opj_set_info_handler(codec.get(), OnOpjMessage, nullptr);
  opj_set_warning_handler(codec.get(), OnOpjMessage, nullptr);
  opj_set_error_handler(codec.get(), OnOpjError, error);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!opj_setup_decoder(codec.get(), &parameters)) return nullptr;
  return codec;
}

// Samples become 8 bits: signed ones are moved up by half their range so
// that their zero is mid-grey; precisions above 8 keep their top 8 bits (16
// bits: the high byte), precisions below 8 are stretched to the full range
// so that a 4-bit image is not nearly black.
struct SampleMapping {
  int precision;
  bool is_signed;

  uint8_t To8Bit(OPJ_INT32 sample) const {
    int64_t value = sample;
    if (is_signed) value += int64_t{1} << (precision - 1);
    int64_t max = (int64_t{1} << precision) - 1;
    value = std::clamp<int64_t>(value, 0, max);
    if (precision == 8) return static_cast<uint8_t>(value);
    if (precision > 8) return static_cast<uint8_t>(value >> (precision - 8));
    return static_cast<uint8_t>(value * 255 / max);
  }
};

// Component column (or row) that covers each image column (row): the nearest
// sample at or before it on the reference grid, clamped to the component.
// Subsampled components are spread over the whole image that way.
std::vector<OPJ_UINT32> SampleIndexes(OPJ_UINT32 image_origin, int image_size, OPJ_UINT32 step,
                                      OPJ_UINT32 comp_origin, OPJ_UINT32 comp_size) {
  std::vector<OPJ_UINT32> indexes(static_cast<size_t>(image_size));
  for (int i = 0; i < image_size; ++i) {
    int64_t index = (int64_t{image_origin} + i) / step - int64_t{comp_origin};
    indexes[static_cast<size_t>(i)] =
        static_cast<OPJ_UINT32>(std::clamp<int64_t>(index, 0, int64_t{comp_size} - 1));
  }
  return indexes;
}

bool IsUsableComponent(const opj_image_comp_t& comp) {
  return comp.data && comp.w > 0 && comp.h > 0 && comp.dx > 0 && comp.dy > 0 && comp.prec >= 1 &&
         comp.prec <= 31;
}

// A side on the reference grid at 1 / 2^reduce, as OpenJPEG rounds it.
OPJ_UINT32 Reduced(OPJ_UINT32 side, OPJ_UINT32 reduce) {
  return static_cast<OPJ_UINT32>((uint64_t{side} + (uint64_t{1} << reduce) - 1) >> reduce);
}

// A decode at 1 / 2^reduce keeps the image's and components' origins on the
// full grid and only the components' sizes reduced.
void WriteComponent(const opj_image_t& source, const opj_image_comp_t& comp, int channel,
                    OPJ_UINT32 reduce, LoadedImage& image) {
  // Image channels are stored blue, green, red, alpha.
  static constexpr int kChannelOffset[] = {2, 1, 0, 3};
  const int offset = kChannelOffset[channel];
  const int bytes = image.bytes_per_pixel();
  const SampleMapping mapping{static_cast<int>(comp.prec), comp.sgnd != 0};
  std::vector<OPJ_UINT32> columns = SampleIndexes(Reduced(source.x0, reduce), image.width(),
                                                  comp.dx, Reduced(comp.x0, reduce), comp.w);
  std::vector<OPJ_UINT32> rows = SampleIndexes(Reduced(source.y0, reduce), image.height(), comp.dy,
                                               Reduced(comp.y0, reduce), comp.h);
  for (int y = 0; y < image.height(); ++y) {
    const OPJ_INT32* samples = comp.data + size_t{rows[static_cast<size_t>(y)]} * comp.w;
    uint8_t* out = image.Row(y) + offset;
    for (int x = 0; x < image.width(); ++x, out += bytes) {
      *out = mapping.To8Bit(samples[columns[static_cast<size_t>(x)]]);
    }
  }
}

// Files whose colour box ("colr") says sYCC (or e-sYCC, which only widens
// the gamut the same encoding may reach) hold luma and two colour
// differences: red, green and blue are the BT.601 full-range matrix of them,
// as IEC 61966-2-1 defines sYCC. Subsampled chroma has already been spread
// over the pixels, and every sample brought to 8 bits with signed colour
// differences centred on 128, so one 8-bit conversion serves every
// precision.
bool IsYcc(const opj_image_t& image) {
  return image.color_space == OPJ_CLRSPC_SYCC || image.color_space == OPJ_CLRSPC_EYCC;
}

void YccToRgb(LoadedImage& image) {
  // The matrix in 16-bit fixed point; the added half rounds to nearest.
  constexpr int kCrToRed = 91881;    // 1.402
  constexpr int kCbToGreen = 22554;  // 0.344136
  constexpr int kCrToGreen = 46802;  // 0.714136
  constexpr int kCbToBlue = 116130;  // 1.772
  constexpr int kHalf = 1 << 15;
  auto to_8bit = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  const int bytes = image.bytes_per_pixel();
  for (int y = 0; y < image.height(); ++y) {
    uint8_t* p = image.Row(y);
    for (int x = 0; x < image.width(); ++x, p += bytes) {
      // Stored as channels: luma where red goes, Cb in green, Cr in blue.
      const int luma = p[2];
      const int cb = p[1] - 128;
      const int cr = p[0] - 128;
      p[2] = to_8bit(luma + ((kCrToRed * cr + kHalf) >> 16));
      p[1] = to_8bit(luma + ((-kCbToGreen * cb - kCrToGreen * cr + kHalf) >> 16));
      p[0] = to_8bit(luma + ((kCbToBlue * cb + kHalf) >> 16));
    }
  }
}

// The most halvings that keep the longer side at least `min_longer_side`,
// within the resolution levels that every tile-component holds by default.
OPJ_UINT32 ChooseReduce(opj_codec_t* codec, const opj_image_t& header, int64_t min_longer_side) {
  opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
  if (!info) return 0;
  const OPJ_UINT32 levels = info->m_default_tile_info.tccp_info
                                ? info->m_default_tile_info.tccp_info[0].numresolutions
                                : 1;
  opj_destroy_cstr_info(&info);
  const OPJ_UINT32 longer = std::max(header.x1 - header.x0, header.y1 - header.y0);
  OPJ_UINT32 reduce = 0;
  while (reduce + 1 < levels &&
         std::max(Reduced(header.x1, reduce + 1) - Reduced(header.x0, reduce + 1),
                  Reduced(header.y1, reduce + 1) - Reduced(header.y0, reduce + 1)) >=
             min_longer_side &&
         longer >> (reduce + 1) > 0) {
    ++reduce;
  }
  return reduce;
}

// `min_longer_side` 0 decodes the whole picture.
ReadResult ReadJpeg2000Reduced(std::span<const uint8_t> data, int64_t min_longer_side,
                               ImageHeader* full) {
  std::optional<OPJ_CODEC_FORMAT> format = FormatOf(data);
  if (!format) return ReadResult::NotMine();
  std::optional<SizeMarker> declared = ReadSizeMarker(data, *format);
  if (declared && !DeclaresPossibleImage(*declared, data.size())) {
    const auto side = [](uint64_t n) {
      return static_cast<int64_t>(std::min<uint64_t>(n, INT64_MAX));
    };
    std::string why =
        DeclaredSizeReason(side(declared->width), side(declared->height), data.size());
    return ReadResult::Failed(why);
  }
  std::string error;  // outlives the codec, which writes it
  MemoryStream source{data.data(), data.size(), 0};
  StreamPtr stream = OpenStream(&source);
  CodecPtr codec = OpenCodec(*format, &error);
  if (!stream || !codec) return ReadResult::NotMine();

  // Data that OpenJPEG refuses is left to the next reader, but says why
  // should none take it.
  const auto refused = [&error, &data] {
    return ReadResult{ReadStatus::kNotMine, std::nullopt,
                      error.empty() ? TruncatedReason(data.size()) : error};
  };
  opj_image_t* header = nullptr;
  bool header_read = opj_read_header(stream.get(), codec.get(), &header);
  OpjImagePtr owned(header);
  if (!header_read || !header) return refused();
  // Refused before decoding, which would allocate for the full size.
  if (header->x1 <= header->x0 || header->y1 <= header->y0 ||
      !FitsWholeDecode(header->x1 - header->x0, header->y1 - header->y0)) {
    const int64_t width = int64_t{header->x1} - header->x0;
    const int64_t height = int64_t{header->y1} - header->y0;
    return ReadResult::Failed(WholeDecodeReason(width, height));
  }
  const OPJ_UINT32 reduce =
      min_longer_side > 0 ? ChooseReduce(codec.get(), *header, min_longer_side) : 0;
  if (reduce > 0 && !opj_set_decoded_resolution_factor(codec.get(), reduce)) {
    return ReadResult::Failed();
  }
  if (!opj_decode(codec.get(), stream.get(), header)) return refused();
  // Grey images (1 or 2 components) are not taken; a JP2 palette has already
  // been expanded into its colour components here.
  if (header->numcomps != 3 && header->numcomps != 4) {
    return {ReadStatus::kNotMine, std::nullopt,
            UnsupportedReason("JPEG 2000 of " + std::to_string(header->numcomps) + " components")};
  }

  const opj_image_t& decoded = *header;
  for (OPJ_UINT32 c = 0; c < decoded.numcomps; ++c) {
    if (!IsUsableComponent(decoded.comps[c])) {
      return ReadResult::Failed(
          UnsupportedReason("JPEG 2000 with an empty or over-deep component"));
    }
  }
  const int depth = static_cast<int>(decoded.numcomps) * 8;
  if (full) *full = {decoded.x1 - decoded.x0, decoded.y1 - decoded.y0, depth};
  std::optional<LoadedImage> image = AllocateLoadedImage(
      Reduced(decoded.x1, reduce) - Reduced(decoded.x0, reduce),
      Reduced(decoded.y1, reduce) - Reduced(decoded.y0, reduce), depth, /*zeroed=*/false);
  if (!image) return ReadResult::Failed();
  for (OPJ_UINT32 c = 0; c < decoded.numcomps; ++c) {
    WriteComponent(decoded, decoded.comps[c], static_cast<int>(c), reduce, *image);
  }
  if (IsYcc(decoded)) YccToRgb(*image);
  // A JP2 colr box with an ICC profile reaches us as the image's profile.
  ConvertImageColours(FindColourTransform({decoded.icc_profile_buf, decoded.icc_profile_len},
                                          StoredColours::kRgb, image->bytes_per_pixel())
                          .get(),
                      *image);
  return ReadResult::Decoded(std::move(*image));
}

}  // namespace

ReadResult ReadJpeg2000(std::span<const uint8_t> data) {
  return ReadJpeg2000Reduced(data, 0, nullptr);
}

ReadResult ReadJpeg2000AtLeast(std::span<const uint8_t> data, int64_t min_longer_side,
                               ImageHeader* full) {
  return ReadJpeg2000Reduced(data, min_longer_side, full);
}

// Decoding is the probe here: its acceptance decodes the whole image.
ProbeResult ProbeJpeg2000(std::span<const uint8_t> data) {
  return ProbeResult::FromRead(ReadJpeg2000(data));
}

}  // namespace quillon
