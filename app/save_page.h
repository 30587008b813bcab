// Save Page: name, compose, write and show the strip.
#ifndef QUILLON_APP_SAVE_PAGE_H_
#define QUILLON_APP_SAVE_PAGE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/desktop.h"

namespace quillon {

struct App;

inline constexpr char kSavePatterns[] = "Fichier JPG|*.jpg|Fichier PNG|*.png|Fichier BMP|*.bmp";
inline constexpr char kSaveStampFormat[] = "%yyyy-%mm-%dd_%hh%ii%ss";
inline constexpr char kSavingText[] = "Saving the strip...";
inline constexpr char kSaveCancelledText[] = "Save cancelled";

// Splits "label|pattern|label|pattern..." into its entries; a trailing
// label without a pattern is dropped.
std::vector<FileFilter> ParseSavePatterns(std::string_view patterns);

// Size in bytes of the file at `path`; -1 when nothing exists there, -2 for
// a folder or anything else that is not a regular file.
int64_t PathSize(const std::string& path);

// True when the strip is on disk; false when the user stopped at the dialog,
// the overwrite question or the progress, or the write failed.
bool SavePage(App& app);

}  // namespace quillon

#endif  // QUILLON_APP_SAVE_PAGE_H_
