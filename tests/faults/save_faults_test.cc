// Saves that are interrupted, run out of disk, or meet another writer: the
// target is always the old file or the new one, byte for byte, and no file
// is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "fileio/durable_save.h"
#include "fileio/temporary_cleanup.h"
#include "image/worker_pool.h"
#include "imagefiles/image_writing.h"
#include "imagefiles/png_writer.h"
#include "tests/faults/fault_support.h"
#include "tests/faults/sanitizers.h"
#include "tests/support/test_paths.h"
#include "tests/writing/test_images.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using testing::FolderEntries;
using testing::PatternImage;
using testing::ReadBytes;
using Bytes = std::vector<uint8_t>;

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The folder that a save either may add files to (the atomic path), or may
// not (the in-place path, taken by an ordinary user for a file it may write
// in a folder it may not). A scratch folder of its own stands for $TMPDIR.
class SaveScene {
 public:
  explicit SaveScene(bool in_place) : in_place_(in_place) {
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(folder_);
    fs::create_directory(scratch_);
    if (geteuid() == 0) {
      chown(scratch_.c_str(), testing::kFaultUser, testing::kFaultGroup);
      if (!in_place) chown(folder_.c_str(), testing::kFaultUser, testing::kFaultGroup);
    }
  }
  ~SaveScene() { chmod(folder_.c_str(), 0755); }

  // Puts `old` at the target, owned by the user that saves.
  void PutOld(const Bytes& old) {
    chmod(folder_.c_str(), 0755);
    WriteBytes(target_, old);
    chmod(target_.c_str(), 0666);
    if (geteuid() == 0) chown(target_.c_str(), testing::kFaultUser, testing::kFaultGroup);
    if (in_place_) chmod(folder_.c_str(), 0555);
  }

  // What a child does before it saves: the user, $TMPDIR and the handler
  // that removes temporary files on a signal.
  bool PrepareChild() const {
    if (!testing::BecomeOrdinaryUser()) return false;
    setenv("TMPDIR", scratch_.c_str(), 1);
    InstallTemporaryFileCleanup();
    return true;
  }

  bool NothingLeftBehind() const {
    return FolderEntries(folder_) == std::set<std::string>{"strip"} &&
           FolderEntries(scratch_).empty();
  }

  // The two folders' entries, for a failure's message.
  std::string Listing() const {
    std::string listing = "folder:";
    for (const std::string& entry : FolderEntries(folder_)) listing += " " + entry;
    listing += "; scratch:";
    for (const std::string& entry : FolderEntries(scratch_)) listing += " " + entry;
    return listing;
  }

  const fs::path& target() const { return target_; }
  const fs::path& folder() const { return folder_; }

 private:
  const bool in_place_;
  const fs::path root_ = testing::MakeTempDir();
  const fs::path folder_ = root_ / "folder";
  const fs::path scratch_ = root_ / "scratch";
  const fs::path target_ = folder_ / "strip";
};

// The bytes a save of `image` gives, made in a child so that this process
// starts no threads before it forks.
Bytes SavedBytes(const Image& image, ImageFormat format) {
  const fs::path path = testing::MakeTempDir() / "reference";
  testing::RunInChild([&] { return SaveImageFile(image, path.string(), format) ? 0 : 1; });
  return ReadBytes(path);
}

struct SignalCase {
  const char* name;
  ImageFormat format;
  bool in_place;
  int signal;
};

class InterruptedSaveTest : public ::testing::TestWithParam<SignalCase> {};

