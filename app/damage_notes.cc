#include "app/damage_notes.h"

#include <map>
#include <mutex>

#include "imagefiles/read_warnings.h"

namespace quillon {
namespace {

// Warnings come from the decoding threads; the GUI thread takes them.
struct Notes {
  std::mutex mutex;
  std::map<std::string, std::string> by_path;
};

Notes& TheNotes() {
  static Notes notes;
  return notes;
}

void Keep(const std::string& path, const std::string& message) {
  if (path.empty()) return;
  Notes& notes = TheNotes();
  std::lock_guard lock(notes.mutex);
  // A damaged file may give hundreds; the first says what is wrong.
  notes.by_path.try_emplace(path, message);
}

}  // namespace

void KeepDamageNotes() {
  static const bool kept = [] {
    SetReadWarningSink(Keep);
    return true;
  }();
  static_cast<void>(kept);
}

std::optional<std::string> TakeDamageNote(const std::string& path) {
  Notes& notes = TheNotes();
  std::lock_guard lock(notes.mutex);
  const auto found = notes.by_path.find(path);
  if (found == notes.by_path.end()) return std::nullopt;
  std::string note = "damaged: " + found->second;
  notes.by_path.erase(found);
  return note;
}

}  // namespace quillon
