// The page: 25 slots that may each hold an image file, a legend and the
// file's size. The strip they make is laid out from the files themselves
// whenever it is needed (page/strip_layout.h), so the page keeps no size of
// its own.
#ifndef QUILLON_PAGE_PAGE_STATE_H_
#define QUILLON_PAGE_PAGE_STATE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image/fill.h"
#include "image/image.h"
#include "page/strip_plan.h"

namespace quillon {

// A view handle: the number by which the GUI knows a slot's image view.
using ViewHandle = int64_t;

// Decodes the file at a path; the page and composition take it as a
// parameter so that they can be tested with any decoder. An empty one is
// LoadImageFile, or for a thumbnail LoadShrunkImageFile.
using ImageLoader = std::function<std::optional<LoadedImage>(const std::string& path)>;

struct SlotRecord {
  ViewHandle view = 0;
  std::string path;  // empty: the slot holds no file
  std::string legend;
  int64_t width = 0;  // of the last file that loaded into the slot
  int64_t height = 0;

  bool operator==(const SlotRecord&) const = default;
};

struct PageState {
  int64_t slot_count = 25;
  uint16_t tile_size = 200;
  int64_t margin = 10;
  Color background_color = 0xFFFFFF;
  StripOrientation orientation = StripOrientation::kHorizontal;
  // Off: a picture's colour is copied onto the strip whatever its alpha.
  // On: every picture is drawn over the background by its alpha, as an icon
  // always is, so the strip looks as the board's thumbnails do.
  bool blend_transparency = false;
  std::optional<Image> blank_tile;
  int16_t unsaved_flag = 0;
  ViewHandle drag_source = 0;
  ViewHandle drop_target = 0;
  int64_t context_slot = 0;
  // Slot n lives at index n - 1; use Slot() to reach it by number.
  std::vector<SlotRecord> slots = std::vector<SlotRecord>(25);

  SlotRecord& Slot(int64_t n) { return slots[static_cast<size_t>(n - 1)]; }
  const SlotRecord& Slot(int64_t n) const { return slots[static_cast<size_t>(n - 1)]; }
  bool IsSlotNumber(int64_t n) const {
    return n >= 1 && n <= slot_count && n <= static_cast<int64_t>(slots.size());
  }
};

// The colour of BlankTile: light sky blue.
inline constexpr Color kBlankTileColor = 0xFACE87;

PageState InitPage();

// Slot number (1..slot_count) whose view is `view`, or 0.
int64_t FindSlotByView(const PageState& page, ViewHandle view);

struct LoadOutcome {
  enum class Kind { kLoaded, kFailed };
  Kind kind = Kind::kFailed;
  std::optional<Image> thumbnail;  // set when loaded; the caller owns it

  bool loaded() const { return kind == Kind::kLoaded; }
};

// Assigns `path` to slot `slot` (whatever follows), decodes it and, on
// success, records its size and returns its thumbnail.
LoadOutcome LoadFileIntoSlot(PageState& page, int64_t slot, const std::string& path,
                             const ImageLoader& load);
LoadOutcome LoadFileIntoSlot(PageState& page, int64_t slot, const std::string& path);

// LoadFileIntoSlot in two halves, for a caller that decodes away from the
// thread that owns the page: DecodeSlotFile reads no page and may run on any
// thread; ApplySlotFile then records the result exactly as LoadFileIntoSlot
// does. Dropping the decoded file instead leaves the page untouched.
struct DecodedSlotFile {
  std::optional<Image> thumbnail;  // set when the file decoded
  int64_t width = 0;               // of the file itself
  int64_t height = 0;
  std::string reason;  // why the file did not decode, when it did not and that is known
};
DecodedSlotFile DecodeSlotFile(const std::string& path, int tile_size, const ImageLoader& load);
LoadOutcome ApplySlotFile(PageState& page, int64_t slot, const std::string& path,
                          DecodedSlotFile decoded);

// "Error - Can't load image" and the paths, a space apart: the one text for
// files that did not load, on the board, after a save or a preview, and
// from quillon-strip.
std::string LoadFailureText(const std::vector<std::string>& paths);

// The size that MakeThumbnail gives a picture of `width` x `height` (other
// than a small icon): fitted into the tile square by its longer side.
std::pair<int64_t, int64_t> ThumbnailSize(int64_t width, int64_t height, int tile_size);

// Fits `image` into the tile square by its longer side, in place.
void MakeThumbnail(Image& image, int tile_size = 200);

// Moves path, legend and size from `source` to `target` and empties the
// source; a slot moved onto itself keeps its content.
void MoveSlot(PageState& page, int64_t source, int64_t target);

// Exchanges path, legend and size of two slots; each keeps its view.
void SwapSlots(PageState& page, int64_t first, int64_t second);

// The strip the page describes: its occupied slots in slot order, each
// known by its slot number.
StripPlan StripPlanOf(const PageState& page);

// Empties every slot's path and legend.
void ResetPage(PageState& page);

// Empties one slot: path, legend and size.
void DeleteSlot(PageState& page, int64_t slot);

// Replaces the slot's legend unless `text` is empty.
void SetLegend(PageState& page, int64_t slot, const std::string& text);

// "Image #<n>(ID: <view>)\r\nFile: <path>\r\nSize: <w>x<h>\r\nLegend: <legend>"
std::string SlotInformation(const PageState& page, int64_t slot);

}  // namespace quillon

#endif  // QUILLON_PAGE_PAGE_STATE_H_
