#include "page/compose.h"

namespace quillon {

// Not written yet.
std::optional<StripImage> ComposeStrip(const PageState& page, const ImageLoader& load) {
  return std::nullopt;
}

std::optional<StripImage> ComposeStrip(const PageState& page) {
  return ComposeStrip(page, [](const std::string&) { return std::optional<LoadedImage>(); });
}

}  // namespace quillon
