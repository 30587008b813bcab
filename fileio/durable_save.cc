// Saving: the encoder writes a new file beside the target, which replaces
// the target only once it is complete and on disk. The new file is made
// without a name (O_TMPFILE), so that a save cut short by anything, SIGKILL
// and power cuts included, leaves nothing behind; it gets a temporary name
// only for the moment between the link and the rename, during which every
// signal that can be held waits (SIGKILL there leaves the file for the next
// save into the folder to remove). A file system without unnamed files gets
// a named temporary file from the start, removed on failure and on SIGINT,
// SIGTERM and SIGHUP.
// The new file takes over the old one's permission bits (and owner and group
// where we may set them), a symbolic link is written through to the file it
// names, and a file that we may write in a folder that we may not is
// rewritten in place from a complete copy made elsewhere.
#include "fileio/durable_save.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "fileio/temporary_cleanup.h"
#include "fileio/write_behind.h"
#include "image/memory_shortage.h"

namespace quillon {
namespace {

constexpr int kNameAttempts = 100;
// Room for the dot, the random suffix and ".tmp" within a file name's 255
// bytes, whatever the target's own name.
constexpr size_t kMaxNameStem = 200;
constexpr size_t kRandomSuffixLength = 8;
constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr size_t kCopyBytes = size_t{1} << 20;

std::atomic<void (*)()> in_place_copy_hook{nullptr};
std::atomic<void (*)()> before_rename_hook{nullptr};
std::atomic<bool> unnamed_files_refused{false};

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Why a save failed, as the errno value that names it; the first reason
// found stands.
class Failure {
 public:
  explicit Failure(int* out) : out_(out) {}
  bool Fail(int error) {
    if (out_ != nullptr && *out_ == 0) *out_ = error;
    return false;
  }
  bool FailWithErrno() { return Fail(errno); }

 private:
  int* out_;
};

std::string RandomSuffix() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  uint8_t bytes[kRandomSuffixLength] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // No randomness: fall back on something that still differs per call.
    static std::atomic<unsigned> counter = 0;
    unsigned v = static_cast<unsigned>(getpid()) * 2654435761u + ++counter;
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(v >>= 3);
  }
  std::string suffix;
  for (uint8_t b : bytes) suffix += kDigits[b % 36];
  return suffix;
}

// The programs whose temporary names the clean-up recognises. A name that
// carries none of them may belong to anyone, whatever its shape.
constexpr std::string_view kProgramNames[] = {"quillon-gfx", "quillon-strip"};
std::atomic<SavingProgram> saving_program{SavingProgram::kDesktop};

std::string_view ProgramName(SavingProgram program) {
  return kProgramNames[program == SavingProgram::kStrip ? 1 : 0];
}

// ".<target's name>.<program>-<8 of [0-9a-z]>.tmp"
std::string TemporaryPath(const std::string& folder, const std::string& name) {
  return folder + "/." + name.substr(0, kMaxNameStem) + "." +
         std::string(ProgramName(saving_program.load())) + "-" + RandomSuffix() +
         std::string(kTemporaryEnd);
}

struct FolderCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

