// The preview window: a tool window, transient for the main window, holding
// the scrollable strip and its Save and Close buttons. Like the main window it decides
// nothing and reports through its sink.
#ifndef QUILLON_APP_PREVIEW_WINDOW_H_
#define QUILLON_APP_PREVIEW_WINDOW_H_

#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/image_view.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace quillon {

inline constexpr char kPreviewTitle[] = "Quillon GFX - Preview";

// How the strip is shown: fitted into the window, or at a fixed scale.
struct PreviewZoom {
  bool fit = false;
  double scale = 1.0;  // only when not fitted
};

// The strip drawn at a scale below 1, and the size of the whole strip.
struct ScaledPreview {
  Image image;
  QSize strip_size;
};

// Where the preview gets its pictures when the zoom changes: the strip at
// full size, or drawn at a scale below 1 without it. Each gives nothing when
// it cannot (no memory, cancelled); the view then stays as it was.
struct PreviewSource {
  std::function<std::optional<Image>()> full;
  std::function<std::optional<ScaledPreview>(double scale)> scaled;
};

class PreviewWindow : public QWidget {
  Q_OBJECT

 public:
  // Builds the window at 850 x 350, centred, with its four controls; the
  // sink is set before it is shown. It is a window of its own that belongs
  // to `owner`: the window system keeps it above the owner, also when that
  // one stays on top.
  PreviewWindow(EventSink sink, QWidget* owner);

  QScrollArea* scroll() const { return scroll_; }
  QWidget* scroll_inner() const { return scroll_inner_; }
  ImageView* image() const { return image_; }
  QPushButton* save_button() const { return save_button_; }
  QPushButton* close_button() const { return close_button_; }
  QLabel* zoom_label() const { return zoom_label_; }

  // Shows the composed strip as `zoom` (at 100% or more) says.
  void ShowStrip(Image strip, PreviewZoom zoom, PreviewSource source);
  // Shows the strip already drawn at `scale`, below 1, for `zoom`.
  void ShowScaledStrip(ScaledPreview drawn, double scale, PreviewZoom zoom, PreviewSource source);
  // The scale that `zoom` gives a strip of `strip_size` in this window.
  double ScaleFor(const PreviewZoom& zoom, QSize strip_size) const;
  // Fit (Ctrl+0), 100% (Ctrl+1), and the steps of Ctrl++ and Ctrl+-.
  void Fit();
  void ShowFullSize();
  void ZoomIn();
  void ZoomOut();
  // Fits the strip again after the window changed size, when it is fitted.
  void KeepFitted();
  const PreviewZoom& zoom() const { return zoom_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QPushButton* AddButton(int number, const char* text, const char* tooltip, QRect where);
  void Report(const ProgramEvent& event);
  void AddZoomKeys();
  bool ApplyZoom(PreviewZoom zoom);
  // Puts the picture for `scale` in the view: the full-size strip from 1
  // up, a drawing at that scale below 1, so that the full-size strip is
  // held only while it is looked at.
  bool ShowAtScale(double scale);
  bool ShowDrawing(double scale);
  void TakeFocusBack();

  EventSink sink_;
  QScrollArea* scroll_ = nullptr;
  QWidget* scroll_inner_ = nullptr;
  ImageView* image_ = nullptr;
  QPushButton* save_button_ = nullptr;
  QPushButton* close_button_ = nullptr;
  QLabel* zoom_label_ = nullptr;
  PreviewZoom zoom_;
  QSize strip_size_;  // of the whole strip, held or not
  PreviewSource source_;
  // A drawing waits for its work with the event loop running, where a
  // resize may ask for another: that one is made once the first is shown.
  bool drawing_ = false;
  bool refit_pending_ = false;
};

}  // namespace quillon

#endif  // QUILLON_APP_PREVIEW_WINDOW_H_
