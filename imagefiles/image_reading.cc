#include "imagefiles/image_reading.h"

#include "imagefiles/file_bytes.h"
#include "imagefiles/loaded_image_alloc.h"

namespace quillon {
namespace {

// Offers the data to the icon reader, then to the registered readers in
// their order, through `offer` (a reader's read or probe); the first answer
// that is not kNotMine decides. Reading and probing choose alike.
template <typename Result, typename Offer>
Result FirstAcceptance(std::span<const uint8_t> data, std::string_view* format_name,
                       const Offer& offer) {
  if (format_name) *format_name = {};
  auto accepts = [&](const ImageReader& reader, Result& result) {
    result = offer(reader, data);
    if (result.status == ReadStatus::kNotMine) return false;
    if (format_name) *format_name = reader.name;
    return true;
  };
  Result result;
  if (accepts(IconReader(), result)) return result;
  for (const ImageReader& reader : RegisteredReaders()) {
    if (accepts(reader, result)) return result;
  }
  return Result{};
}

}  // namespace

std::optional<LoadedImage> DecodeImageData(std::span<const uint8_t> data,
                                           std::string_view* format_name) {
  ReadResult result = FirstAcceptance<ReadResult>(
      data, format_name,
      [](const ImageReader& r, std::span<const uint8_t> d) { return r.read(d); });
  if (result.status != ReadStatus::kDecoded || !result.image) return std::nullopt;
  const LoadedImage& image = *result.image;
  if (!IsLoadableSize(image.width(), image.height(), image.depth())) return std::nullopt;
  return std::move(result.image);
}

std::optional<ImageHeader> ProbeImageData(std::span<const uint8_t> data,
                                          std::string_view* format_name) {
  const ProbeResult result = FirstAcceptance<ProbeResult>(
      data, format_name,
      [](const ImageReader& r, std::span<const uint8_t> d) { return r.probe(d); });
  if (result.status != ReadStatus::kDecoded) return std::nullopt;
  const ImageHeader& header = result.header;
  if (!IsLoadableSize(header.width, header.height, header.depth)) return std::nullopt;
  return header;
}

std::optional<ImageHeader> ProbeImageFile(const std::string& path, std::string_view* format_name) {
  if (format_name) *format_name = {};
  std::optional<FileBytes> content = ReadWholeFile(path);
  if (!content) return std::nullopt;
  return ProbeImageData(content->span(), format_name);
}

std::optional<LoadedImage> LoadImageFile(const std::string& path, std::string_view* format_name) {
  if (format_name) *format_name = {};
  std::optional<FileBytes> content = ReadWholeFile(path);
  if (!content) return std::nullopt;
  return DecodeImageData(content->span(), format_name);
}

}  // namespace quillon
