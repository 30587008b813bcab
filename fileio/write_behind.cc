#include "fileio/write_behind.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

namespace quillon {
namespace {

// A saved file is synced to disk before it replaces the old one. Left to
// the end, that sync waited for every byte (0.6 s for a 386 MB BMP strip);
// asking for writeback every few megabytes lets the disk work while the
// encoder does. Writeback alone still left the disk's own cache to be
// flushed by the final sync (0.2 s for that strip), so every few dozen
// megabytes a thread of its own syncs what has been written so far, and the
// final sync finds next to nothing left (0.01 s).
constexpr int64_t kWritebackBytes = int64_t{8} << 20;
constexpr int64_t kSyncBytes = int64_t{16} << 20;

// The one thread, started on first use and kept to the end, that syncs files
// while they are still being written. It only waits on the disk, so it is
// not one of the pool's workers, whose count matches the cores.
class BackgroundSync {
 public:
  static BackgroundSync& Shared() {
    static BackgroundSync sync;
    return sync;
  }

  // Asks for `fd` to be synced soon; a request already waiting covers it.
  // Only a head start: without a thread, or without memory for the request,
  // the final sync does it all.
  void Request(int fd) {
    if (!Usable()) return;
    std::lock_guard lock(mutex_);
    try {
      if (std::find(waiting_.begin(), waiting_.end(), fd) == waiting_.end()) waiting_.push_back(fd);
    } catch (const std::bad_alloc&) {
      return;
    }
    wake_.notify_one();
  }

  // Drops any request for `fd` and waits for a sync of it under way, so that
  // the descriptor may be closed (and its number reused) safely.
  void Forget(int fd) {
    if (!Usable()) return;
    std::unique_lock lock(mutex_);
    std::erase(waiting_, fd);
    done_.wait(lock, [&] { return syncing_ != fd; });
  }

 private:
  // A thread that cannot be made (no memory for its stack) leaves the
  // syncing to the final fsync.
  BackgroundSync() : owner_pid_(getpid()) {
    try {
      thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    } catch (const std::system_error&) {
    }
  }

  ~BackgroundSync() {
    if (thread_.joinable() && getpid() != owner_pid_) thread_.detach();  // not ours to join
  }

 private:
  // Whether the thread runs in this process: in a child forked from the
  // one that started it, it stayed behind, and its lock may be held forever.
  bool Usable() const { return thread_.joinable() && getpid() == owner_pid_; }

  void Run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (wake_.wait(lock, stop, [&] { return !waiting_.empty(); })) {
      syncing_ = waiting_.front();
      waiting_.erase(waiting_.begin());
      lock.unlock();
      // A failure here is found again by the final sync, which reports it.
      fdatasync(syncing_);
      lock.lock();
      syncing_ = -1;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable done_;
  std::vector<int> waiting_;
  int syncing_ = -1;
  const int owner_pid_;
  std::jthread thread_;  // last, so that it starts after what it uses and stops first
};

// The stream's buffer: stdio's own of a few kilobytes made an encoder of a
// 10 MB strip call write() over a thousand times, on the thread that the
// whole save waits for.
constexpr size_t kStreamBufferBytes = size_t{1} << 20;

struct WriteBehind {
  int fd;
  int* error;            // where a failing write leaves its errno, unless null
  int64_t unsent = 0;    // bytes written since writeback was last asked for
  int64_t unsynced = 0;  // bytes written since a sync was last asked for
  // Used by the stream until it is closed, which ends in Close below.
  std::unique_ptr<char[]> buffer;
};

ssize_t Write(void* cookie, const char* data, size_t size) {
  auto* file = static_cast<WriteBehind*>(cookie);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(file->fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0 && file->error != nullptr) *file->error = errno;
      if (n == 0 && file->error != nullptr) *file->error = ENOSPC;
      return done > 0 ? static_cast<ssize_t>(done) : -1;
    }
    done += static_cast<size_t>(n);
  }
  file->unsent += static_cast<int64_t>(done);
  file->unsynced += static_cast<int64_t>(done);
  if (file->unsynced >= kSyncBytes) {
    BackgroundSync::Shared().Request(file->fd);
    file->unsynced = 0;
  }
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
  BackgroundSync::Shared().Forget(file->fd);
  const int result = close(file->fd);
  delete file;
  return result;
}

}  // namespace

std::FILE* OpenWriteBehind(int fd, int* write_error) {
  auto* cookie = new (std::nothrow) WriteBehind{fd, write_error, 0, 0, nullptr};
  if (cookie == nullptr) {
    close(fd);
    return nullptr;
  }
  std::FILE* file = fopencookie(cookie, "wb", {nullptr, Write, Seek, Close});
  if (file == nullptr) {
    Close(cookie);
    return nullptr;
  }
  // Without memory for it, stdio's own buffer does.
  cookie->buffer.reset(new (std::nothrow) char[kStreamBufferBytes]);
  if (cookie->buffer) setvbuf(file, cookie->buffer.get(), _IOFBF, kStreamBufferBytes);
  return file;
}

}  // namespace quillon
