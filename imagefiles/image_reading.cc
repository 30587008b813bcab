#include "imagefiles/image_reading.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>

#include "fileio/file_bytes.h"
#include "image/memory_shortage.h"
#include "imagefiles/loaded_image_alloc.h"
#include "imagefiles/read_reasons.h"
#include "imagefiles/read_warnings.h"

namespace quillon {
namespace {

constexpr char kNoMemory[] = "not enough memory";
// For a reader that failed without saying why.
constexpr char kUnexplained[] = "damaged or unsupported image data";

// A reader's containers throw std::bad_alloc when memory runs out (and
// std::length_error for sizes beyond them); to the caller that is a file
// that did not load, never an exception (a composer waiting for the file's
// width would wait forever).
template <typename Result, typename Work>
std::optional<Result> FailingOnShortage(const Work& work, std::string* reason) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    NoteMemoryShortage();
    if (reason) *reason = kNoMemory;
    return std::nullopt;
  } catch (const std::exception&) {
    // Any other failure of a decode fails the file.
    if (reason) *reason = kUnexplained;
    return std::nullopt;
  }
}

// Offers the data to the icon reader, then to the registered readers in
// their order, through `offer` (a reader's read or probe); the first answer
// that is not kNotMine decides. Reading and probing choose alike. When none
// takes the data, the first reason given by a reader that left it (a
// header that began as its format's does) stands.
template <typename Result, typename Offer>
Result FirstAcceptance(std::span<const uint8_t> data, std::string_view* format_name,
                       const Offer& offer) {
  if (format_name) *format_name = {};
  std::string left_because;
  auto accepts = [&](const ImageReader& reader, Result& result) {
    result = offer(reader, data);
    if (result.status == ReadStatus::kNotMine) {
      if (left_because.empty()) left_because = result.reason;
      return false;
    }
    if (format_name) *format_name = reader.name;
    return true;
  };
  Result result;
  if (accepts(IconReader(), result)) return result;
  for (const ImageReader& reader : RegisteredReaders()) {
    if (accepts(reader, result)) return result;
  }
  Result none;
  none.reason = left_because.empty() ? std::string(kNotAnImage) : left_because;
  return none;
}

// Why a result that is not decoded failed.
std::string FailureReason(const std::string& reason) {
  return reason.empty() ? kUnexplained : reason;
}

std::optional<LoadedImage> Decode(std::span<const uint8_t> data, std::string_view* format_name,
                                  std::string* reason) {
  ReadResult result = FirstAcceptance<ReadResult>(
      data, format_name,
      [](const ImageReader& r, std::span<const uint8_t> d) { return r.read(d); });
  if (result.status != ReadStatus::kDecoded || !result.image) {
    if (reason) *reason = FailureReason(result.reason);
    return std::nullopt;
  }
  const LoadedImage& image = *result.image;
  if (!IsLoadableSize(image.width(), image.height())) {
    if (reason) *reason = SideLimitReason(image.width(), image.height());
    return std::nullopt;
  }
  return std::move(result.image);
}

std::optional<ImageHeader> Probe(std::span<const uint8_t> data, std::string_view* format_name,
                                 std::string* reason) {
  const ProbeResult result = FirstAcceptance<ProbeResult>(
      data, format_name,
      [](const ImageReader& r, std::span<const uint8_t> d) { return r.probe(d); });
  if (result.status != ReadStatus::kDecoded) {
    if (reason) *reason = FailureReason(result.reason);
    return std::nullopt;
  }
  const ImageHeader& header = result.header;
  if (!IsLoadableSize(header.width, header.height)) {
    if (reason) *reason = SideLimitReason(header.width, header.height);
    return std::nullopt;
  }
  return header;
}

// The whole file, or nothing with the reason: the system's words.
std::optional<FileBytes> ReadFileForDecoding(const std::string& path, std::string* reason) {
  errno = 0;
  std::optional<FileBytes> content = ReadWholeFile(path);
  if (!content && reason) *reason = FileReadReason(path);
  return content;
}

}  // namespace

std::string FileReadReason(const std::string& path) {
  if (errno == ENOMEM) return NoMemoryToDecode(path);
  return errno != 0 ? std::strerror(errno) : "cannot be read";
}

std::string NoMemoryToDecode(const std::string& path) {
  return std::string(kNoMemory) + " to decode " + std::filesystem::path(path).filename().string();
}

std::optional<LoadedImage> DecodeImageData(std::span<const uint8_t> data,
                                           std::string_view* format_name, std::string* reason) {
  if (reason) reason->clear();
  return FailingOnShortage<LoadedImage>([&] { return Decode(data, format_name, reason); }, reason);
}

std::optional<ImageHeader> ProbeImageData(std::span<const uint8_t> data,
                                          std::string_view* format_name, std::string* reason) {
  if (reason) reason->clear();
  return FailingOnShortage<ImageHeader>([&] { return Probe(data, format_name, reason); }, reason);
}

std::optional<ImageHeader> ProbeImageFile(const std::string& path, std::string_view* format_name,
                                          std::string* reason) {
  if (format_name) *format_name = {};
  std::optional<FileBytes> content = ReadFileForDecoding(path, reason);
  if (!content) return std::nullopt;
  std::optional<ImageHeader> header = ProbeImageData(content->span(), format_name, reason);
  if (!header && reason && *reason == kNoMemory) *reason = NoMemoryToDecode(path);
  return header;
}

std::optional<LoadedImage> LoadImageFile(const std::string& path, std::string_view* format_name,
                                         std::string* reason) {
  if (format_name) *format_name = {};
  std::optional<FileBytes> content = ReadFileForDecoding(path, reason);
  if (!content) return std::nullopt;
  return DecodeFileData(content->span(), path, reason, format_name);
}

std::optional<LoadedImage> DecodeFileData(std::span<const uint8_t> data, const std::string& path,
                                          std::string* reason, std::string_view* format_name) {
  ReadingFile reading(path);  // a reader's warnings name the file
  const uint64_t shortages = MemoryShortages();
  std::optional<LoadedImage> image = DecodeImageData(data, format_name, reason);
  // A reader whose allocation was refused fails without a reason of its own.
  const bool short_of_memory =
      reason &&
      (*reason == kNoMemory || (MemoryShortages() != shortages && *reason == kUnexplained));
  if (!image && short_of_memory) *reason = NoMemoryToDecode(path);
  return image;
}

}  // namespace quillon
