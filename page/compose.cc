#include "page/compose.h"

#include "image/draw.h"
#include "image/fill.h"
#include "imagefiles/image_reading.h"

namespace quillon {

std::optional<StripImage> ComposeStrip(const PageState& page, const ImageLoader& load,
                                       const ProgressCallback& progress) {
  // The canvas comes from the counters, never from the files as they are
  // now: a file that changed since it was loaded is cut off or leaves
  // background, but the strip keeps the size the page promised.
  std::optional<StripImage> canvas = CreateFilledImage(
      page.strip_width + page.margin, page.strip_height + page.margin, page.background_color);
  if (!canvas) return std::nullopt;

  int64_t x = page.margin;
  for (int64_t n = 1; page.IsSlotNumber(n); ++n) {
    const SlotRecord& slot = page.Slot(n);
    if (slot.path.empty()) continue;
    // Scoped to one slot so that at most one decoded image is alive beside
    // the canvas.
    std::optional<LoadedImage> image = load(slot.path);
    if (!image) {
      x += page.margin;
      continue;
    }
    DrawImage(*canvas, *image, x, page.margin);
    x += image->width() + page.margin;
  }
  return canvas;
}

std::optional<StripImage> ComposeStrip(const PageState& page, const ProgressCallback& progress) {
  return ComposeStrip(
      page, [](const std::string& path) { return LoadImageFile(path); }, progress);
}

}  // namespace quillon
