// Strip composition: the page's files side by side on one canvas.
#ifndef QUILLON_PAGE_COMPOSE_H_
#define QUILLON_PAGE_COMPOSE_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "image/image.h"
#include "image/progress.h"
#include "page/page_state.h"

namespace quillon {

// The composed strip: a new opaque 32-bit image owned by the caller.
using StripImage = Image;

// What composition made of one assigned slot's file.
struct ComposedSlot {
  int64_t slot = 0;
  bool decoded = false;
  int64_t width = 0;  // of the decoded image
  int64_t height = 0;
};

// Decodes every assigned slot's file again and lays the images out from left
// to right, `margin` apart, on a canvas of the page's background colour.
// Nothing when the canvas cannot be created.
// `progress` hears after each slot, weighted by the slot's pixels; when it
// asks to stop, composition gives nothing. The slots are decoded on the
// shared worker pool, so `load` may be called from several threads at once.
std::optional<StripImage> ComposeStrip(const PageState& page, const ImageLoader& load,
                                       const ProgressCallback& progress = {});
std::optional<StripImage> ComposeStrip(const PageState& page,
                                       const ProgressCallback& progress = {});
// The same, also telling what became of every assigned slot, in slot order.
std::optional<StripImage> ComposeStrip(const PageState& page, const ImageLoader& load,
                                       const ProgressCallback& progress,
                                       std::vector<ComposedSlot>* composed);

}  // namespace quillon

#endif  // QUILLON_PAGE_COMPOSE_H_
