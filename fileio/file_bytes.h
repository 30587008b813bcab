// A whole file read into memory, for the readers to take apart.
#ifndef QUILLON_FILEIO_FILE_BYTES_H_
#define QUILLON_FILEIO_FILE_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "image/large_buffer.h"

namespace quillon {

// Files larger than this cannot hold an image that we would accept anyway
// (32767 x 32767 x 4 bytes plus headers), and reading them would only waste
// memory.
inline constexpr int64_t kMaxImageFileBytes = int64_t{1} << 32;

class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(LargeBuffer bytes, size_t size) : bytes_(std::move(bytes)), size_(size) {}

  std::span<const uint8_t> span() const { return {bytes_.get(), size_}; }
  size_t size() const { return size_; }

 private:
  LargeBuffer bytes_;
  size_t size_ = 0;
};

// The whole content of the regular file at `path` (UTF-8), or nothing.
std::optional<FileBytes> ReadWholeFile(const std::string& path);

// Opens `path` for reading only if it is a regular file, else -1 with errno
// set (EISDIR for a folder, ENODEV for a FIFO, device or socket). The open
// itself never blocks: a FIFO without a writer, or a device, is opened
// without waiting, looked at and closed again, never read.
int OpenRegularFile(const std::string& path);

}  // namespace quillon

#endif  // QUILLON_FILEIO_FILE_BYTES_H_
