// Warnings from readers that still deliver an image (a JPEG cut short loads
// with libjpeg's grey fill). Nobody hears them unless a program asks to:
// quillon-strip names them on standard error, the desktop program on the
// slot that shows the file.
#ifndef QUILLON_IMAGEFILES_READ_WARNINGS_H_
#define QUILLON_IMAGEFILES_READ_WARNINGS_H_

#include <cstddef>
#include <functional>
#include <string>

namespace quillon {

// Receives the path of the file (empty when the data came from memory
// without one) and what the library said. Called on any thread, possibly
// several at once.
using ReadWarningSink = std::function<void(const std::string& path, const std::string& message)>;

// Sets the one sink of the process; call before any file is read.
void SetReadWarningSink(ReadWarningSink sink);

// Hands a warning to the sink, if there is one. Never throws: readers call
// it from inside library callbacks.
void ReportReadWarning(const std::string* path, const char* message) noexcept;

// Our own readers' warning for a file that ends before its image does (the
// pixels that it holds still load): "truncated after N bytes", naming the
// file this thread is reading.
void WarnTruncated(size_t size) noexcept;

// While it lives, data decoded on this thread comes from the file at `path`.
class ReadingFile {
 public:
  explicit ReadingFile(const std::string& path);
  ~ReadingFile();
  ReadingFile(const ReadingFile&) = delete;
  ReadingFile& operator=(const ReadingFile&) = delete;

  // The path of the file decoded on this thread, or null.
  static const std::string* Current();

 private:
  const std::string* outer_;
};

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_READ_WARNINGS_H_
