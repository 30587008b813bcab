// Saving: the encoder writes a new file beside the target, which replaces
// the target only once it is complete and on disk. The new file takes over
// the old one's permission bits (and owner and group where we may set them),
// a symbolic link is written through to the file it names, and a file that
// we may write in a folder that we may not is written in place.
#include "imagefiles/image_writing.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "imagefiles/codec_registry.h"
#include "imagefiles/write_behind.h"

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

// Symbolic links followed before giving up, as the kernel does (ELOOP).
constexpr int kMaxLinkHops = 40;

// The file that saving to `path` must replace: a symbolic link is followed
// to the file it names (relative links from the link's own folder), through
// a whole chain of links; a dangling link names the file to create. Only the
// last component is followed here; the folders on the way resolve as usual.
std::optional<std::filesystem::path> ResolveLinks(std::filesystem::path path) {
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::error_code error;
    const std::filesystem::path next = std::filesystem::read_symlink(path, error);
    if (error) return std::nullopt;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return std::nullopt;
}

// Gives the new file the owner, group and permission bits of the file it
// replaces, before any picture data is in it. Only the superuser may give a
// file away and only a member may hand it to a group, so either may be
// refused (EPERM); then the new file keeps ours, and a group that could not
// be kept gets no more access than everyone else had, so that switching
// groups never opens the picture to more people.
void TakeOverOwnerAndMode(int fd, const struct stat& old) {
  bool group_kept = fchown(fd, old.st_uid, old.st_gid) == 0;
  if (!group_kept) group_kept = fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
  mode_t mode = old.st_mode & 0777;
  if (!group_kept) mode &= ~(S_IRWXG & ~((mode & S_IRWXO) << 3));
  fchmod(fd, mode);
}

// Encodes through a file descriptor of ours and makes sure every byte
// reached the disk; closes the descriptor in every case.
bool EncodeIntoDescriptor(const FileEncoder& encode, int fd) {
  FileHandle file(OpenWriteBehind(fd));
  if (!file) return false;
  if (!encode(file.get())) return false;
  if (std::fflush(file.get()) != 0 || std::ferror(file.get())) return false;
  if (fsync(fd) != 0) return false;
  return std::fclose(file.release()) == 0;
}

// The folder refuses new files, so the picture cannot be written beside the
// target and renamed over it. The file itself may be written, and the user
// asked to replace it: writing it in place is the only way left, and that
// gives up atomicity (a failure halfway leaves a damaged file, where the
// atomic path leaves the old one whole). To keep that window small, the file
// is not truncated before the encoder runs: an encoder that refuses the
// image outright leaves the old file untouched, and the length is cut to
// what was written only once everything is written.
bool WriteInPlace(const FileEncoder& encode, const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  FileHandle file(OpenWriteBehind(fd));  // fdopen never truncates
  if (!file) {
    close(fd);
    return false;
  }
  if (!encode(file.get())) return false;
  if (std::fflush(file.get()) != 0 || std::ferror(file.get())) return false;
  const off_t length = ftello(file.get());
  if (length < 0 || ftruncate(fd, length) != 0 || fsync(fd) != 0) return false;
  return std::fclose(file.release()) == 0;
}

// Whether a failure to create the temporary file means only that the folder
// is closed to us, not that it is missing or the disk refuses everything.
bool FolderRefusesNewFiles(int error) { return error == EACCES || error == EPERM; }

}  // namespace

int SaveEncodedFile(const std::string& path, const FileEncoder& encode, bool may_write_in_place) {
  if (path.empty()) return 0;
  const std::optional<std::filesystem::path> resolved = ResolveLinks(path);
  if (!resolved) return 0;  // a loop of links, or one that cannot be read
  const std::filesystem::path& target = *resolved;
  const std::string name = target.filename().string();
  // A path that names a folder (or ends in a separator) cannot become a
  // file; finding out before encoding spares the work.
  if (name.empty() || IsFolder(target) || !MayReplace(target)) return 0;
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
  struct stat old;
  const bool replacing = lstat(target.c_str(), &old) == 0;

  TemporaryFile temporary;
  const int fd = temporary.Create(folder, name);
  if (fd < 0) {
    if (may_write_in_place && replacing && S_ISREG(old.st_mode) && FolderRefusesNewFiles(errno)) {
      return WriteInPlace(encode, target) ? 1 : 0;
    }
    return 0;  // the folder is missing, or nothing can be written there
  }
  if (replacing) TakeOverOwnerAndMode(fd, old);
  if (!EncodeIntoDescriptor(encode, fd)) return 0;
  if (!temporary.RenameTo(target)) return 0;
  SyncFolder(folder);
  return 1;
}

int SaveImageFile(const Image& image, const std::string& path, ImageFormat format,
                  const ProgressCallback& progress) {
  const ImageWriter* writer = FindImageWriter(format);
  if (writer == nullptr || image.depth() != 32) return 0;
  const RowSource rows = ImageRows(image);
  return SaveEncodedFile(
      path,
      [&](std::FILE* file) {
        return writer->write_rows(rows, image.width(), image.height(), file, progress);
      },
      true);
}

}  // namespace quillon
