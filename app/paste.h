// Paste into a slot: files on the clipboard load as a drop of them would;
// image data (a screenshot) is kept as a PNG file first, so that the page
// holds a path for it as it does for every image.
#ifndef QUILLON_APP_PASTE_H_
#define QUILLON_APP_PASTE_H_

#include <optional>
#include <string>
#include <vector>

class QImage;
class QMimeData;

namespace quillon {

struct App;

// The folder pasted images are kept in: $XDG_DATA_HOME/quillon-gfx/pasted
// (~/.local/share when XDG_DATA_HOME is not set).
std::string PastedImageFolder();

// Writes `image` as a PNG named by the hash of its content into
// PastedImageFolder(), or finds it there from an earlier paste; the path,
// or nothing when it cannot be written.
std::optional<std::string> KeepPastedImage(const QImage& image);

// The paths the clipboard's data stands for: its files, or the kept copy
// of its image; empty when it holds neither.
std::vector<std::string> PastedPaths(const QMimeData& data);

}  // namespace quillon

#endif  // QUILLON_APP_PASTE_H_
