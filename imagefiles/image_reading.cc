#include "imagefiles/image_reading.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>

#include "fileio/file_bytes.h"
#include "image/memory_shortage.h"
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

std::optional<LoadedImage> Decode(std::span<const uint8_t> data, std::string_view* format_name) {
  ReadResult result = FirstAcceptance<ReadResult>(
      data, format_name,
      [](const ImageReader& r, std::span<const uint8_t> d) { return r.read(d); });
  if (result.status != ReadStatus::kDecoded || !result.image) return std::nullopt;
  const LoadedImage& image = *result.image;
  if (!IsLoadableSize(image.width(), image.height(), image.depth())) return std::nullopt;
  return std::move(result.image);
}

std::optional<ImageHeader> Probe(std::span<const uint8_t> data, std::string_view* format_name) {
  const ProbeResult result = FirstAcceptance<ProbeResult>(
      data, format_name,
      [](const ImageReader& r, std::span<const uint8_t> d) { return r.probe(d); });
  if (result.status != ReadStatus::kDecoded) return std::nullopt;
  const ImageHeader& header = result.header;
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

std::string ImageFileProblem(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  const std::string no_memory = "not enough memory to decode " + name;
  errno = 0;
  std::optional<FileBytes> content = ReadWholeFile(path);
  if (!content && errno == ENOMEM) return no_memory;
  if (!content) return errno != 0 ? std::strerror(errno) : "cannot be read";
  const std::string limit = std::to_string(kMaxLoadedSide) + " px";
  const std::optional<ProbeResult> probe = FailingOnShortage<ProbeResult>([&] {
    return FirstAcceptance<ProbeResult>(
        content->span(), nullptr,
        [](const ImageReader& r, std::span<const uint8_t> d) { return r.probe(d); });
  });
  if (!probe) return no_memory;
  if (probe->status == ReadStatus::kNotMine) return "not an image format that Quillon reads";
  if (probe->header.width > kMaxLoadedSide) return "wider than " + limit;
  if (probe->header.height > kMaxLoadedSide) return "higher than " + limit;
  const uint64_t shortages = MemoryShortages();
  std::optional<ReadResult> result = FailingOnShortage<ReadResult>([&] {
    ReadingFile reading(path);
    return FirstAcceptance<ReadResult>(
        content->span(), nullptr,
        [](const ImageReader& r, std::span<const uint8_t> d) { return r.read(d); });
  });
  if (!result || MemoryShortages() != shortages) return no_memory;
  if (result->status == ReadStatus::kNotMine) return "not an image format that Quillon reads";
  if (result->status == ReadStatus::kFailed || !result->image) {
    return result->reason.empty() ? "damaged or unsupported image data" : result->reason;
  }
  const LoadedImage& image = *result->image;
  if (image.width() > kMaxLoadedSide) return "wider than " + limit;
  if (image.height() > kMaxLoadedSide) return "higher than " + limit;
  return {};
}

std::optional<LoadedImage> LoadImageFile(const std::string& path, std::string_view* format_name) {
  if (format_name) *format_name = {};
  std::optional<FileBytes> content = ReadWholeFile(path);
  if (!content) return std::nullopt;
  ReadingFile reading(path);  // a reader's warnings name the file
  return DecodeImageData(content->span(), format_name);
}

}  // namespace quillon
