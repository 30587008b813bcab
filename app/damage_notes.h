// What a reader said of a file it still decoded (a JPEG cut short loads with
// grey rows): the slot that shows such a file says it is damaged.
#ifndef QUILLON_APP_DAMAGE_NOTES_H_
#define QUILLON_APP_DAMAGE_NOTES_H_

#include <optional>
#include <string>

namespace quillon {

// Starts keeping the readers' warnings, by file; once per process, before
// the first file is read.
void KeepDamageNotes();

// The first warning given for `path` since the last call for it, which
// forgets it: "damaged: Premature end of JPEG file".
std::optional<std::string> TakeDamageNote(const std::string& path);

}  // namespace quillon

#endif  // QUILLON_APP_DAMAGE_NOTES_H_
