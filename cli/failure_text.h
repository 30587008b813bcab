// The words quillon-strip uses for a failure: each names its reason.
#ifndef QUILLON_CLI_FAILURE_TEXT_H_
#define QUILLON_CLI_FAILURE_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

inline constexpr char kNotEnoughMemory[] = "not enough memory";

// The reason for an errno value: the system's own words ("No such file or
// directory", "No space left on device" ...), "not enough memory" for
// ENOMEM, nothing for 0.
std::string ReasonText(int error);

// Why the file at `path` cannot be read as an image file, found without
// opening it (a FIFO opened for reading could wait for a writer): it is
// missing, may not be read, is a folder, or is not a regular file.
std::optional<std::string> InputProblem(const std::string& path);

// LoadFailureText for the file at `path`, with the reason when one is known:
// the input's problem, else `reason` (what its decode said), else "not
// enough memory to decode NAME" when memory ran short meanwhile.
std::string LoadFailureWithReason(const std::string& path, const std::string& reason);

// "Can't create image file (OUT)", with the reason when `error` gives one;
// when it does not but memory ran short meanwhile, that is the reason. A
// scratch folder at fault is named before the reason.
std::string SaveFailureText(const std::string& output, int error);

// A file name as it is printed: control characters and bytes that are not
// well-formed UTF-8 escaped (\n, \t, \xNN), so that a name can neither
// split a message nor garble a terminal.
std::string EscapedName(std::string_view name);

// "Warning - PATH: MESSAGE", for a file that loaded in spite of damage.
std::string ReadWarningText(const std::string& path, const std::string& message);

}  // namespace quillon

#endif  // QUILLON_CLI_FAILURE_TEXT_H_
