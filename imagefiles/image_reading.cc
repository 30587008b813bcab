#include "imagefiles/image_reading.h"

#include <exception>
#include <new>

#include "image/memory_shortage.h"
#include "imagefiles/file_bytes.h"
#include "imagefiles/loaded_image_alloc.h"
#include "imagefiles/read_warnings.h"

namespace quillon {
namespace {

// A reader's containers throw std::bad_alloc when memory runs out (and
// std::length_error for sizes beyond them); to the caller that is a file
// that did not load, never an exception (a composer waiting for the file's
// width would wait forever).
template <typename Result, typename Work>
std::optional<Result> FailingOnShortage(const Work& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    NoteMemoryShortage();
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;  // any other failure of a decode fails the file
  }
}

std::optional<LoadedImage> Decode(std::span<const uint8_t> data, std::string_view* format_name) {
  if (format_name) *format_name = {};
  auto try_reader = [&](const ImageReader& reader) -> std::optional<ReadResult> {
    ReadResult result = reader.read(data);
    if (result.status == ReadStatus::kNotMine) return std::nullopt;
    if (format_name) *format_name = reader.name;
    return result;
  };
  std::optional<ReadResult> result = try_reader(IconReader());
  for (const ImageReader& reader : RegisteredReaders()) {
    if (result) break;
    result = try_reader(reader);
  }
  if (!result || result->status != ReadStatus::kDecoded || !result->image) return std::nullopt;
  const LoadedImage& image = *result->image;
  if (!IsLoadableSize(image.width(), image.height(), image.depth())) return std::nullopt;
  return std::move(result->image);
}

std::optional<ImageHeader> Probe(std::span<const uint8_t> data, std::string_view* format_name) {
  if (format_name) *format_name = {};
  auto try_reader = [&](const ImageReader& reader) -> std::optional<ProbeResult> {
    ProbeResult result = reader.probe(data);
    if (result.status == ReadStatus::kNotMine) return std::nullopt;
    if (format_name) *format_name = reader.name;
    return result;
  };
  std::optional<ProbeResult> result = try_reader(IconReader());
  for (const ImageReader& reader : RegisteredReaders()) {
    if (result) break;
    result = try_reader(reader);
  }
  if (!result || result->status != ReadStatus::kDecoded) return std::nullopt;
  const ImageHeader& header = result->header;
  if (!IsLoadableSize(header.width, header.height, header.depth)) return std::nullopt;
  return header;
}

}  // namespace

std::optional<LoadedImage> DecodeImageData(std::span<const uint8_t> data,
                                           std::string_view* format_name) {
  return FailingOnShortage<LoadedImage>([&] { return Decode(data, format_name); });
}

std::optional<ImageHeader> ProbeImageData(std::span<const uint8_t> data,
                                          std::string_view* format_name) {
  return FailingOnShortage<ImageHeader>([&] { return Probe(data, format_name); });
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
  ReadingFile reading(path);  // a reader's warnings name the file
  return DecodeImageData(content->span(), format_name);
}

}  // namespace quillon
