// What quillon-strip does once its command line is understood.
#ifndef QUILLON_CLI_STRIP_COMMAND_H_
#define QUILLON_CLI_STRIP_COMMAND_H_

#include <ostream>
#include <string>
#include <vector>

#include "cli/strip_options.h"

namespace quillon {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Runs the whole command for `args` (without the program name) and returns
// its exit status. The codecs must be registered.
// `err_is_terminal` allows the progress line on `err`.
int RunStripProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    bool err_is_terminal = false);

// Puts the files into the page's slots and has the strip engine write the
// strip; a file that fails is named and nothing is written.
int MakeStrip(const StripOptions& options, std::ostream& err, bool err_is_terminal = false);

// One line per file: "PATH: FORMAT WxH D-bit" or "PATH: not loaded".
int PrintImageInfo(const std::vector<std::string>& files, std::ostream& out);

}  // namespace quillon

#endif  // QUILLON_CLI_STRIP_COMMAND_H_
