/*
 * Both overloads reduce the page to a plan, run the strip engine's canvas sink on it and return
 * the finished canvas; they differ only in whether the request carries sources built from a
 * loader.
 */
#include "tests/support/compose.h"

#include "page/strip_engine.h"

namespace quillon {
namespace {

std::optional<StripImage> CanvasOf(const PageState& page, StripRequest request) {
  StripOutcome outcome = ComposeStripCanvas(StripPlanOf(page), request);
  if (outcome.kind != StripOutcome::Kind::kDone) return std::nullopt;
  // A member of a local is not moved implicitly; without std::move this would ask for a copy.
  return std::move(outcome.canvas);
}

}  // namespace

std::optional<StripImage> ComposeStrip(const PageState& page, const ImageLoader& load,
                                       const ProgressCallback& progress) {
  return CanvasOf(page, StripRequest{SourcesFromLoader(load), {}, progress, false});
}

std::optional<StripImage> ComposeStrip(const PageState& page, const ProgressCallback& progress) {
  return CanvasOf(page, StripRequest{{}, {}, progress, false});
}

}  // namespace quillon
