#include "fileio/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "fileio/file_bytes.h"

namespace quillon {
namespace {

// Large enough that reading costs few system calls, small enough to stay in
// the cache while the decoder takes it apart.
constexpr size_t kBufferBytes = size_t{64} << 10;

// Reads up to `count` bytes, retrying when interrupted; -1 on an error.
ssize_t ReadSome(int fd, uint8_t* out, size_t count) {
  while (true) {
    const ssize_t n = read(fd, out, count);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

std::optional<FileStream> FileStream::Open(const std::string& path) {
  const int fd = OpenRegularFile(path);
  if (fd < 0) return std::nullopt;
  struct stat info;
  if (fstat(fd, &info) != 0 || info.st_size < 0 || info.st_size > kMaxImageFileBytes) {
    close(fd);
    return std::nullopt;
  }
  FileStream stream(fd, static_cast<uint64_t>(info.st_size), path);
  if (!stream.buffer_ || !stream.Refill()) return std::nullopt;
  return stream;
}

FileStream::FileStream(int fd, uint64_t size, std::string path)
    : fd_(fd),
      path_(std::move(path)),
      size_(size),
      unread_(size),
      buffer_(new (std::nothrow) uint8_t[kBufferBytes]) {}

FileStream::FileStream(FileStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      size_(other.size_),
      unread_(other.unread_),
      buffer_(std::move(other.buffer_)),
      begin_(other.begin_),
      end_(other.end_) {}

FileStream& FileStream::operator=(FileStream&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    size_ = other.size_;
    unread_ = other.unread_;
    buffer_ = std::move(other.buffer_);
    begin_ = other.begin_;
    end_ = other.end_;
  }
  return *this;
}

FileStream::~FileStream() {
  if (fd_ >= 0) close(fd_);
}

// Fills the empty buffer with the next bytes; true when the file has none
// left to give, or gave some.
bool FileStream::Refill() {
  begin_ = 0;
  end_ = 0;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(unread_, kBufferBytes));
  if (want == 0) return true;
  const ssize_t n = ReadSome(fd_, buffer_.get(), want);
  if (n <= 0) return false;  // an error, or the file ends before its size
  end_ = static_cast<size_t>(n);
  unread_ -= end_;
  return true;
}

bool FileStream::Read(uint8_t* out, size_t count) {
  while (count > 0) {
    if (begin_ == end_) {
      if (unread_ == 0 || !Refill()) return false;
      continue;
    }
    const size_t take = std::min(count, end_ - begin_);
    std::memcpy(out, buffer_.get() + begin_, take);
    begin_ += take;
    out += take;
    count -= take;
  }
  return true;
}

bool FileStream::Take(std::span<const uint8_t>* bytes) {
  if (begin_ == end_ && unread_ > 0 && !Refill()) return false;
  *bytes = Buffered();
  begin_ = end_;
  return true;
}

}  // namespace quillon