// 20 moments spread over a whole save: the child says when it starts
// saving, and the parent waits a random time up to a little longer than an
// uninterrupted save took, then sends the signal. Only outcomes are checked.
TEST_P(InterruptedSaveTest, LeavesTheOldOrTheNewFileAndNothingElse) {
  const SignalCase& c = GetParam();
  const Image image = PatternImage(700, 500);
  const Bytes new_bytes = SavedBytes(image, c.format);
  const Bytes old_bytes(300000, 0x5A);
  ASSERT_FALSE(new_bytes.empty());
  SaveScene scene(c.in_place);

  const auto save_once = [&](std::chrono::microseconds delay, int signal) {
    scene.PutOld(old_bytes);
    int ready[2];
    if (pipe(ready) != 0) return testing::ChildEnd{};
    const pid_t child = fork();
    if (child == 0) {
      close(ready[0]);
      if (!scene.PrepareChild()) _exit(90);
      if (write(ready[1], "s", 1) != 1) _exit(91);
      _exit(SaveImageFile(image, scene.target().string(), c.format) ? 0 : 1);
    }
    close(ready[1]);
    char byte;
    const bool started = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (started && signal != 0) {
      std::this_thread::sleep_for(delay);
      kill(child, signal);
    }
    return testing::WaitForChild(child);
  };

  const auto start = std::chrono::steady_clock::now();
  const testing::ChildEnd whole = save_once({}, 0);
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(whole.exited && whole.status == 0) << whole.status;
  ASSERT_EQ(ReadBytes(scene.target()), new_bytes);

  std::mt19937 random(20261216);
  std::uniform_int_distribution<int64_t> moment(0, took.count() * 6 / 5);
  int interrupted = 0;
  for (int run = 0; run < 20; ++run) {
    const testing::ChildEnd end = save_once(std::chrono::microseconds(moment(random)), c.signal);
    ASSERT_FALSE(end.timed_out);
    if (end.exited) {
      EXPECT_EQ(end.status, 0) << "run " << run;
    } else {
      EXPECT_EQ(end.status, c.signal) << "run " << run;  // ended as the signal asks
      ++interrupted;
    }
    const Bytes now = ReadBytes(scene.target());
    // Nothing can hold off SIGKILL while the in-place copy runs.
    if (!(c.in_place && c.signal == SIGKILL)) {
      EXPECT_TRUE(now == old_bytes || now == new_bytes) << "run " << run << ": " << now.size();
    }
    // SIGKILL between the link and the rename leaves the new file under its
    // temporary name, for the next save to remove (below).
    if (c.signal != SIGKILL) {
      EXPECT_TRUE(scene.NothingLeftBehind()) << "run " << run << ": " << scene.Listing();
    }
  }
  if (c.signal == SIGKILL) {
    ASSERT_EQ(save_once({}, 0).status, 0);
    EXPECT_TRUE(scene.NothingLeftBehind()) << scene.Listing();
  }
  // The outcomes hold whenever the signals land; that some landed midway is
  // up to the scheduler only where no sanitizer defers them.
  if (!testing::kUnderThreadSanitizer) {
    EXPECT_GT(interrupted, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptedSaveTest,
    ::testing::Values(SignalCase{"PngAtomicInt", ImageFormat::Png, false, SIGINT},
                      SignalCase{"PngAtomicTerm", ImageFormat::Png, false, SIGTERM},
                      SignalCase{"PngAtomicKill", ImageFormat::Png, false, SIGKILL},
                      SignalCase{"BmpAtomicInt", ImageFormat::Bmp, false, SIGINT},
                      SignalCase{"BmpAtomicTerm", ImageFormat::Bmp, false, SIGTERM},
                      SignalCase{"BmpAtomicKill", ImageFormat::Bmp, false, SIGKILL},
                      SignalCase{"PngInPlaceInt", ImageFormat::Png, true, SIGINT},
                      SignalCase{"PngInPlaceTerm", ImageFormat::Png, true, SIGTERM},
                      SignalCase{"PngInPlaceKill", ImageFormat::Png, true, SIGKILL},
                      SignalCase{"BmpInPlaceInt", ImageFormat::Bmp, true, SIGINT},
                      SignalCase{"BmpInPlaceTerm", ImageFormat::Bmp, true, SIGTERM},
                      SignalCase{"BmpInPlaceKill", ImageFormat::Bmp, true, SIGKILL}),
    [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

// Every signal that a process may be sent and that would end or stop it,
// sent to the saving process (not the thread) at the two moments when a
// complete new file stands where a signal's default action would leave it:
// once the in-place copy has written its first piece over the old file, and
// between the link that names the new file and the rename that makes it the
// target. The signal waits until the save is done, so the target is the
// complete new file and nothing else is left, and then takes its effect.
int held_signal = 0;
void SendHeldSignal() { kill(getpid(), held_signal); }

std::vector<int> SignalsToHold() {
  std::vector<int> signals;
  for (int s = 1; s <= SIGRTMAX; ++s) {
    const bool cannot_hold = s == SIGKILL || s == SIGSTOP;
    const bool harmless = s == SIGCHLD || s == SIGCONT || s == SIGURG || s == SIGWINCH;
    const bool kept_by_libc = s > SIGSYS && s < SIGRTMIN;
    if (!cannot_hold && !harmless && !kept_by_libc) signals.push_back(s);
  }
  return signals;
}

bool IsFaultSignal(int s) {
  return s == SIGSEGV || s == SIGBUS || s == SIGFPE || s == SIGILL || s == SIGTRAP || s == SIGSYS ||
         s == SIGABRT;
}

bool StopsByDefault(int s) { return s == SIGTSTP || s == SIGTTIN || s == SIGTTOU; }

enum class Moment { kInPlaceCopy, kLinkToRename };

class HeldSignalTest : public ::testing::TestWithParam<std::tuple<Moment, int>> {};

TEST_P(HeldSignalTest, SignalWaitsForTheWholeNewFile) {
  const auto [moment, signal_number] = GetParam();
  const bool in_place = moment == Moment::kInPlaceCopy;
  const Image image = PatternImage(1000, 800);
  const Bytes new_bytes = SavedBytes(image, ImageFormat::Bmp);
  ASSERT_GT(new_bytes.size(), size_t{2} << 20);  // the copy takes more than one piece
  const Bytes old_bytes(300000, 0x5A);
  SaveScene scene(in_place);
  scene.PutOld(old_bytes);

  const pid_t child = fork();
  if (child == 0) {
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (!scene.PrepareChild()) _exit(90);
    // A second thread that does not block the signal, as the worker pool's
    // threads would be: the kernel hands a process's signal to it.
    std::thread([] {
      while (true) pause();
    }).detach();
    held_signal = signal_number;
    if (in_place) {
      save_testing::SetInPlaceCopyHook(SendHeldSignal);
    } else {
      save_testing::SetBeforeRenameHook(SendHeldSignal);
    }
    const bool saved = SaveImageFile(image, scene.target().string(), ImageFormat::Bmp);
    // A signal that the other thread took just before the hold ended is
    // raised by its handler a moment later: an exit at once could beat it.
    for (int wait = 0; wait < 50; ++wait) usleep(10000);
    _exit(saved ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  if (WIFSTOPPED(status)) {
    kill(child, SIGCONT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
  }

  // quillon-strip and the desktop program ignore SIGXFSZ (a file-size limit
  // then fails the write instead).
  if (StopsByDefault(signal_number) || signal_number == SIGXFSZ) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  } else if (testing::kUnderAddressHungrySanitizer && IsFaultSignal(signal_number) &&
             WIFEXITED(status)) {
    // The sanitizer's own handler reports the fault and exits.
    EXPECT_NE(WEXITSTATUS(status), 0);
  } else if (testing::kUnderThreadSanitizer && WIFEXITED(status)) {
    // ThreadSanitizer may hold the let-go signal until past the exit; what
    // the save left is what counts.
    EXPECT_EQ(WEXITSTATUS(status), 0);
  } else {
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal_number);
  }
  EXPECT_EQ(ReadBytes(scene.target()), new_bytes);
  EXPECT_TRUE(scene.NothingLeftBehind()) << scene.Listing();
}

INSTANTIATE_TEST_SUITE_P(EverySignal, HeldSignalTest,
                         ::testing::Combine(::testing::Values(Moment::kInPlaceCopy,
                                                              Moment::kLinkToRename),
                                            ::testing::ValuesIn(SignalsToHold())),
                         [](const ::testing::TestParamInfo<std::tuple<Moment, int>>& info) {
                           const int s = std::get<1>(info.param);
                           const std::string at = std::get<0>(info.param) == Moment::kInPlaceCopy
                                                      ? "InPlaceCopy"
                                                      : "LinkToRename";
                           if (s >= SIGRTMIN) return at + "RT" + std::to_string(s - SIGRTMIN);
                           return at + sigabbrev_np(s);
                         });

// An in-place save whose scratch folder is missing names that folder, and
// the target stays as it was.
TEST(ScratchFolderTest, MissingScratchFolderIsTheOneAtFault) {
  SaveScene scene(/*in_place=*/true);
  const Bytes old_bytes(1000, 0x33);
  scene.PutOld(old_bytes);
  const std::string missing = (scene.folder().parent_path() / "no-such-scratch").string();

  const testing::ChildEnd end = testing::RunInChild([&] {
    if (!scene.PrepareChild()) return 90;
    setenv("TMPDIR", missing.c_str(), 1);
    setenv("XDG_CACHE_HOME", (missing + "-cache").c_str(), 1);
    int error = 0;
    if (SaveImageFile(PatternImage(50, 40), scene.target().string(), ImageFormat::Bmp, {},
                      &error)) {
      return 91;
    }
    if (error != ENOENT) return 92;
    return ScratchFolderAtFault() == missing ? 0 : 93;
  });

  EXPECT_TRUE(end.exited && end.status == 0) << end.status;
  EXPECT_EQ(ReadBytes(scene.target()), old_bytes);
}

TEST(ScratchFolderTest, MissingScratchFolderIsTheOneAtFaultForAPipe) {
  const fs::path folder = testing::MakeTempDir();
  const std::string missing = (folder / "no-such-scratch").string();

  const testing::ChildEnd end = testing::RunInChild([&] {
    int out[2];
    if (pipe(out) != 0 || dup2(out[1], STDOUT_FILENO) < 0) return 90;
    setenv("TMPDIR", missing.c_str(), 1);
    setenv("XDG_CACHE_HOME", (missing + "-cache").c_str(), 1);
    int error = 0;
    if (SaveImageFile(PatternImage(50, 40), "-", ImageFormat::Bmp, {}, &error)) return 91;
    if (error != ENOENT) return 92;
    return ScratchFolderAtFault() == missing ? 0 : 93;
  });

  EXPECT_TRUE(end.exited && end.status == 0) << end.status;
}

// Where the file system has no unnamed files, the new file has its
// temporary name from the start, and SIGKILL leaves it behind. Leaves such a
// file in `folder`, from a save of `name` by quillon-strip, and gives its name.
std::string LeaveKilledSave(const fs::path& folder, const std::string& name) {
  int ready[2];
  if (pipe(ready) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    SetSavingProgram(SavingProgram::kStrip);
    save_testing::SetUnnamedFilesRefused(true);
    SaveEncodedFile((folder / name).string(), [&](std::FILE* file) {
      std::fputs("half a picture", file);
      std::fflush(file);
      if (write(ready[1], "s", 1) != 1) _exit(91);
      while (true) pause();
      return true;
    });
    _exit(90);
  }
  close(ready[1]);
  char byte;
  const bool started = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  kill(child, SIGKILL);
  testing::WaitForChild(child);
  if (!started) return {};
  for (const std::string& entry : FolderEntries(folder)) {
    if (entry.starts_with("." + name + ".")) return entry;
  }
  return {};
}

// Any later save into the folder removes the killed save's file, whatever
// name it saves, and whether it succeeds or fails.
class KilledSaveTest : public ::testing::TestWithParam<bool> {};

TEST_P(KilledSaveTest, LeftoverIsRemovedByASaveOfAnotherName) {
  const bool next_save_fails = GetParam();
  const fs::path folder = testing::MakeTempDir();
  const std::string left = LeaveKilledSave(folder, "killed.png");
  ASSERT_EQ(FolderEntries(folder), std::set<std::string>{left});
  EXPECT_TRUE(left.starts_with(".killed.png.quillon-strip-") && left.ends_with(".tmp")) << left;
  EXPECT_EQ(left.size(), std::string(".killed.png.quillon-strip-12345678.tmp").size()) << left;

  const testing::ChildEnd next = testing::RunInChild([&] {
    save_testing::SetUnnamedFilesRefused(true);
    return SaveEncodedFile((folder / "other.bmp").string(), [&](std::FILE* file) {
      return std::fputs("new", file) >= 0 && !next_save_fails;
    });
  });

  ASSERT_TRUE(next.exited);
  EXPECT_EQ(next.status, next_save_fails ? 0 : 1);
  EXPECT_EQ(FolderEntries(folder),
            next_save_fails ? std::set<std::string>{} : std::set<std::string>{"other.bmp"});
}

INSTANTIATE_TEST_SUITE_P(NextSave, KilledSaveTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Fails" : "Succeeds";
                         });

// A neighbour of the target that the clean-up of killed saves' files meets.
// Only a file that one of our saves left, and whose save is dead, goes; a
// file of the same shape that anybody else may own or rely on stays, byte
// for byte.
enum class Neighbour {
  kOldNameShape,     // ".out.bmp.abcd1234.tmp": what saves were once called
  kOtherProgram,     // ".report.docx.backup01.tmp"
  kOtherProgramTag,  // our shape with another program's name
  kOtherOwner,       // our shape, another user's file
  kHardLink,         // our shape, with a second name elsewhere
  kLocked,           // our shape, locked as a living save's file is
  kKilledSave,       // what a save killed by SIGKILL left
};

struct NeighbourCase {
  const char* test_name;
  Neighbour neighbour;
  const char* file_name;  // empty for the killed save's own
  bool removed;
};

class StaleCleanupTest : public ::testing::TestWithParam<NeighbourCase> {};

TEST_P(StaleCleanupTest, RemovesOnlyWhatAKilledSaveOfOursLeft) {
  const NeighbourCase& c = GetParam();
  if (c.neighbour == Neighbour::kOtherOwner && geteuid() != 0) {
    GTEST_SKIP() << "giving a file to another user needs root";
  }
  const fs::path folder = testing::MakeTempDir();
  const fs::path elsewhere = testing::MakeTempDir();
  std::string name = c.file_name;
  const Bytes important = {'i', 'm', 'p', 'o', 'r', 't', 'a', 'n', 't', '\n'};
  if (c.neighbour == Neighbour::kKilledSave) {
    name = LeaveKilledSave(folder, "out.bmp");
    ASSERT_FALSE(name.empty());
  } else {
    WriteBytes(folder / name, important);
  }
  if (c.neighbour == Neighbour::kOtherOwner) {
    ASSERT_EQ(chown((folder / name).c_str(), testing::kFaultUser, testing::kFaultGroup), 0);
  }
  if (c.neighbour == Neighbour::kHardLink) fs::create_hard_link(folder / name, elsewhere / "link");
  std::optional<int> lock;
  if (c.neighbour == Neighbour::kLocked) {
    lock = open((folder / name).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(*lock, LOCK_EX), 0);
  }

  const testing::ChildEnd save = testing::RunInChild([&] {
    SetSavingProgram(SavingProgram::kStrip);
    return SaveEncodedFile((folder / "out.bmp").string(),
                           [](std::FILE* file) { return std::fputs("new", file) >= 0; })
               ? 0
               : 1;
  });
  if (lock) close(*lock);

  ASSERT_TRUE(save.exited && save.status == 0) << save.status;
  const std::set<std::string> expected =
      c.removed ? std::set<std::string>{"out.bmp"} : std::set<std::string>{"out.bmp", name};
  EXPECT_EQ(FolderEntries(folder), expected);
  if (!c.removed) {
    EXPECT_EQ(ReadBytes(folder / name), important);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Neighbours, StaleCleanupTest,
    ::testing::Values(
        NeighbourCase{"OldNameShape", Neighbour::kOldNameShape, ".out.bmp.abcd1234.tmp", false},
        NeighbourCase{"OtherProgram", Neighbour::kOtherProgram, ".report.docx.backup01.tmp", false},
        NeighbourCase{"OtherProgramTag", Neighbour::kOtherProgramTag,
                      ".notes.txt.quillon-draw-12345678.tmp", false},
        NeighbourCase{"OtherOwner", Neighbour::kOtherOwner, ".notes.txt.quillon-strip-12345678.tmp",
                      false},
        NeighbourCase{"HardLink", Neighbour::kHardLink, ".notes.txt.quillon-gfx-12345678.tmp",
                      false},
        NeighbourCase{"Locked", Neighbour::kLocked, ".out.bmp.quillon-strip-12345678.tmp", false},
        NeighbourCase{"KilledSave", Neighbour::kKilledSave, "", true}),
    [](const ::testing::TestParamInfo<NeighbourCase>& info) { return info.param.test_name; });

// What the signal handler does with a listed temporary file, and how the
// process then ends.
struct CleanupCase {
  const char* name;
  int signal;
  bool ignored_before;  // the signal was ignored when the handler came
  bool held;            // raised while HeldSignals lives
  bool file_removed;
  int ended_by;  // 0: the child ran to its end
};

class TemporaryCleanupTest : public ::testing::TestWithParam<CleanupCase> {};

TEST_P(TemporaryCleanupTest, RemovesListedFilesThenEndsAsTheSignalAsks) {
  const CleanupCase& c = GetParam();
  const fs::path dir = testing::MakeTempDir();
  const fs::path listed = dir / ".strip.tmp";
  const fs::path reached = dir / "reached";

  const testing::ChildEnd end = testing::RunInChild([&] {
    if (c.ignored_before) signal(c.signal, SIG_IGN);
    InstallTemporaryFileCleanup();
    std::ofstream(listed) << "half a picture";
    TemporaryName name(listed.string());
    {
      std::optional<HeldSignals> held;
      if (c.held) held.emplace();
      raise(c.signal);
      std::ofstream(reached) << "went on";  // a held signal waits for this
    }
    return 0;
  });

  if (c.ended_by == 0) {
    EXPECT_TRUE(end.exited && end.status == 0) << end.status;
  } else {
    EXPECT_FALSE(end.exited);
    EXPECT_EQ(end.status, c.ended_by);
  }
  EXPECT_EQ(fs::exists(listed), !c.file_removed);
  EXPECT_EQ(fs::exists(reached), c.held || c.ended_by == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TemporaryCleanupTest,
    ::testing::Values(CleanupCase{"Interrupt", SIGINT, false, false, true, SIGINT},
                      CleanupCase{"Terminate", SIGTERM, false, false, true, SIGTERM},
                      CleanupCase{"HangUp", SIGHUP, false, false, true, SIGHUP},
                      CleanupCase{"HangUpIgnored", SIGHUP, true, false, false, 0},
                      CleanupCase{"TerminateHeld", SIGTERM, false, true, true, SIGTERM}),
    [](const ::testing::TestParamInfo<CleanupCase>& info) { return info.param.name; });

// The parallel deflate when a thread's work ends in an exception (memory
// refused, a thread that could not be made): the write fails, and no
// thread waits for the piece the failed one had claimed.
struct DeflateFault {
  const char* name;
  size_t threads;
  bool system_error;  // else std::bad_alloc
};

class ParallelDeflateFaultTest : public ::testing::TestWithParam<DeflateFault> {};

TEST_P(ParallelDeflateFaultTest, RowSourceThatThrowsFailsTheWriteWithoutHanging) {
  const DeflateFault& c = GetParam();
  const testing::ChildEnd end = testing::RunInChild([&] {
    WorkerPool pool(c.threads);
    const std::vector<uint8_t> row(4 * 300, 0x80);
    const RowSource rows = [&](int y, int) -> const uint8_t* {
      if (y == 150) {
        if (c.system_error) throw std::system_error(EAGAIN, std::generic_category());
        throw std::bad_alloc();
      }
      return row.data();
    };
    std::FILE* file = std::tmpfile();
    const bool written = WritePngRows(rows, 300, 400, file, {}, pool, 4096);
    std::fclose(file);
    return written ? 1 : 0;
  });
  ASSERT_FALSE(end.timed_out);
  EXPECT_TRUE(end.exited) << "signal " << end.status;
  EXPECT_EQ(end.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, ParallelDeflateFaultTest,
                         ::testing::Values(DeflateFault{"MemoryAlone", 1, false},
                                           DeflateFault{"MemoryTwoThreads", 2, false},
                                           DeflateFault{"MemoryFourThreads", 4, false},
                                           DeflateFault{"ThreadTwoThreads", 2, true},
                                           DeflateFault{"ThreadFourThreads", 4, true}),
                         [](const ::testing::TestParamInfo<DeflateFault>& info) {
                           return info.param.name;
                         });

// Why a save failed, as the caller gets it to pass on.
struct ReasonCase {
  const char* name;
  const char* path;  // within a fresh folder; "" for an empty path
  int error;
};

class SaveReasonTest : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(SaveReasonTest, NamesWhyTheSaveFailed) {
  const fs::path dir = testing::MakeTempDir();
  fs::create_directory(dir / "folder");
  fs::create_symlink("loop", dir / "loop");
  const std::string path = *GetParam().path == '\0' ? "" : (dir / GetParam().path).string();
  int error = -1;

  EXPECT_EQ(SaveImageFile(PatternImage(4, 3), path, ImageFormat::Bmp, {}, &error), 0);

  EXPECT_EQ(error, GetParam().error) << std::strerror(error);
  EXPECT_EQ(FolderEntries(dir), (std::set<std::string>{"folder", "loop"}));
}

INSTANTIATE_TEST_SUITE_P(Reasons, SaveReasonTest,
                         ::testing::Values(ReasonCase{"MissingFolder", "missing/strip.bmp", ENOENT},
                                           ReasonCase{"PathIsAFolder", "folder", EISDIR},
                                           ReasonCase{"EmptyPath", "", ENOENT},
                                           ReasonCase{"LoopOfLinks", "loop", ELOOP}),
                         [](const ::testing::TestParamInfo<ReasonCase>& info) {
                           return info.param.name;
                         });

TEST(SaveReasonTest, SuccessLeavesNoReason) {
  const fs::path path = testing::MakeTempDir() / "strip.bmp";
  int error = -1;
  EXPECT_EQ(SaveImageFile(PatternImage(4, 3), path.string(), ImageFormat::Bmp, {}, &error), 1);
  EXPECT_EQ(error, 0);
}

// A real full file system: a small tmpfs, which only root may mount.
class FullDiskSaveTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    fs::permissions(mount_point_.parent_path(),
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(mount_point_);
    fs::create_directory(scratch_);
    chown(scratch_.c_str(), testing::kFaultUser, testing::kFaultGroup);
    ASSERT_EQ(mount("quillon-full", mount_point_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "size=256k,mode=0755"),
              0);
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(mount_point_.c_str(), MNT_DETACH);
  }
  const fs::path root_ = testing::MakeTempDir();
  const fs::path mount_point_ = root_ / "small";
  const fs::path scratch_ = root_ / "scratch";
  bool mounted_ = false;
};

TEST_P(FullDiskSaveTest, KeepsTheOldFileAndSaysTheDiskIsFull) {
  const bool in_place = GetParam();
  const fs::path target = mount_point_ / "strip.bmp";
  const Bytes old_bytes(100000, 0x33);
  WriteBytes(target, old_bytes);
  chmod(target.c_str(), 0666);
  chown(target.c_str(), testing::kFaultUser, testing::kFaultGroup);
  if (in_place) chmod(mount_point_.c_str(), 0555);
  const Image image = PatternImage(300, 300);  // 360054 bytes as BMP

  const testing::ChildEnd end = testing::RunInChild([&] {
    if (!testing::BecomeOrdinaryUser() && in_place) return 90;
    setenv("TMPDIR", scratch_.c_str(), 1);
    int error = 0;
    if (SaveImageFile(image, target.string(), ImageFormat::Bmp, {}, &error) != 0) return 91;
    return error == ENOSPC ? 0 : 92;
  });
  chmod(mount_point_.c_str(), 0755);

  ASSERT_TRUE(end.exited) << "signal " << end.status;
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(ReadBytes(target), old_bytes);
  EXPECT_EQ(FolderEntries(mount_point_), std::set<std::string>{"strip.bmp"});
  EXPECT_TRUE(FolderEntries(scratch_).empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, FullDiskSaveTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "InPlace" : "Atomic";
                         });

// Two saves in place over one file at once: the flock makes one wait for
// the other, so the file ends as one complete picture, never a mix.
TEST(InPlaceWritersTest, TwoAtOnceLeaveOneCompletePicture) {
  const Image first = PatternImage(900, 700);
  const Image second = PatternImage(500, 300);
  const Bytes first_bytes = SavedBytes(first, ImageFormat::Bmp);
  const Bytes second_bytes = SavedBytes(second, ImageFormat::Bmp);
  SaveScene scene(/*in_place=*/true);
  scene.PutOld(Bytes(1000, 0x11));

  int go[2];
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> children;
  for (const Image* image : {&first, &second}) {
    const pid_t child = fork();
    if (child == 0) {
      close(go[1]);
      if (!scene.PrepareChild()) _exit(90);
      char byte;
      if (read(go[0], &byte, 1) != 0) _exit(91);  // both start when the pipe closes
      _exit(SaveImageFile(*image, scene.target().string(), ImageFormat::Bmp) ? 0 : 1);
    }
    children.push_back(child);
  }
  close(go[0]);
  close(go[1]);
  int succeeded = 0;
  for (pid_t child : children) {
    const testing::ChildEnd end = testing::WaitForChild(child);
    ASSERT_TRUE(end.exited) << "signal " << end.status;
    ASSERT_LE(end.status, 1);
    succeeded += end.status == 0;
  }

  EXPECT_GE(succeeded, 1);
  const Bytes now = ReadBytes(scene.target());
  EXPECT_TRUE(now == first_bytes || now == second_bytes) << now.size();
  EXPECT_TRUE(scene.NothingLeftBehind());
}

}  // namespace
}  // namespace quillon
