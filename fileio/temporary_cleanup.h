// Temporary files that must not outlive the process: a save names its file
// here while the name exists, and a terminating signal removes it before the
// process ends as the signal asks.
#ifndef QUILLON_FILEIO_TEMPORARY_CLEANUP_H_
#define QUILLON_FILEIO_TEMPORARY_CLEANUP_H_

#include <signal.h>

#include <string>

namespace quillon {

// Makes SIGINT, SIGTERM and SIGHUP remove every named temporary file first,
// then end the process by the signal's default action. A signal that is
// ignored (say, SIGHUP under nohup) stays ignored. SIGXFSZ is ignored, so
// that a file-size limit fails the write (EFBIG) instead of ending the
// program. Call once, early in main.
void InstallTemporaryFileCleanup();

// Keeps `path` listed for removal on a signal for as long as it lives.
// The list is a fixed table of static buffers that the signal handler reads
// without locks; a path too long for it, or a full table, is simply not
// listed (the file is then only removed by the save itself).
class TemporaryName {
 public:
  explicit TemporaryName(const std::string& path);
  ~TemporaryName();
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;

 private:
  int entry_ = -1;
};

// While it lives, every signal that could end or stop the program waits:
// all that can be blocked are blocked on this thread, and one that reaches
// another thread is held by a handler put in for the time. When the last
// holder ends, each signal that came meanwhile takes its effect. SIGKILL and
// SIGSTOP cannot be held. The fault signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP, SIGSYS) are held only when another process sent them: a real
// fault still ends the program at once.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  bool blocked_ = false;
  sigset_t old_mask_;
};

}  // namespace quillon

#endif  // QUILLON_FILEIO_TEMPORARY_CLEANUP_H_
