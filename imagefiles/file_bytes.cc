#include "imagefiles/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quillon {
namespace {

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

// Read rather than mapped: a mapped file that another program shortens
// while we decode it would end this one with SIGBUS.
std::optional<FileBytes> ReadWholeFile(const std::string& path) {
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  struct stat info;
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size < 0 || info.st_size > kMaxImageFileBytes) return std::nullopt;
  const size_t size = static_cast<size_t>(info.st_size);
  LargeBuffer bytes = AllocateLargeBuffer(size);
  if (!bytes) return std::nullopt;
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd.get(), bytes.get() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;  // fewer bytes than the file's size
    done += static_cast<size_t>(n);
  }
  return FileBytes(std::move(bytes), size);
}

}  // namespace quillon
