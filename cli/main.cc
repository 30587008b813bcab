// quillon-strip: makes an image strip from files without any window.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "cli/failure_text.h"
#include "cli/strip_command.h"
#include "fileio/durable_save.h"
#include "fileio/temporary_cleanup.h"
#include "image/memory_shortage.h"
#include "imagefiles/codec_registry.h"
#include "imagefiles/read_warnings.h"

namespace {

// A file that loads in spite of damage is named once, however many times
// it is decoded and however many warnings the library gives.
void WarnAboutDamagedFiles() {
  static std::mutex mutex;
  static std::set<std::string> warned;
  quillon::SetReadWarningSink([](const std::string& path, const std::string& message) {
    std::lock_guard lock(mutex);
    if (!warned.insert(path).second) return;
    std::cerr << quillon::ReadWarningText(path, message) << std::endl;
  });
}

int Run(int argc, char** argv) {
  quillon::RegisterImageCodecs();
  std::vector<std::string> args(argv + 1, argv + argc);
  // The progress line is for people watching a terminal; scripts that
  // capture the messages see exactly what they always saw.
  const int status =
      quillon::RunStripProgram(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
  std::cout.flush();
  return std::cout.fail() ? quillon::kExitFailure : status;
}

// libjxl, as Debian builds it, prints its internal trace of a failure
// (./lib/jxl/dec_group.cc:508: JXL_FAILURE ...) to stderr before it answers
// with an error, which we then name in one line of our own. Its fprintf
// reads the C library's `stderr` at each call, while std::cerr, which all
// of our own words go through, keeps the stream it was made with: pointing
// `stderr` elsewhere silences the libraries alone. The sanitizers, which
// write to the descriptor, are still heard.
void KeepLibraryTracesOffTheTerminal() {
  if (std::FILE* nowhere = std::fopen("/dev/null", "we")) stderr = nowhere;
}

}  // namespace

int main(int argc, char** argv) {
  quillon::InstallTemporaryFileCleanup();
  quillon::SetSavingProgram(quillon::SavingProgram::kStrip);
  KeepLibraryTracesOffTheTerminal();
  WarnAboutDamagedFiles();
  // Memory (or a thread's stack) refused where no caller could turn it into
  // a plain failure still ends the run with its reason, never an abort.
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
  quillon::NoteMemoryShortage();
  std::cerr << quillon::kNotEnoughMemory << std::endl;
  return quillon::kExitFailure;
}
