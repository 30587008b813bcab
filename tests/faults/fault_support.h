// Running a piece of a test in a forked child, as the fault tests do: the
// fault (a signal, a limit, a full disk) hits the child, the parent checks.
#ifndef QUILLON_TESTS_FAULTS_FAULT_SUPPORT_H_
#define QUILLON_TESTS_FAULTS_FAULT_SUPPORT_H_

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace quillon::testing {

// A user and group that no account of the machine uses.
inline constexpr uid_t kFaultUser = 54331;
inline constexpr gid_t kFaultGroup = 54331;

// How a child ended: its exit status, or the signal that ended it.
struct ChildEnd {
  bool exited = false;
  int status = -1;  // exit status when exited, else the signal
  bool timed_out = false;
};

// Waits for `child`, killing it after `limit`: a generous bound against a
// hang, never a measure of speed.
inline ChildEnd WaitForChild(pid_t child, std::chrono::seconds limit = std::chrono::seconds(60)) {
  ChildEnd end;
  const auto give_up = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (true) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0) return end;
    if (std::chrono::steady_clock::now() > give_up) {
      end.timed_out = true;
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  end.exited = WIFEXITED(status);
  end.status = end.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  return end;
}

// Runs `body` in a child whose exit status is what `body` returns.
inline ChildEnd RunInChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  if (child < 0) return {};
  return WaitForChild(child);
}

// Gives up root for good in a child, so that folder permissions hold;
// false when that fails. Any other user keeps its rights.
inline bool BecomeOrdinaryUser() {
  if (geteuid() != 0) return true;
  return setgroups(0, nullptr) == 0 && setgid(kFaultGroup) == 0 && setuid(kFaultUser) == 0;
}

inline std::set<std::string> FolderEntries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

}  // namespace quillon::testing

#endif  // QUILLON_TESTS_FAULTS_FAULT_SUPPORT_H_