bool IsRandomSuffix(std::string_view text) {
  if (text.size() != kRandomSuffixLength) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

// Whether `name` is one that TemporaryPath gives, for any of our programs.
bool IsTemporaryName(std::string_view name) {
  if (name.size() < 2 || name.front() != '.' || !name.ends_with(kTemporaryEnd)) return false;
  name.remove_suffix(kTemporaryEnd.size());
  if (name.size() < kRandomSuffixLength + 1) return false;
  if (!IsRandomSuffix(name.substr(name.size() - kRandomSuffixLength))) return false;
  name.remove_suffix(kRandomSuffixLength);
  for (std::string_view program : kProgramNames) {
    const std::string tag = "." + std::string(program) + "-";
    // At least one byte of the target's name between the leading dot and the tag.
    if (name.size() >= tag.size() + 2 && name.ends_with(tag)) return true;
  }
  return false;
}

// Whether `info` describes a file that one of our saves could have left: a
// regular file of the user who saves, with no other name. A hard link, or
// another user's file, is somebody else's whatever its name says.
bool CouldBeOurLeftover(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == geteuid() && info.st_nlink == 1;
}

// SIGKILL while a save runs leaves its new file under its temporary name
// where the file system has no unnamed files (and, anywhere, between the
// link and the rename), out of reach of any handler
// of ours. Every save into the folder, whatever its name and whether it
// succeeds, removes such files, and only those: a name of our programs'
// shape, our user's regular file with one link, and unlocked (a save holds
// a lock, flock, on its new file from creation to the end, so a file that
// can be locked is one whose save has died). Anything else is never
// touched: a name of the same shape could be another program's, or a copy
// a user made on purpose.
void RemoveStaleTemporaries(const std::string& folder) {
  std::unique_ptr<DIR, FolderCloser> dir(opendir(folder.c_str()));
  if (!dir) return;
  const int at = dirfd(dir.get());
  while (const dirent* entry = readdir(dir.get())) {
    if (!IsTemporaryName(entry->d_name)) continue;
    struct stat named;
    if (fstatat(at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!CouldBeOurLeftover(named)) continue;
    Descriptor fd(openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened;
    if (fd.get() < 0 || fstat(fd.get(), &opened) != 0 || !CouldBeOurLeftover(opened)) continue;
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) continue;
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its save is alive
    // Still the file that was locked, not one renamed into its place.
    if (fstatat(at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
      unlinkat(at, entry->d_name, 0);
    }
  }
}

// Removes the folder's stale temporary files when the save ends, however
// it ends.
class StaleTemporaryRemoval {
 public:
  explicit StaleTemporaryRemoval(std::string folder) : folder_(std::move(folder)) {}
  ~StaleTemporaryRemoval() { RemoveStaleTemporaries(folder_); }
  StaleTemporaryRemoval(const StaleTemporaryRemoval&) = delete;
  StaleTemporaryRemoval& operator=(const StaleTemporaryRemoval&) = delete;

 private:
  std::string folder_;
};

// The new file while it is being written: unnamed where the file system
// allows it, else under a temporary name that is listed for removal on a
// signal and removed unless the rename has claimed it.
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile() {
    if (fd_ >= 0) close(fd_);
    if (!path_.empty()) unlink(path_.c_str());
  }

  // Creates the file in `folder`. It gets the mode any newly created file
  // gets (0666 less the umask), unlike mkstemp's 0600, so that the saved
  // file looks as if it had been written in place. -1 with errno set when
  // the folder takes no new file.
  int Create(const std::string& folder, const std::string& name) {
    if (unnamed_files_refused.load()) {
      errno = EOPNOTSUPP;
    } else {
      fd_ = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    }
    if (fd_ >= 0) flock(fd_, LOCK_EX | LOCK_NB);  // held until the end: see RemoveStaleTemporaries
    if (fd_ >= 0 || !UnnamedUnsupported(errno)) return fd_;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      std::string candidate = TemporaryPath(folder, name);
      auto listed = std::make_unique<TemporaryName>(candidate);
      fd_ = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd_ >= 0) {
        flock(fd_, LOCK_EX | LOCK_NB);
        path_ = std::move(candidate);
        listed_ = std::move(listed);
        return fd_;
      }
      if (errno != EEXIST) return -1;
    }
    return -1;
  }

  int fd() const { return fd_; }

  // Puts the complete file at `target`: an unnamed one is linked under a
  // temporary name first, since a link may not replace an existing file.
  // From the link to the rename every signal that can be held waits, so
  // that none ends the program while a complete copy has a name of its own;
  // a failed rename takes that name away before they act.
  bool MoveTo(const std::string& folder, const std::string& name, const std::string& target) {
    HeldSignals held;
    if (path_.empty() && !LinkUnderTemporaryName(folder, name)) return false;
    if (void (*hook)() = before_rename_hook.load()) hook();
    const bool renamed = std::rename(path_.c_str(), target.c_str()) == 0;
    const int error = errno;
    if (!renamed) unlink(path_.c_str());
    path_.clear();
    listed_.reset();
    errno = error;
    return renamed;
  }

 private:
  // EISDIR and EOPNOTSUPP are what kernels and file systems without
  // O_TMPFILE answer; EINVAL comes from some network file systems.
  static bool UnnamedUnsupported(int error) {
    return error == EISDIR || error == EOPNOTSUPP || error == EINVAL;
  }

  bool LinkUnderTemporaryName(const std::string& folder, const std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      std::string candidate = TemporaryPath(folder, name);
      auto listed = std::make_unique<TemporaryName>(candidate);
      // Through /proc any user may link an unnamed file; AT_EMPTY_PATH
      // needs a privilege, so it only serves where /proc is missing.
      int linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW);
      if (linked != 0 && errno == ENOENT) {
        linked = linkat(fd_, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH);
      }
      if (linked == 0) {
        path_ = std::move(candidate);
        listed_ = std::move(listed);
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  int fd_ = -1;
  std::string path_;
  std::unique_ptr<TemporaryName> listed_;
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
  Descriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) fsync(fd.get());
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

// Encodes into `fd` (which stays ours) and makes sure every byte reached the
// disk. An encoder that gives up for want of memory is told apart from one
// that refuses the image by the shortages noted while it ran.
bool EncodeIntoDescriptor(const FileEncoder& encode, int fd, Failure& failure, bool sync = true) {
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return failure.FailWithErrno();
  int write_error = 0;
  FileHandle file(OpenWriteBehind(copy, &write_error));
  if (!file) return failure.Fail(ENOMEM);
  const uint64_t shortages = MemoryShortages();
  bool encoded = false;
  try {
    encoded = encode(file.get());
  } catch (const std::bad_alloc&) {
    NoteMemoryShortage();
  } catch (const std::system_error&) {
    NoteMemoryShortage();  // a thread that could not be made
  } catch (const std::exception&) {
    // any other failure of the encoder fails the save like a refusal
  }
  const bool flushed = encoded && std::fflush(file.get()) == 0 && !std::ferror(file.get());
  if (write_error != 0) return failure.Fail(write_error);
  if (!encoded || !flushed) return failure.Fail(MemoryShortages() != shortages ? ENOMEM : 0);
  if (sync && fsync(fd) != 0) return failure.FailWithErrno();
  if (std::fclose(file.release()) != 0) return failure.FailWithErrno();
  return true;
}

// ---- Writing over the old file in place ----
//
// The folder refuses new files, so the picture cannot be written beside the
// target and renamed over it. The file itself may be written, and the user
// asked to replace it: writing over it is the only way left. To keep the old
// file whole through everything we can foresee, the new file is first
// encoded completely into a scratch file elsewhere ($TMPDIR, else the user's
// cache folder) and synced; an encoder that fails or runs out of memory or
// space there never touched the target. Then, holding an exclusive flock on
// the target (a second writer waits), the final size is reserved with
// fallocate: a disk too full for the new picture fails here, the old file
// untouched. Only then are the bytes copied over, with every signal that can
// be held (fileio/temporary_cleanup.h) waiting until the copy, the cut to the exact length and the
// sync are done. What can still damage the old file is only what cannot be held off: SIGKILL, or a
// power cut, during the copy.

// An unnamed scratch file in `folder`, or a named one removed at once (its
// name listed for a signal while it exists). -1 when neither can be made.
int OpenScratchIn(const std::string& folder) {
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string path = folder + "/.quillon-save." + RandomSuffix() + ".tmp";
    TemporaryName listed(path);
    const int named = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (named >= 0) {
      unlink(path.c_str());
      return named;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

std::vector<std::string> ScratchFolders() {
  std::vector<std::string> folders;
  const char* tmpdir = std::getenv("TMPDIR");
  folders.push_back(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp");
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/') {
    folders.push_back(cache);
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    folders.push_back(std::string(home) + "/.cache");
  }
  return folders;
}

// The scratch file, in the first folder that takes one; `*folder` names
// that folder, or the first one tried when none does.
int OpenScratch(std::string* folder) {
  int error = ENOENT;
  const std::vector<std::string> folders = ScratchFolders();
  for (const std::string& candidate : folders) {
    const int fd = OpenScratchIn(candidate);
    if (fd >= 0) {
      *folder = candidate;
      return fd;
    }
    if (folder->empty()) error = errno;
    if (folder->empty()) *folder = candidate;
  }
  errno = error;
  return -1;
}

thread_local std::string scratch_folder_at_fault;

// Whether a failure while encoding into the scratch file lies with its
// folder (full, closed, gone read-only) rather than with the encoder.
bool ScratchFolderFault(int error) {
  return error == ENOSPC || error == EDQUOT || error == EACCES || error == EPERM ||
         error == EROFS || error == EIO || error == ENOENT;
}

// Reserves `length` bytes for `fd` without changing what it holds. A
// failure leaves the file as it was, its length included.
bool ReserveSpace(int fd, off_t length, off_t old_length, Failure& failure) {
  if (length == 0) return true;
  int error = fallocate(fd, 0, 0, length) == 0 ? 0 : errno;
  // glibc's fallback for file systems without fallocate only writes into
  // blocks that are not yet there, never over the old bytes.
  if (error == EOPNOTSUPP) error = posix_fallocate(fd, 0, length);
  if (error == 0) return true;
  struct stat now;
  if (fstat(fd, &now) == 0 && now.st_size != old_length) ftruncate(fd, old_length);
  return failure.Fail(error);
}

bool WriteAllAt(int fd, const uint8_t* data, size_t size, off_t at) {
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    at += n;
  }
  return true;
}

bool CopyOver(int from, int to, off_t length, Failure& failure) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCopyBytes]);
  if (!buffer) return failure.Fail(ENOMEM);
  for (off_t at = 0; at < length;) {
    const ssize_t n = pread(from, buffer.get(), kCopyBytes, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failure.Fail(n == 0 ? EIO : errno);
    if (!WriteAllAt(to, buffer.get(), static_cast<size_t>(n), at)) return failure.FailWithErrno();
    if (at == 0) {
      if (void (*hook)() = in_place_copy_hook.load()) hook();
    }
    at += n;
  }
  if (ftruncate(to, length) != 0 || fsync(to) != 0) return failure.FailWithErrno();
  return true;
}

