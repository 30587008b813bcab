// Strip composition: the page's files side by side on one canvas.
#ifndef QUILLON_PAGE_COMPOSE_H_
#define QUILLON_PAGE_COMPOSE_H_

#include <optional>

#include "image/image.h"
#include "image/progress.h"
#include "page/page_state.h"

namespace quillon {

// The composed strip: a new opaque 32-bit image owned by the caller.
using StripImage = Image;

// Decodes every assigned slot's file again and lays the images out from left
// to right, `margin` apart, on a canvas of the page's background colour.
// Nothing when the canvas cannot be created.
// `progress` hears after each slot, weighted by the slot's pixels; when it
// asks to stop, composition gives nothing.
std::optional<StripImage> ComposeStrip(const PageState& page, const ImageLoader& load,
                                       const ProgressCallback& progress = {});
std::optional<StripImage> ComposeStrip(const PageState& page,
                                       const ProgressCallback& progress = {});

}  // namespace quillon

#endif  // QUILLON_PAGE_COMPOSE_H_
