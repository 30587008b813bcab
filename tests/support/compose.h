// The strip of a page as one whole image, for tests and benchmarks that
// want the canvas itself. It is the strip engine's canvas sink.
#ifndef QUILLON_TESTS_SUPPORT_COMPOSE_H_
#define QUILLON_TESTS_SUPPORT_COMPOSE_H_

#include <optional>

#include "image/image.h"
#include "image/progress.h"
#include "page/page_state.h"

namespace quillon {

// The composed strip: a new opaque 32-bit image owned by the caller.
using StripImage = Image;

// Every occupied slot's file decoded again (by `load`, on the shared pool,
// so possibly from several threads at once) and laid out by LayOutStrip.
// Nothing when the canvas cannot be created or `progress` asked to stop. A
// file that fails takes no space.
std::optional<StripImage> ComposeStrip(const PageState& page, const ImageLoader& load,
                                       const ProgressCallback& progress = {});
// The same, reading the files the way the engine streams them.
std::optional<StripImage> ComposeStrip(const PageState& page,
                                       const ProgressCallback& progress = {});

}  // namespace quillon

#endif  // QUILLON_TESTS_SUPPORT_COMPOSE_H_
