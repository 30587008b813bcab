#include "imagefiles/write_behind.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

namespace quillon {
namespace {

// A saved file is synced to disk before it replaces the old one. Left to
// the end, that sync waited for every byte (0.6 s for a 386 MB BMP strip);
// asking for writeback every few megabytes lets the disk work while the
// encoder does, and the final sync finds little left.
constexpr int64_t kWritebackBytes = int64_t{8} << 20;

struct WriteBehind {
  int fd;
  int64_t unsent = 0;  // bytes written since writeback was last asked for
};

ssize_t Write(void* cookie, const char* data, size_t size) {
  auto* file = static_cast<WriteBehind*>(cookie);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(file->fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += static_cast<size_t>(n);
  }
  file->unsent += static_cast<int64_t>(done);
  if (file->unsent >= kWritebackBytes) {
    // Only a request: a file system without it still syncs at the end.
    sync_file_range(file->fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    file->unsent = 0;
  }
  return static_cast<ssize_t>(done);
}

int Seek(void* cookie, off64_t* offset, int whence) {
  const off_t at = lseek(static_cast<WriteBehind*>(cookie)->fd, *offset, whence);
  if (at < 0) return -1;
  *offset = at;
  return 0;
}

int Close(void* cookie) {
  auto* file = static_cast<WriteBehind*>(cookie);
  const int result = close(file->fd);
  delete file;
  return result;
}

}  // namespace

std::FILE* OpenWriteBehind(int fd) {
  auto* cookie = new (std::nothrow) WriteBehind{fd};
  if (cookie == nullptr) {
    close(fd);
    return nullptr;
  }
  std::FILE* file = fopencookie(cookie, "wb", {nullptr, Write, Seek, Close});
  if (file == nullptr) Close(cookie);
  return file;
}

}  // namespace quillon
