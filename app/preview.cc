#include "app/preview.h"

#include <QScrollArea>
#include <QWindow>

#include "app/app_state.h"
#include "app/caption_image.h"
#include "app/long_work.h"
#include "app/save_page.h"
#include "page/strip_engine.h"

namespace quillon {

void TogglePreview(App& app) {
  StripOutcome outcome;
  const WorkEnd end = RunLongWork(
      app.main_window.get(), WorkDialog{kBuildingPreviewText, true},
      [&app, &outcome](const ProgressCallback& progress, const std::atomic<bool>& cancelled) {
        StripRequest request;
        if (app.work.load) {
          request.open = SourcesFromLoader(LoadUnlessCancelled(app.work.load, cancelled));
        }
        request.progress = progress;
        request.caption = app.work.caption ? app.work.caption : QtCaptionRenderer();
        outcome = ComposeStripCanvas(StripSpecOf(app.page), request);
      });
  // A cancelled strip may lack slots; the preview stays as it was, open or
  // closed.
  if (end == WorkEnd::kCancelled && outcome.kind != StripOutcome::Kind::kDone) return;
  if (outcome.kind != StripOutcome::Kind::kDone) {
    app.main_window->SetStatusText(0, "Can't create Preview Image");
    return;
  }
  if (!outcome.failed.empty()) app.main_window->SetStatusText(0, LoadFailureText(outcome.failed));
  std::optional<Image> strip = std::move(outcome.canvas);
  if (app.preview) return ClosePreviewWindow(app);
  OpenPreviewWindow(app);
  PreviewWindow& window = *app.preview;
  window.ShowStrip(std::move(*strip), app.preview_zoom);
}

void OpenPreviewWindow(App& app) {
  app.preview.reset(new PreviewWindow(app.sink, app.main_window.get()));
  app.preview->show();
  KeepPreviewAbove(app);
  app.preview->activateWindow();
  app.preview->raise();
}

void KeepPreviewAbove(App& app) {
  if (!app.preview) return;
  QWindow* main = app.main_window->windowHandle();
  QWindow* preview = app.preview->windowHandle();
  if (!main || !preview) return;
  // Window managers keep a window above its owner only within the owner's
  // layer; the flag goes on the native window, as for the main window.
  preview->setFlag(Qt::WindowStaysOnTopHint, main->flags().testFlag(Qt::WindowStaysOnTopHint));
  preview->raise();
}

void ResizePreviewWindow(App& app) {
  if (!app.preview) return;
  PreviewWindow& window = *app.preview;
  window.scroll()->setGeometry(5, 35, std::max(0, window.width() - 10),
                               std::max(0, window.height() - 40));
  window.KeepFitted();
}

void ClosePreviewWindow(App& app) {
  if (!app.preview) return;
  app.preview_zoom = app.preview->zoom();
  app.preview->image()->Clear();
  app.preview.reset();
}

}  // namespace quillon
