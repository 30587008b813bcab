/*
 * Fills the icon array from two sources: images stored in the program for the first four, files in
 * the asset folder for the rest.
 */
#include "app/icon_set.h"

#include <filesystem>

#include "app/stored_icons.h"
#include "imagefiles/image_reading.h"

namespace quillon {
namespace {

// In the order of the icon numbers from kIconCorner on, because LoadIconSet adds the index here to
// that number.
constexpr std::array<const char*, 3> kAssetFiles = {"CopyToSide.png", "disk-black.png", "pin.png"};

std::optional<Image> StoredIcon(int index) { return DecodeImageData(StoredIconPng(index)); }

}  // namespace

std::string AssetFolder(const std::string& program_folder) {
  const std::filesystem::path folder =
      std::filesystem::path(program_folder) / QUILLON_ASSET_FOLDER_FROM_PROGRAM;
  // Folds ".." by text alone, without reading the disk: /opt/q/bin/../share becomes /opt/q/share.
  return folder.lexically_normal().string();
}

IconSet LoadIconSet(const std::string& asset_folder) {
  IconSet icons;
  for (int i = kIconNewPage; i <= kIconAbout; ++i) icons[i] = StoredIcon(i);
  // No known folder: the three icons stay empty rather than being looked
  // for in the working folder.
  if (asset_folder.empty()) return icons;
  for (size_t i = 0; i < kAssetFiles.size(); ++i) {
    const std::filesystem::path path = std::filesystem::path(asset_folder) / kAssetFiles[i];
    icons[kIconCorner + i] = LoadImageFile(path.string());
  }
  return icons;
}

}  // namespace quillon
