#include "imagefiles/read_warnings.h"

#include <utility>

namespace quillon {
namespace {

ReadWarningSink& Sink() {
  static ReadWarningSink sink;
  return sink;
}

thread_local const std::string* current_path = nullptr;

}  // namespace

void SetReadWarningSink(ReadWarningSink sink) { Sink() = std::move(sink); }

void ReportReadWarning(const std::string* path, const char* message) noexcept {
  const ReadWarningSink& sink = Sink();
  if (!sink) return;
  try {
    sink(path != nullptr ? *path : std::string(), message);
  } catch (...) {
    // A warning that cannot be delivered (no memory for its text) is dropped.
  }
}

void WarnTruncated(size_t size) noexcept {
  try {
    const std::string message = "truncated after " + std::to_string(size) + " bytes";
    ReportReadWarning(ReadingFile::Current(), message.c_str());
  } catch (...) {
    // No memory for the text: the warning is dropped.
  }
}

ReadingFile::ReadingFile(const std::string& path) : outer_(current_path) { current_path = &path; }

ReadingFile::~ReadingFile() { current_path = outer_; }

const std::string* ReadingFile::Current() { return current_path; }

}  // namespace quillon
