/*
 * Expands a date mask in one pass from left to right, trying the tokens at each position and
 * copying one character where none fits, so inserted values are not scanned again.
 */
#include "app/date_mask.h"

#include <array>
#include <cctype>
#include <cstdio>

namespace quillon {
namespace {

// `digits` is a minimum width: 7 with two digits gives "07", while 12345 with four keeps all five.
std::string Padded(int value, int digits) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%0*d", digits, value);
  return text.data();
}

// `token` must be lower case, since only the mask's characters are lowered. `at` may not pass the
// mask's end, or the unsigned subtraction would wrap.
bool TokenAt(std::string_view mask, size_t at, std::string_view token) {
  if (mask.size() - at < token.size()) return false;
  for (size_t i = 0; i < token.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(mask[at + i])) != token[i]) return false;
  }
  return true;
}

}  // namespace

std::string FormatDateMask(const LocalDateTime& when, std::string_view mask) {
  // %yyyy comes before %yy so that the longer token wins.
  const std::array<std::pair<std::string_view, std::string>, 7> tokens = {{
      {"%yyyy", Padded(when.year, 4)},
      {"%yy", Padded(when.year % 100, 2)},
      {"%mm", Padded(when.month, 2)},
      {"%dd", Padded(when.day, 2)},
      {"%hh", Padded(when.hour, 2)},
      {"%ii", Padded(when.minute, 2)},
      {"%ss", Padded(when.second, 2)},
  }};
  std::string out;
  size_t at = 0;
  while (at < mask.size()) {
    bool replaced = false;
    // With the year 2024, "%yyy" is too short for %yyyy, matches %yy and gives "24y".
    for (const auto& [token, value] : tokens) {
      if (!TokenAt(mask, at, token)) continue;
      out += value;
      at += token.size();
      replaced = true;
      break;
    }
    if (!replaced) out += mask[at++];
  }
  return out;
}

}  // namespace quillon
