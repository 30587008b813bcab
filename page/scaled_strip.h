// The strip drawn small, for a preview that shows it fitted or zoomed out,
// without ever holding it at full size. A strip of eight 12-megapixel photos
// is about 400 MB at full size; fitted into a window it is a megabyte, and
// each photo decoded shrunk (imagefiles/shrunk_reading.h) costs a fraction
// of its whole decode.
//
// How it is drawn:
// 1. The strip is laid out by LayOutStrip from the sizes the page recorded
//    and the legends rendered at the full strip's font size, exactly as the
//    full strip is. The drawing maps strip positions onto its own pixels as
//    resizing the whole strip would: by its side over the strip's, per axis.
// 2. Every occupied slot's file is decoded on the shared pool, one file per
//    worker at a time, at the smallest size the decoder offers that is still
//    twice the picture's scaled size (the resize's quality wants the
//    factor of 2, as thumbnails do). The picture is put on the background
//    by the full strip's copy rule, with a border of background whose width
//    puts its edges where the map puts them (to a quarter of a pixel), and
//    resized at once for its place; only the small copies outlive the
//    decodes. Files whose sizes differ from the record (changed since they
//    were loaded, or failing now) make a second round with their own sizes.
// 3. Captions are rendered at full size and resized the same way, since text
//    rendered at a smaller font would hint and cut differently.
// 4. The pieces are pumped onto the drawing a band at a time, as the full
//    strip is (page/band_pump.h), each resized piece being the source of its
//    rows. A piece's border mixes its edges into the margins; where borders
//    overlap a neighbour (margins under two pixels, a caption against its
//    picture), the drawing is the background plus each piece's difference
//    from it, as the linear resize of the whole strip would give.
// The result matches the full strip resized by the same resize within a
// fraction of a percent.
#ifndef QUILLON_PAGE_SCALED_STRIP_H_
#define QUILLON_PAGE_SCALED_STRIP_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "image/fill.h"
#include "image/image.h"
#include "image/progress.h"
#include "imagefiles/shrunk_reading.h"
#include "page/caption.h"
#include "page/page_state.h"
#include "page/strip_layout.h"
#include "page/strip_plan.h"

namespace quillon {

// What a strip is made of, copied out of the page so that it can be drawn
// again later, whatever happens to the page meanwhile.
struct StripSlots {
  StripPlan plan;
  // For each picture of the plan, the size the page recorded when its file
  // was loaded: a hint for how far to shrink the decode.
  std::vector<PictureExtent> recorded;
};

StripSlots SlotsOfPage(const PageState& page);

// Decodes `path` with its longer side at least `min_longer_side` where the
// format allows, reporting the file's full size, or why it failed in
// `reason` when it knows; LoadShrunkImageFile.
using ShrunkLoader = std::function<std::optional<ShrunkImage>(
    const std::string& path, int64_t min_longer_side, std::string* reason)>;

// A loader that decodes whole with `load` (tests give their own decoders).
ShrunkLoader ShrunkFromLoader(ImageLoader load);

// One side of the strip at `scale`: rounded down, never below one pixel, so
// that a strip fitted into a window stays inside it.
int64_t ScaledLength(int64_t length, double scale);

struct ScaledStripRequest {
  double scale = 1.0;       // above 0, at most 1
  ShrunkLoader load;        // empty: LoadShrunkImageFile
  CaptionRenderer caption;  // empty: legends are not printed
  ProgressCallback progress;
};

struct ScaledStrip {
  Image image;                       // ScaledLength of the layout's sides
  StripLayout layout;                // of the strip at full size
  std::vector<std::string> failed;   // paths of the files left out, strip order
  std::vector<std::string> reasons;  // why each of them was, where known
};

// Nothing when the drawing cannot be made (no memory, a scale out of range,
// a full strip larger than any the engine makes) or `progress` asked to
// stop. A file that fails takes no space, as in the full strip.
std::optional<ScaledStrip> DrawScaledStrip(const StripSlots& slots,
                                           const ScaledStripRequest& request);

// The layout of the full strip from the sizes the page recorded and the
// legends as `caption` renders them, without decoding any file: what a
// preview fits into its window before the files say otherwise.
StripLayout RecordedStripLayout(const StripSlots& slots, const CaptionRenderer& caption);

}  // namespace quillon

#endif  // QUILLON_PAGE_SCALED_STRIP_H_
