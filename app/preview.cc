#include "app/preview.h"

#include <QScrollArea>

#include "app/app_state.h"
#include "app/caption_image.h"
#include "app/long_work.h"
#include "app/save_page.h"
#include "page/compose.h"
#include "page/strip_engine.h"

namespace quillon {

void TogglePreview(App& app) {
  StripOutcome outcome;
  const WorkEnd end = RunLongWork(
      app, WorkDialog{kBuildingPreviewText, true},
      [&app, &outcome](const ProgressCallback& progress, const std::atomic<bool>& cancelled) {
        StripRequest request;
        if (app.work.load) {
          request.open = SourcesFromLoader(LoadUnlessCancelled(app.work.load, cancelled));
        }
        request.progress = progress;
        request.caption = QtCaptionRenderer();
        outcome = ComposeStripCanvas(app.page, request);
      });
  // A cancelled strip may lack slots; the preview stays as it was, open or
  // closed.
  if (end == WorkEnd::kCancelled && outcome.kind != StripOutcome::Kind::kDone) return;
  if (outcome.kind != StripOutcome::Kind::kDone) {
    app.main_window->SetStatusText(0, "Can't create Preview Image");
    return;
  }
  if (!outcome.failed.empty()) app.main_window->SetStatusText(0, LoadFailureText(outcome.failed));
  std::optional<StripImage> strip = std::move(outcome.canvas);
  if (app.preview) return ClosePreviewWindow(app);
  OpenPreviewWindow(app);
  PreviewWindow& window = *app.preview;
  window.scroll_inner()->resize(strip->width(), strip->height());
  // The view keeps the strip's size from here on, whatever the window does:
  // with the inner area of the same size, every pixel stays reachable.
  window.image()->ShowOwned(std::move(*strip));
}

void OpenPreviewWindow(App& app) {
  app.preview.reset(new PreviewWindow(MakeSink(app)));
  app.preview->show();
  app.preview->activateWindow();
  app.preview->raise();
}

void ResizePreviewWindow(App& app) {
  if (!app.preview) return;
  PreviewWindow& window = *app.preview;
  window.scroll()->setGeometry(5, 35, std::max(0, window.width() - 10),
                               std::max(0, window.height() - 40));
}

void ClosePreviewWindow(App& app) {
  if (!app.preview) return;
  app.preview->image()->Clear();
  app.preview.reset();
}

}  // namespace quillon