bool WriteInPlace(const FileEncoder& encode, const std::string& path, Failure& failure) {
  std::string folder;
  Descriptor scratch(OpenScratch(&folder));
  if (scratch.get() < 0) {
    scratch_folder_at_fault = folder;
    return failure.FailWithErrno();
  }
  int error = 0;
  Failure scratch_failure(&error);
  if (!EncodeIntoDescriptor(encode, scratch.get(), scratch_failure)) {
    if (ScratchFolderFault(error)) scratch_folder_at_fault = folder;
    return failure.Fail(error);
  }
  const off_t length = lseek(scratch.get(), 0, SEEK_END);
  if (length < 0) return failure.FailWithErrno();

  Descriptor target(open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (target.get() < 0) return failure.FailWithErrno();
  while (flock(target.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return failure.FailWithErrno();
  }
  struct stat old;
  if (fstat(target.get(), &old) != 0) return failure.FailWithErrno();
  // Held from before the reservation, which already lengthens the old file:
  // a signal right after it ended the program with the old bytes followed by
  // zeros. Let go before the target closes and the lock with it.
  HeldSignals held;
  if (!ReserveSpace(target.get(), length, old.st_size, failure)) return false;
  return CopyOver(scratch.get(), target.get(), length, failure);
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Standard output is written without a sync (a pipe cannot be synced, and
// what stands behind it is the reader's). A file there is written as it is
// made; a pipe, or a file opened for appending, gets the complete file from
// a scratch file, since an encoder may seek (BMP is written bottom row
// first), and so a failed encode sends nothing down the pipe.
bool SaveToStandardOutput(const FileEncoder& encode, Failure& failure) {
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags < 0) return failure.FailWithErrno();
  if (!(flags & O_APPEND) && lseek(STDOUT_FILENO, 0, SEEK_CUR) >= 0) {
    return EncodeIntoDescriptor(encode, STDOUT_FILENO, failure, /*sync=*/false);
  }
  // As for the in-place save, a scratch folder that fails is named.
  std::string folder;
  Descriptor scratch(OpenScratch(&folder));
  if (scratch.get() < 0) {
    scratch_folder_at_fault = folder;
    return failure.FailWithErrno();
  }
  int error = 0;
  Failure scratch_failure(&error);
  if (!EncodeIntoDescriptor(encode, scratch.get(), scratch_failure, /*sync=*/false)) {
    if (ScratchFolderFault(error)) scratch_folder_at_fault = folder;
    return failure.Fail(error);
  }
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCopyBytes]);
  if (!buffer) return failure.Fail(ENOMEM);
  for (off_t at = 0;;) {
    const ssize_t n = pread(scratch.get(), buffer.get(), kCopyBytes, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure.FailWithErrno();
    if (n == 0) return true;
    if (!WriteAll(STDOUT_FILENO, buffer.get(), static_cast<size_t>(n))) {
      return failure.FailWithErrno();
    }
    at += n;
  }
}

// Whether a failure to create the temporary file means only that the folder
// is closed to us, not that it is missing or the disk refuses everything.
bool FolderRefusesNewFiles(int error) { return error == EACCES || error == EPERM; }

bool Save(const std::string& path, const FileEncoder& encode, Failure& failure) {
  if (path.empty()) return failure.Fail(ENOENT);
  if (path == kStandardOutputPath) return SaveToStandardOutput(encode, failure);
  const std::optional<std::filesystem::path> resolved = ResolveLinks(path);
  if (!resolved) return failure.Fail(ELOOP);  // a loop of links, or one that cannot be read
  const std::filesystem::path& target = *resolved;
  const std::string name = target.filename().string();
  // A path that names a folder (or ends in a separator) cannot become a
  // file; finding out before encoding spares the work.
  if (name.empty() || IsFolder(target)) return failure.Fail(EISDIR);
  struct stat old;
  const bool replacing = lstat(target.c_str(), &old) == 0;
  // A rename would put a plain file in the place of a device, a FIFO or a
  // socket that other programs rely on: refused before any work is done.
  if (replacing && !S_ISREG(old.st_mode)) return failure.Fail(kNotARegularFile);
  if (!MayReplace(target)) return failure.FailWithErrno();
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";

  // Runs last, once our own new file is gone or renamed.
  const StaleTemporaryRemoval removal(folder);
  NewFile file;
  if (file.Create(folder, name) < 0) {
    const int error = errno;
    if (replacing && S_ISREG(old.st_mode) && FolderRefusesNewFiles(error)) {
      return WriteInPlace(encode, target, failure);
    }
    return failure.Fail(error);  // the folder is missing, or nothing can be written there
  }
  if (replacing) TakeOverOwnerAndMode(file.fd(), old);
  if (!EncodeIntoDescriptor(encode, file.fd(), failure)) return false;
  if (!file.MoveTo(folder, name, target)) return failure.FailWithErrno();
  SyncFolder(folder);
  return true;
}

}  // namespace

int SaveEncodedFile(const std::string& path, const FileEncoder& encode, int* error) {
  if (error != nullptr) *error = 0;
  scratch_folder_at_fault.clear();
  Failure failure(error);
  return Save(path, encode, failure) ? 1 : 0;
}

int SaveEncodedFile(const std::string& path, const FileEncoder& encode) {
  return SaveEncodedFile(path, encode, nullptr);
}

std::string ScratchFolderAtFault() { return scratch_folder_at_fault; }

void SetSavingProgram(SavingProgram program) { saving_program.store(program); }

int OpenScratchFile(std::string* folder) { return OpenScratch(folder); }

namespace save_testing {
void SetInPlaceCopyHook(void (*hook)()) { in_place_copy_hook.store(hook); }
void SetUnnamedFilesRefused(bool refused) { unnamed_files_refused.store(refused); }
void SetBeforeRenameHook(void (*hook)()) { before_rename_hook.store(hook); }
}  // namespace save_testing

}  // namespace quillon
