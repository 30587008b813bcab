#include "page/page_state.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "image/resize.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/shrunk_reading.h"

namespace quillon {
namespace {

// w / s in double from the single-precision s, rounded half to even (the
// current rounding mode); a side that would come out as 0 gets 1, since no
// image can be 0 pixels wide.
int64_t ScaledSide(int64_t side, float scale) {
  const double exact = static_cast<double>(side) / static_cast<double>(scale);
  return std::max<int64_t>(1, static_cast<int64_t>(std::nearbyint(exact)));
}

// The file decoded no larger than the resize needs: twice the thumbnail on
// its longer side keeps the thumbnail within a hair of one resized from the
// whole picture.
DecodedSlotFile DecodeShrunkSlotFile(const std::string& path, int tile_size) {
  DecodedSlotFile decoded;
  std::optional<ShrunkImage> shrunk =
      LoadShrunkImageFile(path, int64_t{2} * tile_size, &decoded.reason);
  if (!shrunk) return decoded;
  decoded.width = shrunk->full.width;
  decoded.height = shrunk->full.height;
  Image& image = shrunk->image;
  if (image.width() == decoded.width && image.height() == decoded.height) {
    MakeThumbnail(image, tile_size);
  } else {
    // Sized from the whole picture, as the thumbnail of a whole decode is.
    const auto [width, height] = ThumbnailSize(decoded.width, decoded.height, tile_size);
    ResizeImage(image, width, height);
  }
  decoded.thumbnail = std::move(shrunk->image);
  return decoded;
}

}  // namespace

std::pair<int64_t, int64_t> ThumbnailSize(int64_t width, int64_t height, int tile_size) {
  const int64_t longer = std::max(width, height);
  const float scale = static_cast<float>(longer) / static_cast<float>(tile_size);
  return {ScaledSide(width, scale), ScaledSide(height, scale)};
}

StripPlan StripPlanOf(const PageState& page) {
  StripPlan plan;
  plan.margin = page.margin;
  plan.orientation = page.orientation;
  plan.background = page.background_color;
  plan.blend_by_alpha = page.blend_transparency;
  for (int64_t n = 1; page.IsSlotNumber(n); ++n) {
    const SlotRecord& slot = page.Slot(n);
    if (!slot.path.empty()) plan.pictures.push_back({n, slot.path, slot.legend});
  }
  return plan;
}

PageState InitPage() {
  PageState page;
  page.slots.resize(static_cast<size_t>(page.slot_count));
  page.blank_tile = CreateFilledImage(page.tile_size, page.tile_size, kBlankTileColor);
  return page;
}

int64_t FindSlotByView(const PageState& page, ViewHandle view) {
  for (int64_t n = 1; page.IsSlotNumber(n); ++n) {
    if (page.Slot(n).view == view) return n;
  }
  return 0;
}

LoadOutcome LoadFileIntoSlot(PageState& page, int64_t slot, const std::string& path,
                             const ImageLoader& load) {
  if (!page.IsSlotNumber(slot)) return LoadOutcome{};
  return ApplySlotFile(page, slot, path, DecodeSlotFile(path, page.tile_size, load));
}

DecodedSlotFile DecodeSlotFile(const std::string& path, int tile_size, const ImageLoader& load) {
  DecodedSlotFile decoded;
  if (!load) return DecodeShrunkSlotFile(path, tile_size);
  std::optional<LoadedImage> image = load(path);
  if (!image) return decoded;
  decoded.width = image->width();
  decoded.height = image->height();
  MakeThumbnail(*image, tile_size);
  decoded.thumbnail = std::move(image);
  return decoded;
}

LoadOutcome ApplySlotFile(PageState& page, int64_t slot, const std::string& path,
                          DecodedSlotFile decoded) {
  LoadOutcome outcome;
  if (!page.IsSlotNumber(slot)) return outcome;
  SlotRecord& record = page.Slot(slot);
  record.path = path;
  if (!decoded.thumbnail) return outcome;
  record.width = decoded.width;
  record.height = decoded.height;
  outcome.kind = LoadOutcome::Kind::kLoaded;
  outcome.thumbnail = std::move(decoded.thumbnail);
  return outcome;
}

std::string LoadFailureText(const std::vector<std::string>& paths) {
  std::string text = "Error - Can't load image";
  for (const std::string& path : paths) text += " " + path;
  return text;
}

LoadOutcome LoadFileIntoSlot(PageState& page, int64_t slot, const std::string& path) {
  return LoadFileIntoSlot(page, slot, path, [](const std::string& p) { return LoadImageFile(p); });
}

void MakeThumbnail(Image& image, int tile_size) {
  // A small icon is shown at its own size; a larger one is fitted like any
  // other image so that no thumbnail outgrows its tile.
  if (image.blend_by_alpha() && image.width() <= tile_size && image.height() <= tile_size) return;
  if (std::max(image.width(), image.height()) == tile_size) return;
  // A failed resize (memory refused) leaves the full image as the thumbnail.
  const auto [width, height] = ThumbnailSize(image.width(), image.height(), tile_size);
  ResizeImage(image, width, height);
}

void MoveSlot(PageState& page, int64_t source, int64_t target) {
  if (source == target) return;
  if (!page.IsSlotNumber(source) || !page.IsSlotNumber(target)) return;
  SlotRecord& from = page.Slot(source);
  SlotRecord& to = page.Slot(target);
  to.path = std::move(from.path);
  to.legend = std::move(from.legend);
  to.width = from.width;
  to.height = from.height;
  from.path.clear();
  from.legend.clear();
  from.width = 0;
  from.height = 0;
}

void SwapSlots(PageState& page, int64_t first, int64_t second) {
  if (first == second || !page.IsSlotNumber(first) || !page.IsSlotNumber(second)) return;
  SlotRecord& a = page.Slot(first);
  SlotRecord& b = page.Slot(second);
  std::swap(a.path, b.path);
  std::swap(a.legend, b.legend);
  std::swap(a.width, b.width);
  std::swap(a.height, b.height);
}

void ResetPage(PageState& page) {
  // Legends print under their images, so a legend left behind would caption
  // whatever photo lands in the slot next.
  for (SlotRecord& record : page.slots) {
    record.path.clear();
    record.legend.clear();
  }
}

void DeleteSlot(PageState& page, int64_t slot) {
  if (!page.IsSlotNumber(slot)) return;
  SlotRecord& record = page.Slot(slot);
  record.path.clear();
  record.legend.clear();
  record.width = 0;
  record.height = 0;
}

void SetLegend(PageState& page, int64_t slot, const std::string& text) {
  if (text.empty() || !page.IsSlotNumber(slot)) return;
  page.Slot(slot).legend = text;
}

std::string SlotInformation(const PageState& page, int64_t slot) {
  if (!page.IsSlotNumber(slot)) return {};
  const SlotRecord& r = page.Slot(slot);
  return "Image #" + std::to_string(slot) + "(ID: " + std::to_string(r.view) +
         ")\r\nFile: " + r.path + "\r\nSize: " + std::to_string(r.width) + "x" +
         std::to_string(r.height) + "\r\nLegend: " + r.legend;
}

}  // namespace quillon
