// The signal handlers may only call async-signal-safe functions (unlink,
// sigaction, raise) and touch lock-free atomics and plain buffers, so the
// list of names is a fixed table whose entries are claimed with atomics.
#include "fileio/temporary_cleanup.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace quillon {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Signals the kernel sends to the thread that faulted. Blocking them is
// undefined, and a real fault must still end the program, so they are only
// held when another process sent them.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
// Signals whose default action leaves the program running: nothing to hold.
constexpr int kHarmlessSignals[] = {SIGCHLD, SIGCONT, SIGURG, SIGWINCH};
// One entry per save running at once, with room to spare.
constexpr int kEntries = 16;
// Linux numbers its signals 1 to 64.
constexpr int kLastSignal = 64;

enum EntryState : int { kFree = 0, kFilling = 1, kListed = 2 };

struct Entry {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};

Entry entries[kEntries];
std::atomic<int> holders{0};            // HeldSignals alive in the process
std::atomic<uint64_t> held_signals{0};  // bit s-1: signal s came while they lived
static_assert(std::atomic<uint64_t>::is_always_lock_free);

// What each signal did before HeldSignals put its holding handler in; only
// the signals listed in `replaced` were changed. Guarded by `holding_mutex`,
// and read by the handler only while the holding handlers are in place.
std::mutex holding_mutex;
struct sigaction saved_actions[kLastSignal + 1];
bool replaced[kLastSignal + 1];

bool IsOneOf(int signal_number, const auto& list) {
  for (int s : list) {
    if (s == signal_number) return true;
  }
  return false;
}

void NoteHeld(int signal_number) { held_signals.fetch_or(uint64_t{1} << (signal_number - 1)); }

// Raises the held signals in this thread, each to wait there and take the
// effect it would have had.
void RaiseHeld() {
  const uint64_t held = held_signals.exchange(0);
  for (int s = 1; s <= kLastSignal; ++s) {
    if (held & (uint64_t{1} << (s - 1))) raise(s);
  }
}

// For a handler that has just noted its signal. The kernel may hand a
// signal to another thread just before the last holder lets the held
// signals go, and that thread's handler may note it only after they went:
// then nobody else raises it, and the handler does. Raised in a handler, a
// signal waits until the handler returns.
void LetGoIfNoLongerHeld() {
  if (holders.load() == 0) RaiseHeld();
}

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
    NoteHeld(signal_number);
    LetGoIfNoLongerHeld();
    errno = saved_errno;
    return;
  }
  RemoveListedFiles();
  EndBySignal(signal_number);
  errno = saved_errno;
}

// Put in while HeldSignals lives, for a signal that reached a thread that
// does not block it. A fault of this process's own (si_code > 0) gets the
// handling it had back and faults again on return.
void OnHeldSignal(int signal_number, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (IsOneOf(signal_number, kFaultSignals) && info != nullptr && info->si_code > 0) {
    sigaction(signal_number, &saved_actions[signal_number], nullptr);
    errno = saved_errno;
    return;
  }
  NoteHeld(signal_number);
  LetGoIfNoLongerHeld();
  errno = saved_errno;
}

sigset_t TerminatingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kSignals) sigaddset(&set, s);
  return set;
}

// Every signal that may be blocked, but those of faults.
sigset_t BlockableSignals() {
  sigset_t set;
  sigfillset(&set);
  for (int s : kFaultSignals) sigdelset(&set, s);
  return set;
}

// Whether HeldSignals puts its handler in for `signal_number`, whose
// handling is `now`: every signal that would end or stop the program by its
// default action, and a fault signal whatever handles it (a sanitizer, say).
// A handler of the program's own is left to decide (ours for SIGINT, SIGTERM
// and SIGHUP already holds), and an ignored signal stays ignored.
bool NeedsHolding(int signal_number, const struct sigaction& now) {
  if (signal_number == SIGKILL || signal_number == SIGSTOP) return false;
  if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN) return false;
  if (IsOneOf(signal_number, kFaultSignals)) return true;
  if ((now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_DFL) return false;
  return !IsOneOf(signal_number, kHarmlessSignals);
}

void PutHoldingHandlers() {
  struct sigaction holding = {};
  holding.sa_sigaction = OnHeldSignal;
  holding.sa_flags = SA_SIGINFO | SA_RESTART;
  sigfillset(&holding.sa_mask);
  for (int s = 1; s <= kLastSignal; ++s) {
    replaced[s] = false;
    // Signals that the C library keeps for itself refuse (EINVAL).
    if (sigaction(s, nullptr, &saved_actions[s]) != 0 || !NeedsHolding(s, saved_actions[s])) {
      continue;
    }
    replaced[s] = sigaction(s, &holding, nullptr) == 0;
  }
}

void TakeHoldingHandlersOut() {
  for (int s = 1; s <= kLastSignal; ++s) {
    if (replaced[s]) sigaction(s, &saved_actions[s], nullptr);
    replaced[s] = false;
  }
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
  // A write past the file-size limit (ulimit -f) then fails with EFBIG, which
  // the save reports with the file's name, instead of ending the program.
  signal(SIGXFSZ, SIG_IGN);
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
  {
    std::lock_guard<std::mutex> lock(holding_mutex);
    if (holders.fetch_add(1) == 0) PutHoldingHandlers();
  }
  const sigset_t set = BlockableSignals();
  blocked_ = pthread_sigmask(SIG_BLOCK, &set, &old_mask_) == 0;
}

HeldSignals::~HeldSignals() {
  {
    std::lock_guard<std::mutex> lock(holding_mutex);
    if (holders.fetch_sub(1) == 1) {
      TakeHoldingHandlersOut();
      // The last holder lets the held signals go: raised here, each waits
      // in this thread's blocked set and takes the effect it would have had
      // once that is unblocked. A fault signal, never blocked, takes it now.
      RaiseHeld();
    }
  }
  if (blocked_) pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
}

}  // namespace quillon
