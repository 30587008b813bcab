#include "app/stored_icons.h"

#include <array>

namespace quillon {
namespace {

// kStoredIcon0 to kStoredIcon3, the bytes of assets/new-page.png,
// color-background.png, quit.png and about.png.
#include "app/stored_icon_data.inc"

constexpr std::array<std::span<const uint8_t>, kStoredIconCount> kStoredIcons = {
    kStoredIcon0, kStoredIcon1, kStoredIcon2, kStoredIcon3};

}  // namespace

std::span<const uint8_t> StoredIconPng(int index) {
  if (index < 0 || index >= kStoredIconCount) return {};
  return kStoredIcons[index];
}

}  // namespace quillon
