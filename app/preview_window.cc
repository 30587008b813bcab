#include "app/preview_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>
#include <array>
#include <cmath>

#include "app/centring.h"

namespace quillon {
namespace {

constexpr Qt::WindowFlags kPreviewFlags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// The scales that Ctrl++ and Ctrl+- step through; from Fit, the next one up
// or down from the fitted scale.
constexpr std::array<double, 12> kZoomSteps = {
    1.0 / 32, 1.0 / 16, 1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3, 1.0 / 2, 2.0 / 3, 1.0, 2.0, 4.0, 8.0};
constexpr double kStepSlack = 1e-6;

QString PercentText(double scale) {
  const double percent = scale * 100;
  // A strip of many photos fits at a few percent, where whole percents
  // would not tell Fit from the steps beside it.
  if (percent < 10) return QString::number(percent, 'f', 1) + "%";
  return QString::number(std::lround(percent)) + "%";
}

QString ZoomText(const PreviewZoom& zoom, double scale) {
  return zoom.fit ? "Fit " + PercentText(scale) : PercentText(scale);
}

}  // namespace

PreviewWindow::PreviewWindow(EventSink sink, QWidget* owner)
    : QWidget(owner, kPreviewFlags), sink_(std::move(sink)) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(kPreviewTitle);
  resize(850, 350);
  CentreOnScreen(this);

  scroll_ = new QScrollArea(this);
  scroll_->setGeometry(5, 35, 840, 310);
  scroll_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  scroll_->horizontalScrollBar()->setSingleStep(1);
  scroll_->verticalScrollBar()->setSingleStep(1);
  scroll_inner_ = new QWidget;
  scroll_inner_->resize(300, 225);
  image_ = new ImageView(kPreviewImage, scroll_inner_);
  image_->setGeometry(0, 0, 820, 290);
  image_->set_sink([this](const ProgramEvent& event) { Report(event); });
  scroll_->setWidget(scroll_inner_);

  save_button_ = AddButton(kPreviewSaveButton, "Save", "Save Image as File", QRect(5, 5, 80, 25));
  close_button_ =
      AddButton(kPreviewCloseButton, "Close", "Close Preview Window", QRect(90, 5, 80, 25));
  // Escape is the Close button's key, wherever the focus is in the window.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, [this] {
    Report(ControlEvent{kPreviewCloseButton, ControlKind::kClick});
  });
  zoom_label_ = new QLabel(this);
  zoom_label_->setGeometry(180, 5, 120, 25);
  zoom_label_->setToolTip("Ctrl+0 Fit, Ctrl+1 100%, Ctrl++ and Ctrl+- or Ctrl+wheel zoom");
  zoom_label_->setText(ZoomText(zoom_, 1.0));
  AddZoomKeys();
  scroll_->viewport()->installEventFilter(this);
  scroll_->setAccessibleName("Strip");
  scroll_->setAccessibleDescription("The strip at full size; scroll to see all of it");
  image_->setAccessibleName("Strip preview");
  image_->setAccessibleDescription("The strip as it will be saved");
  save_button_->setAccessibleDescription("Save Image as File");
  close_button_->setAccessibleDescription("Close Preview Window");
}

QPushButton* PreviewWindow::AddButton(int number, const char* text, const char* tooltip,
                                      QRect where) {
  auto* button = new QPushButton(text, this);
  button->setGeometry(where);
  button->setToolTip(tooltip);
  connect(button, &QPushButton::clicked, this, [this, number] {
    Report(ControlEvent{number, ControlKind::kClick});
  });
  return button;
}

void PreviewWindow::AddZoomKeys() {
  const auto add = [this](QKeyCombination key, void (PreviewWindow::*zoom)()) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, zoom);
  };
  add(Qt::CTRL | Qt::Key_0, &PreviewWindow::Fit);
  add(Qt::CTRL | Qt::Key_1, &PreviewWindow::ShowFullSize);
  // "+" takes Shift on most layouts, so the key that bears it counts too.
  add(Qt::CTRL | Qt::Key_Plus, &PreviewWindow::ZoomIn);
  add(Qt::CTRL | Qt::Key_Equal, &PreviewWindow::ZoomIn);
  add(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus),
      &PreviewWindow::ZoomIn);
  add(Qt::CTRL | Qt::Key_Minus, &PreviewWindow::ZoomOut);
  add(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus),
      &PreviewWindow::ZoomOut);
}

void PreviewWindow::ShowStrip(Image strip, PreviewZoom zoom, PreviewSource source) {
  source_ = std::move(source);
  strip_size_ = QSize(strip.width(), strip.height());
  scroll_inner_->resize(strip_size_);
  // The view keeps the strip's size from here on, whatever the window does:
  // with the inner area of the same size, every pixel stays reachable.
  image_->ShowOwned(std::move(strip));
  ApplyZoom(zoom);
}

void PreviewWindow::ShowScaledStrip(ScaledPreview drawn, double scale, PreviewZoom zoom,
                                    PreviewSource source) {
  source_ = std::move(source);
  strip_size_ = drawn.strip_size;
  image_->ShowScaled(std::move(drawn.image), scale);
  scroll_inner_->resize(image_->size());
  zoom_ = zoom;
  zoom_label_->setText(ZoomText(zoom_, scale));
  // The files may have changed size since the page recorded them.
  KeepFitted();
}

