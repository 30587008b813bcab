// The preview window: a tool window, transient for the main window, holding
// the scrollable strip and its Save and Close buttons. Like the main window it decides
// nothing and reports through its sink.
#ifndef QUILLON_APP_PREVIEW_WINDOW_H_
#define QUILLON_APP_PREVIEW_WINDOW_H_

#include <QWidget>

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

  // Shows the composed strip as `zoom` says.
  void ShowStrip(Image strip, PreviewZoom zoom);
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
  void ApplyZoom(PreviewZoom zoom);
  double FitScale() const;

  EventSink sink_;
  QScrollArea* scroll_ = nullptr;
  QWidget* scroll_inner_ = nullptr;
  ImageView* image_ = nullptr;
  QPushButton* save_button_ = nullptr;
  QPushButton* close_button_ = nullptr;
  QLabel* zoom_label_ = nullptr;
  PreviewZoom zoom_;
};

}  // namespace quillon

#endif  // QUILLON_APP_PREVIEW_WINDOW_H_
