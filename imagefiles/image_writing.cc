// Saving: the encoder writes a new file beside the target, which replaces
// the target only once it is complete and on disk.
#include "imagefiles/image_writing.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "imagefiles/codec_registry.h"

namespace quillon {
namespace {

constexpr int kNameAttempts = 100;
// Room for the dot, the random suffix and ".tmp" within a file name's 255
// bytes, whatever the target's own name.
constexpr size_t kMaxNameStem = 200;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Removes the temporary file unless the rename has claimed it.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }

  // Creates a new file with a fresh name in `folder`. It gets the mode any
  // newly created file gets (0666 less the umask), unlike mkstemp's 0600,
  // so that the saved file looks as if it had been written in place.
  int Create(const std::string& folder, const std::string& name) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      std::string candidate =
          folder + "/." + name.substr(0, kMaxNameStem) + "." + RandomSuffix() + ".tmp";
      int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd >= 0) {
        path_ = std::move(candidate);
        return fd;
      }
      if (errno != EEXIST) return -1;
    }
    return -1;
  }

  bool RenameTo(const std::string& target) {
    if (std::rename(path_.c_str(), target.c_str()) != 0) return false;
    path_.clear();
    return true;
  }

 private:
  static std::string RandomSuffix() {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    uint8_t bytes[8] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
      // No randomness: fall back on something that still differs per call.
      static unsigned counter = 0;
      unsigned v = static_cast<unsigned>(getpid()) * 2654435761u + ++counter;
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(v >>= 3);
    }
    std::string suffix;
    for (uint8_t b : bytes) suffix += kDigits[b % 36];
    return suffix;
  }

  std::string path_;
};

// A file we may not write to is protected from replacement just as it would
// be from being truncated in place; a missing file may be created.
bool MayReplace(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
  return access(path.c_str(), W_OK) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes the rename itself durable; a folder that cannot be synced does not
// fail a save whose file is already complete.
void SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Encodes into the open file and makes sure every byte reached the disk.
bool EncodeInto(const ImageWriter& writer, const Image& image, FileHandle file,
                const ProgressCallback& progress) {
  if (!writer.write(image, file.get(), progress)) return false;
  if (std::fflush(file.get()) != 0 || std::ferror(file.get())) return false;
  if (fsync(fileno(file.get())) != 0) return false;
  return std::fclose(file.release()) == 0;
}

}  // namespace

int SaveImageFile(const Image& image, const std::string& path, ImageFormat format,
                  const ProgressCallback& progress) {
  if (path.empty()) return 0;
  const ImageWriter* writer = FindImageWriter(format);
  if (writer == nullptr) return 0;

  const std::filesystem::path target(path);
  const std::string name = target.filename().string();
  // A path that names a folder (or ends in a separator) cannot become a
  // file; finding out before encoding spares the work.
  if (name.empty() || IsFolder(path) || !MayReplace(path)) return 0;
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";

  TemporaryFile temporary;
  int fd = temporary.Create(folder, name);
  if (fd < 0) return 0;  // the folder is missing or not writable
  FileHandle file(fdopen(fd, "wb"));
  if (!file) {
    close(fd);
    return 0;
  }
  if (!EncodeInto(*writer, image, std::move(file), progress)) return 0;
  if (!temporary.RenameTo(path)) return 0;
  SyncFolder(folder);
  return 1;
}

}  // namespace quillon
