// The signal handler may only call async-signal-safe functions (unlink,
// sigaction, raise) and touch lock-free atomics and plain buffers, so the
// list of names is a fixed table whose entries are claimed with atomics.
#include "fileio/temporary_cleanup.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace quillon {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
// One entry per save running at once, with room to spare.
constexpr int kEntries = 16;

enum EntryState : int { kFree = 0, kFilling = 1, kListed = 2 };

struct Entry {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};

Entry entries[kEntries];
std::atomic<int> holders{0};      // HeldSignals alive in the process
std::atomic<int> held_signal{0};  // a signal that came while they lived
static_assert(std::atomic<int>::is_always_lock_free);

void RemoveListedFiles() {
  for (Entry& entry : entries) {
    if (entry.state.load() == kListed) unlink(entry.path);
  }
}

void EndBySignal(int signal_number) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  // The signal stays blocked while this handler runs; it is delivered, with
  // its default action, as soon as the handler returns.
  raise(signal_number);
}

void OnTerminatingSignal(int signal_number) {
  const int saved_errno = errno;
  if (holders.load() > 0) {
    held_signal.store(signal_number);
    errno = saved_errno;
    return;
  }
  RemoveListedFiles();
  EndBySignal(signal_number);
  errno = saved_errno;
}

sigset_t TerminatingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

void InstallTemporaryFileCleanup() {
  for (int s : kSignals) {
    struct sigaction old = {};
    if (sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = OnTerminatingSignal;
    action.sa_mask = TerminatingSignals();  // one cleanup at a time
    sigaction(s, &action, nullptr);
  }
}

TemporaryName::TemporaryName(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  for (int i = 0; i < kEntries; ++i) {
    int expected = kFree;
    if (!entries[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(entries[i].path, path.c_str(), path.size() + 1);
    entries[i].state.store(kListed);
    entry_ = i;
    return;
  }
}

TemporaryName::~TemporaryName() {
  if (entry_ >= 0) entries[entry_].state.store(kFree);
}

HeldSignals::HeldSignals() {
  holders.fetch_add(1);
  const sigset_t set = TerminatingSignals();
  blocked_ = pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

HeldSignals::~HeldSignals() {
  const sigset_t set = TerminatingSignals();
  if (holders.fetch_sub(1) == 1) {
    // The last holder lets a held signal go: raised here, it waits in this
    // thread's blocked set and takes its effect once that is unblocked.
    const int held = held_signal.exchange(0);
    if (held != 0) raise(held);
  }
  if (blocked_) pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace quillon
