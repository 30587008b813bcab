#include "imagefiles/image_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imagefiles/loaded_image_alloc.h"

namespace quillon {
namespace {

// Files larger than this cannot hold an image that we would accept anyway
// (32767 x 32767 x 4 bytes plus headers), and reading them would only waste
// memory.
constexpr int64_t kMaxFileBytes = int64_t{1} << 32;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<LoadedImage> DecodeImageData(std::span<const uint8_t> data,
                                           std::string_view* format_name) {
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

std::optional<ImageHeader> ProbeImageData(std::span<const uint8_t> data,
                                          std::string_view* format_name) {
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

std::optional<ImageHeader> ProbeImageFile(const std::string& path, std::string_view* format_name) {
  if (format_name) *format_name = {};
  std::optional<std::string> content = ReadWholeFile(path);
  if (!content) return std::nullopt;
  auto bytes = std::span(reinterpret_cast<const uint8_t*>(content->data()), content->size());
  return ProbeImageData(bytes, format_name);
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  struct stat info;
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size < 0 || info.st_size > kMaxFileBytes) return std::nullopt;
  std::string content(static_cast<size_t>(info.st_size), '\0');
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = read(fd.get(), content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;  // fewer bytes than the file's size
    done += static_cast<size_t>(n);
  }
  return content;
}

std::optional<LoadedImage> LoadImageFile(const std::string& path, std::string_view* format_name) {
  if (format_name) *format_name = {};
  std::optional<std::string> content = ReadWholeFile(path);
  if (!content) return std::nullopt;
  auto bytes = std::span(reinterpret_cast<const uint8_t*>(content->data()), content->size());
  return DecodeImageData(bytes, format_name);
}

}  // namespace quillon
