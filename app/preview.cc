#include "app/preview.h"

#include <QScrollArea>
#include <QWindow>
#include <memory>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/caption_image.h"
#include "app/long_work.h"
#include "app/save_page.h"
#include "page/scaled_strip.h"
#include "page/strip_engine.h"

namespace quillon {

namespace {

// A preview closed fitted or zoomed out opens the same way, without the
// full-size strip.
bool OpensScaled(const PreviewZoom& zoom) { return zoom.fit || zoom.scale < 1.0; }

CaptionRenderer PreviewCaptions(const App& app) {
  return app.work.caption ? app.work.caption : QtCaptionRenderer();
}

// The files that a strip left out, and why the first of them was.
struct LeftOut {
  std::vector<std::string> paths;
  std::string first_reason;
};

// The strip at full size through the engine, as Save makes it.
std::optional<Image> ComposeFullStrip(App& app, const StripPlan& plan, QWidget* parent,
                                      LeftOut& left_out, bool& cancelled) {
  StripOutcome outcome;
  const WorkEnd end = RunLongWork(
      parent, WorkDialog{kBuildingPreviewText, true},
      [&app, &plan, &outcome](const ProgressCallback& progress, const std::atomic<bool>& stop) {
        StripRequest request;
        if (app.work.load) {
          request.open = SourcesFromLoader(LoadUnlessCancelled(app.work.load, stop));
        }
        request.progress = progress;
        request.caption = PreviewCaptions(app);
        outcome = ComposeStripCanvas(plan, request);
      });
  // A cancelled strip may lack slots.
  cancelled = end == WorkEnd::kCancelled && outcome.kind != StripOutcome::Kind::kDone;
  if (outcome.kind != StripOutcome::Kind::kDone) return std::nullopt;
  left_out.paths = outcome.failed;
  if (!outcome.reasons.empty()) left_out.first_reason = outcome.reasons.front();
  return std::move(outcome.canvas);
}

// The strip drawn at `scale` from shrunk decodes.
std::optional<ScaledPreview> DrawPreview(App& app, const StripSlots& slots, double scale,
                                         QWidget* parent, LeftOut& left_out, bool& cancelled) {
  std::optional<ScaledStrip> drawn;
  const WorkEnd end =
      RunLongWork(parent, WorkDialog{kBuildingPreviewText, true},
                  [&app, &slots, &drawn, scale](const ProgressCallback& progress,
                                                const std::atomic<bool>& stop) {
                    ScaledStripRequest request;
                    request.scale = scale;
                    if (app.work.load)
                      request.load = ShrunkFromLoader(LoadUnlessCancelled(app.work.load, stop));
                    request.caption = PreviewCaptions(app);
                    request.progress = progress;
                    drawn = DrawScaledStrip(slots, request);
                  });
  cancelled = end == WorkEnd::kCancelled && !drawn;
  if (!drawn) return std::nullopt;
  left_out.paths = drawn->failed;
  if (!drawn->reasons.empty()) left_out.first_reason = drawn->reasons.front();
  const QSize strip_size(static_cast<int>(drawn->layout.width),
                         static_cast<int>(drawn->layout.height));
  return ScaledPreview{std::move(drawn->image), strip_size};
}

// What the open preview draws from when its zoom changes: the slots as they
// were when it opened, since the strip shown never follows the page.
PreviewSource SourceFor(App& app, std::shared_ptr<const StripSlots> slots) {
  PreviewSource source;
  source.full = [&app, slots]() -> std::optional<Image> {
    LeftOut left_out;
    bool cancelled = false;
    return ComposeFullStrip(app, slots->plan, app.preview.get(), left_out, cancelled);
  };
  source.scaled = [&app, slots](double scale) -> std::optional<ScaledPreview> {
    LeftOut left_out;
    bool cancelled = false;
    return DrawPreview(app, *slots, scale, app.preview.get(), left_out, cancelled);
  };
  return source;
}

void ReportFailedFiles(App& app, const LeftOut& left_out) {
  if (left_out.paths.empty()) return;
  app.main_window->SetStatusText(0, LoadFailureText(left_out.paths));
  // Beside it, why the first of them did not load.
  if (!left_out.first_reason.empty()) app.main_window->SetStatusText(1, left_out.first_reason);
}

// The toggle for a preview that shows the strip below full size: the strip
// is drawn at that scale, and no full-size strip is made.
void ToggleScaledPreview(App& app, std::shared_ptr<const StripSlots> slots, PreviewZoom zoom) {
  LeftOut left_out;
  bool cancelled = false;
  if (app.preview) {
    // Composed again before the window closes, at the scale it shows.
    const std::optional<ScaledPreview> drawn = DrawPreview(
        app, *slots, app.preview->image()->scale(), app.main_window.get(), left_out, cancelled);
    if (cancelled) return;
    if (!drawn) return app.main_window->SetStatusText(0, "Can't create Preview Image");
    ReportFailedFiles(app, left_out);
    return ClosePreviewWindow(app);
  }
  // Fitted by the sizes the page recorded; the files' own sizes refit it.
  const StripLayout recorded = RecordedStripLayout(*slots, PreviewCaptions(app));
  OpenPreviewWindow(app);
  const double scale = app.preview->ScaleFor(
      zoom, QSize(static_cast<int>(recorded.width), static_cast<int>(recorded.height)));
  std::optional<ScaledPreview> drawn =
      DrawPreview(app, *slots, scale, app.main_window.get(), left_out, cancelled);
  if (!drawn) {
    // The window goes again; the zoom stays the one to open with.
    ClosePreviewWindow(app);
    app.preview_zoom = zoom;
    if (!cancelled) app.main_window->SetStatusText(0, "Can't create Preview Image");
    return;
  }
  ReportFailedFiles(app, left_out);
  app.preview->ShowScaledStrip(std::move(*drawn), scale, zoom, SourceFor(app, slots));
}

}  // namespace

void TogglePreview(App& app) {
  const PreviewZoom zoom = app.preview ? app.preview->zoom() : app.preview_zoom;
  auto slots = std::make_shared<const StripSlots>(SlotsOfPage(app.page));
  if (OpensScaled(zoom)) return ToggleScaledPreview(app, std::move(slots), zoom);
  LeftOut left_out;
  bool cancelled = false;
  std::optional<Image> strip =
      ComposeFullStrip(app, slots->plan, app.main_window.get(), left_out, cancelled);
  // A cancelled strip leaves the preview as it was, open or closed.
  if (cancelled) return;
  if (!strip) {
    app.main_window->SetStatusText(0, "Can't create Preview Image");
    return;
  }
  ReportFailedFiles(app, left_out);
  if (app.preview) return ClosePreviewWindow(app);
  OpenPreviewWindow(app);
  app.preview->ShowStrip(std::move(*strip), zoom, SourceFor(app, std::move(slots)));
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
