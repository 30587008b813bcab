#include "fileio/file_bytes.h"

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

int OpenRegularFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info;
  int error = 0;
  if (fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
  }
  if (error != 0) {
    close(fd);
    errno = error;
    return -1;
  }
  // Reads of a regular file never wait anyway; the flag goes for clarity.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Read rather than mapped: a mapped file that another program shortens
// while we decode it would end this one with SIGBUS.
std::optional<FileBytes> ReadWholeFile(const std::string& path) {
  FileDescriptor fd(OpenRegularFile(path));
  if (fd.get() < 0) return std::nullopt;
  struct stat info;
  if (fstat(fd.get(), &info) != 0) return std::nullopt;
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
