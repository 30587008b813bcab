// The seven icons of the program: 0-3 stored inside it, 4-6 read from the
// asset folder. A missing or broken icon stays empty.
#ifndef QUILLON_APP_ICON_SET_H_
#define QUILLON_APP_ICON_SET_H_

#include <array>
#include <optional>
#include <string>

#include "image/image.h"

namespace quillon {

inline constexpr int kIconCount = 7;
using IconSet = std::array<std::optional<Image>, kIconCount>;

// Icon numbers by use.
enum IconNumber : int {
  kIconNewPage = 0,
  kIconColorBackground = 1,
  kIconQuit = 2,
  kIconAbout = 3,
  kIconCorner = 4,
  kIconSavePage = 5,
  kIconStayOnTop = 6,
};

// The asset folder of the program that runs from `program_folder`: the
// program's data folder beside its bin folder (../share/quillon-gfx when
// installed), so an installed tree works wherever it is put. The build tree
// has the same layout, with a link to the source tree's assets/.
std::string AssetFolder(const std::string& program_folder);

// Decodes the stored icons and loads the three asset files from `asset_folder`
// (none when it is empty).
IconSet LoadIconSet(const std::string& asset_folder);

}  // namespace quillon

#endif  // QUILLON_APP_ICON_SET_H_
