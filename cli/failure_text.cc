/*
 * Turns failures into one-line messages that end with a reason when one is known. An errno value
 * goes through ReasonText, a decoder's words come in as they are, and WithReason joins either to
 * the sentence or leaves it alone when the reason is empty. File and folder names pass through
 * EscapedName, which asks Utf8Length at each position whether the bytes may be printed.
 */
#include "cli/failure_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "fileio/durable_save.h"
#include "image/image.h"
#include "image/memory_shortage.h"
#include "imagefiles/image_reading.h"
#include "page/page_state.h"

namespace quillon {
namespace {

// The length of the well-formed UTF-8 sequence that `text` starts with, or
// 0 when it does not start with one (a stray continuation byte, a sequence
// cut short, an overlong form, a surrogate or a code point beyond U+10FFFF).
size_t Utf8Length(std::string_view text) {
  // Reads the first byte unchecked, so the text must not be empty; EscapedName calls this only
  // while bytes remain.
  const auto at = [&text](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = at(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  uint32_t code = 0;
  // C0 and C1 could start only overlong pairs, so they are refused by their lead byte and the
  // overlong test below needs just lengths 3 and 4.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((at(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    code = code << 6 | (at(i) & 0x3F);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return 0;
  return length;
}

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
  // stat follows symbolic links, so a link is judged by what it points to.
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return ReasonText(errno);
  if (S_ISDIR(info.st_mode)) return ReasonText(EISDIR);
  if (!S_ISREG(info.st_mode)) return std::string("not a regular file");
  if (access(path.c_str(), R_OK) != 0) return ReasonText(errno);
  return std::nullopt;
}

std::string LoadFailureWithReason(const std::string& path, const std::string& reason) {
  // A problem with the file itself outranks the decoder's words, and a memory shortage is
  // considered only when both are silent.
  std::string why = InputProblem(path).value_or(EscapedName(reason));
  if (why.empty() && MemoryShortages() > 0) why = EscapedName(NoMemoryToDecode(path));
  return WithReason(LoadFailureText({EscapedName(path)}), why);
}

std::string SaveFailureText(const std::string& output, int error) {
  std::string reason = ReasonText(error);
  if (reason.empty() && MemoryShortages() > 0) reason = kNotEnoughMemory;
  // Applied last, so the folder also precedes a reason that came from the memory fallback.
  if (const std::string folder = ScratchFolderAtFault(); !folder.empty()) {
    reason = "the scratch folder " + EscapedName(folder) + ": " + reason;
  }
  return WithReason("Can't create image file (" + EscapedName(output) + ")", reason);
}

std::string EscapedName(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  const auto escape = [&out](uint8_t byte) {
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  };
  // Every branch moves forward by at least one byte. After a bad byte, decoding resumes at the
  // very next one, so valid text behind it survives: 61 FF 62 prints as a\xffb.
  for (size_t i = 0; i < name.size();) {
    const auto byte = static_cast<uint8_t>(name[i]);
    const size_t length = Utf8Length(name.substr(i));
    if (length == 0) {
      escape(byte);
      ++i;
    } else if (length == 1 && (byte < 0x20 || byte == 0x7F)) {
      if (byte == '\n') {
        out += "\\n";
      } else if (byte == '\t') {
        out += "\\t";
      } else {
        escape(byte);
      }
      ++i;
    } else {
      out.append(name.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string ReadWarningText(const std::string& path, const std::string& message) {
  return "Warning - " + EscapedName(path) + ": " + message;
}

}  // namespace quillon
