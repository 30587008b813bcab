#include "cli/failure_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fileio/durable_save.h"
#include "image/image.h"
#include "image/memory_shortage.h"

namespace quillon {
namespace {

std::string WithReason(std::string text, const std::string& reason) {
  if (reason.empty()) return text;
  return text + ": " + reason;
}

}  // namespace

std::string ReasonText(int error) {
  if (error == 0) return {};
  if (error == ENOMEM) return kNotEnoughMemory;
  if (error == kNotARegularFile) return "not a regular file";
  return std::strerror(error);
}

std::optional<std::string> InputProblem(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return ReasonText(errno);
  if (S_ISDIR(info.st_mode)) return ReasonText(EISDIR);
  if (!S_ISREG(info.st_mode)) return std::string("not a regular file");
  if (access(path.c_str(), R_OK) != 0) return ReasonText(errno);
  return std::nullopt;
}

std::string LoadFailureText(const std::string& path) {
  std::string reason = InputProblem(path).value_or("");
  if (reason.empty() && MemoryShortages() > 0) reason = kNotEnoughMemory;
  return WithReason("Error - Can't load image " + path, reason);
}

std::string SaveFailureText(const std::string& output, int error) {
  std::string reason = ReasonText(error);
  if (reason.empty() && MemoryShortages() > 0) reason = kNotEnoughMemory;
  return WithReason("Can't create image file (" + output + ")", reason);
}

std::optional<std::string> StripSizeProblem(int64_t width, int64_t height) {
  if (width <= kMaxImageSide && height <= kMaxImageSide) return std::nullopt;
  const bool too_wide = width > kMaxImageSide;
  return "the strip would be " + std::to_string(too_wide ? width : height) + " px " +
         (too_wide ? "wide" : "high") + ", more than the " + std::to_string(kMaxImageSide) +
         " px limit";
}

std::string ReadWarningText(const std::string& path, const std::string& message) {
  return "Warning - " + path + ": " + message;
}

}  // namespace quillon
