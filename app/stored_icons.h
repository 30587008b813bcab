// The menu icons that live inside the program rather than in the asset folder.
#ifndef QUILLON_APP_STORED_ICONS_H_
#define QUILLON_APP_STORED_ICONS_H_

#include <cstdint>
#include <span>

namespace quillon {

inline constexpr int kStoredIconCount = 4;

// The PNG file (16x16, 8-bit RGBA) of stored icon `index`: 0 New Page,
// 1 Color Background, 2 Quit, 3 About. Empty for any other index.
std::span<const uint8_t> StoredIconPng(int index);

}  // namespace quillon

#endif  // QUILLON_APP_STORED_ICONS_H_
