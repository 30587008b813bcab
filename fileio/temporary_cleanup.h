// Temporary files that must not outlive the process: a save names its file
// here while the name exists, and a terminating signal removes it before the
// process ends as the signal asks.
#ifndef QUILLON_FILEIO_TEMPORARY_CLEANUP_H_
#define QUILLON_FILEIO_TEMPORARY_CLEANUP_H_

#include <string>

namespace quillon {

// Makes SIGINT, SIGTERM and SIGHUP remove every named temporary file first,
// then end the process by the signal's default action. A signal that is
// ignored (say, SIGHUP under nohup) stays ignored. Call once, early in main.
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

// While it lives, SIGINT, SIGTERM and SIGHUP wait: they are blocked on this
// thread, and one that reaches another thread is held by the handler. When
// it ends, a signal that came meanwhile takes its effect.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  bool blocked_ = false;
};

}  // namespace quillon

#endif  // QUILLON_FILEIO_TEMPORARY_CLEANUP_H_