void PreviewWindow::Fit() { ApplyZoom(PreviewZoom{true, 1.0}); }

void PreviewWindow::ShowFullSize() { ApplyZoom(PreviewZoom{false, 1.0}); }

void PreviewWindow::ZoomIn() {
  const double now = image_->scale();
  for (double step : kZoomSteps) {
    if (step > now + kStepSlack) {
      ApplyZoom(PreviewZoom{false, step});
      return;
    }
  }
}

void PreviewWindow::ZoomOut() {
  const double now = image_->scale();
  for (auto step = kZoomSteps.rbegin(); step != kZoomSteps.rend(); ++step) {
    if (*step < now - kStepSlack) {
      ApplyZoom(PreviewZoom{false, *step});
      return;
    }
  }
}

void PreviewWindow::KeepFitted() {
  if (zoom_.fit) ApplyZoom(zoom_);
}

double PreviewWindow::ScaleFor(const PreviewZoom& zoom, QSize strip_size) const {
  if (!zoom.fit) return zoom.scale;
  if (strip_size.isEmpty()) return 1.0;
  // The area without scroll bars: a fitted strip needs none. A strip that
  // fits already is not enlarged.
  const QSize area = scroll_->maximumViewportSize();
  const double across = static_cast<double>(area.width()) / strip_size.width();
  const double down = static_cast<double>(area.height()) / strip_size.height();
  return std::min({1.0, across, down});
}

void PreviewWindow::TakeFocusBack() {
  // The window manager hands the focus to the main window when the
  // progress dialog over this one closes; the next zoom key is meant here.
  if (isVisible() && !isActiveWindow()) activateWindow();
}

bool PreviewWindow::ShowDrawing(double scale) {
  if (!source_.scaled) return false;
  drawing_ = true;
  std::optional<ScaledPreview> drawn = source_.scaled(scale);
  drawing_ = false;
  TakeFocusBack();
  if (!drawn) return false;
  strip_size_ = drawn->strip_size;
  image_->ShowScaled(std::move(drawn->image), scale);
  return true;
}

bool PreviewWindow::ShowAtScale(double scale) {
  if (scale < 1.0) {
    const bool shown_already = !image_->image() && image_->displayed() && image_->scale() == scale;
    return shown_already || ShowDrawing(scale);
  }
  if (!image_->image()) {
    if (!source_.full) return false;
    drawing_ = true;
    std::optional<Image> full = source_.full();
    drawing_ = false;
    TakeFocusBack();
    if (!full) return false;
    strip_size_ = QSize(full->width(), full->height());
    image_->ShowOwned(std::move(*full));
  }
  return image_->SetScale(scale);
}

bool PreviewWindow::ApplyZoom(PreviewZoom zoom) {
  if (drawing_) {
    refit_pending_ = refit_pending_ || zoom.fit;
    return false;
  }
  const double scale = ScaleFor(zoom, strip_size_);
  // The point of the strip at the viewport's centre stays there.
  QScrollBar* across = scroll_->horizontalScrollBar();
  QScrollBar* down = scroll_->verticalScrollBar();
  const QSize port = scroll_->viewport()->size();
  const QSize before = image_->size();
  const double centre_x = (across->value() + port.width() / 2.0) / std::max(1, before.width());
  const double centre_y = (down->value() + port.height() / 2.0) / std::max(1, before.height());
  // Without memory for the picture, or when its work was cancelled, the
  // strip stays as it was shown.
  const bool shown = ShowAtScale(scale);
  if (shown) {
    zoom_ = zoom;
    scroll_inner_->resize(image_->size());
    const QSize after = image_->size();
    across->setValue(static_cast<int>(std::lround(centre_x * after.width() - port.width() / 2.0)));
    down->setValue(static_cast<int>(std::lround(centre_y * after.height() - port.height() / 2.0)));
    zoom_label_->setText(ZoomText(zoom_, image_->scale()));
  }
  // A resize while drawing, or a strip whose files changed size: fitted
  // again, once, to what the window is now.
  const bool refit =
      zoom_.fit && (shown || refit_pending_) && ScaleFor(zoom_, strip_size_) != image_->scale();
  refit_pending_ = false;
  if (refit) ApplyZoom(zoom_);
  return shown;
}

bool PreviewWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != scroll_->viewport() || event->type() != QEvent::Wheel) return false;
  const auto* wheel = static_cast<QWheelEvent*>(event);
  if (!(wheel->modifiers() & Qt::ControlModifier)) return false;
  const int turn = wheel->angleDelta().y();
  if (turn > 0) ZoomIn();
  if (turn < 0) ZoomOut();
  return true;
}

void PreviewWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Report(SizeEvent{kPreviewWindowNumber});
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  Report(CloseRequestEvent{kPreviewWindowNumber});
}

void PreviewWindow::Report(const ProgramEvent& event) {
  if (sink_) sink_(event);
}

}  // namespace quillon
