// A file read front to back through a small buffer, for a decoder that takes
// its bytes as it goes. Reading a whole file first puts every byte in fresh
// memory, and on these machines the first touch of a page costs about as
// much as inflating it: 25 PNG photos of 1.7 MB cost 0.12 s of CPU before
// the first row. Through the stream they cost one small buffer each.
#ifndef QUILLON_FILEIO_FILE_STREAM_H_
#define QUILLON_FILEIO_FILE_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace quillon {

class FileStream {
 public:
  // The regular file at `path` (UTF-8), with its first bytes already read;
  // nothing when it cannot be opened, is not a regular file (a FIFO or a
  // device is refused without blocking) or holds more than any image we take.
  static std::optional<FileStream> Open(const std::string& path);

  FileStream(FileStream&& other) noexcept;
  FileStream& operator=(FileStream&& other) noexcept;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  ~FileStream();

  // The file's size when it was opened: the stream gives exactly that many
  // bytes, as reading the whole file then would have.
  uint64_t size() const { return size_; }
  // The path it was opened by.
  const std::string& path() const { return path_; }

  // The bytes read ahead and not yet taken; right after Open, the start of
  // the file (as much of it as the buffer holds).
  std::span<const uint8_t> Buffered() const { return {buffer_.get() + begin_, end_ - begin_}; }

  // Copies the next `count` bytes to `out`; false when the file ends before
  // them (it may have been shortened since it was opened) or cannot be read.
  bool Read(uint8_t* out, size_t count);

  // Takes every byte read ahead, reading more first when none is left: an
  // empty span once the file has given all its bytes. The bytes stay valid
  // until the stream is next used. False as for Read.
  bool Take(std::span<const uint8_t>* bytes);

 private:
  FileStream(int fd, uint64_t size, std::string path);
  bool Refill();

  int fd_ = -1;
  std::string path_;
  uint64_t size_ = 0;
  uint64_t unread_ = 0;  // bytes of the file not yet in the buffer
  std::unique_ptr<uint8_t[]> buffer_;
  size_t begin_ = 0;  // the buffered bytes not yet taken: [begin_, end_)
  size_t end_ = 0;
};

}  // namespace quillon

#endif  // QUILLON_FILEIO_FILE_STREAM_H_
