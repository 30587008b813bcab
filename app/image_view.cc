#include "app/image_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "app/qt_image.h"
#include "image/resize.h"

namespace quillon {
namespace {

// Paths of the dropped files, one per line, without a line feed after the
// last; a URL that names no local file is passed as written.
std::string DroppedText(const QMimeData& data) {
  QStringList paths;
  for (const QUrl& url : data.urls()) {
    paths << (url.isLocalFile() ? url.toLocalFile() : url.toString());
  }
  return paths.join('\n').toStdString();
}

// Only drags started by this running program may move slots: a drag of our
// type from another process has no source object here.
bool IsOwnInternalDrag(const QDropEvent& event) {
  return event.mimeData()->hasFormat(kInternalDragMimeType) && event.source() != nullptr;
}

bool Acceptable(const QDropEvent& event) {
  return event.mimeData()->hasUrls() || IsOwnInternalDrag(event);
}

// The keys a focused view answers; Tab and the rest go on to Qt.
std::optional<ControlKind> KeyKind(int key, Qt::KeyboardModifiers mods) {
  if (mods == Qt::NoModifier) {
    switch (key) {
      case Qt::Key_Left:
        return ControlKind::kFocusPrevious;
      case Qt::Key_Right:
        return ControlKind::kFocusNext;
      case Qt::Key_Home:
        return ControlKind::kFocusFirst;
      case Qt::Key_End:
        return ControlKind::kFocusLast;
      case Qt::Key_Delete:
        return ControlKind::kDeleteKey;
      case Qt::Key_F2:
        return ControlKind::kLegendKey;
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Menu:
        return ControlKind::kMenuKey;
      default:
        return std::nullopt;
    }
  }
  if (mods == Qt::ShiftModifier && key == Qt::Key_F10) return ControlKind::kMenuKey;
  if (mods == Qt::ControlModifier && key == Qt::Key_Left) return ControlKind::kMovePrevious;
  if (mods == Qt::ControlModifier && key == Qt::Key_Right) return ControlKind::kMoveNext;
  if (mods == Qt::ControlModifier && key == Qt::Key_V) return ControlKind::kPasteKey;
  return std::nullopt;
}

// Two pixels of the highlight colour inside a dashed line, so that the
// frame shows on any picture.
void PaintFocusFrame(QPainter& painter, const QRect& area) {
  const QColor highlight = QApplication::palette().color(QPalette::Highlight);
  painter.setPen(QPen(highlight, 3));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(area.adjusted(1, 1, -2, -2));
  painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
  painter.drawRect(area.adjusted(0, 0, -1, -1));
}

}  // namespace

QString PlainTipText(const QString& text) {
  // Qt decides by the text itself whether a tooltip is markup, so a file
  // named "<b>x.png" would come out bold; escaped and with its white space
  // kept, it shows exactly as written, on one line.
  return "<p style='white-space:pre'>" + text.toHtmlEscaped() + "</p>";
}

ImageView::ImageView(ViewHandle handle, QWidget* parent) : QWidget(parent), handle_(handle) {}

void ImageView::ShowBorrowed(const Image* image) {
  owned_.reset();
  scale_ = 1.0;
  scaled_.reset();
  shown_ = image;
  layout_size_ = QSize();
  TakeImageSize();
}

void ImageView::ShowOwned(Image image, QSize layout_size) {
  ShowShared(std::make_shared<const Image>(std::move(image)), layout_size);
}

void ImageView::ShowShared(std::shared_ptr<const Image> image, QSize layout_size) {
  scale_ = 1.0;
  scaled_.reset();
  owned_ = std::move(image);
  shown_ = owned_.get();
  layout_size_ = layout_size;
  TakeImageSize();
}

void ImageView::ShowScaled(Image drawing, double scale) {
  owned_.reset();
  shown_ = nullptr;
  layout_size_ = QSize();
  scale_ = scale;
  scaled_ = std::move(drawing);
  device_source_ = nullptr;
  resize(scaled_->width(), scaled_->height());
  update();
}

void ImageView::TakePictureOf(ImageView& other) {
  if (&other == this) return;
  if (other.owned_) {
    ShowShared(std::move(other.owned_), other.layout_size_);
    other.owned_.reset();
    other.shown_ = nullptr;
    return;
  }
  ShowBorrowed(other.shown_);
}

void ImageView::Clear() {
  owned_.reset();
  scaled_.reset();
  scale_ = 1.0;
  shown_ = nullptr;
  layout_size_ = QSize();
  update();
}

void ImageView::TakeImageSize() {
  device_source_ = nullptr;
  if (shown_ && layout_size_.isValid()) {
    resize(layout_size_);
  } else if (shown_) {
    resize(ScaledSize());
  }
  update();
}

QSize ImageView::ScaledSize() const {
  // Rounded down, so that a scale that fits the strip into a window keeps
  // it inside; never below one pixel.
  const auto side = [this](int length) {
    return std::max(1, static_cast<int>(std::floor(length * scale_ + 1e-9)));
  };
  return scale_ == 1.0 ? QSize(shown_->width(), shown_->height())
                       : QSize(side(shown_->width()), side(shown_->height()));
}

bool ImageView::SetScale(double scale) {
  if (!shown_ || layout_size_.isValid() || !(scale > 0)) return false;
  if (scale == scale_) return true;
  const double old_scale = scale_;
  scale_ = scale;
  if (scale >= 1.0) {
    scaled_.reset();
    TakeImageSize();
    return true;
  }
  const QSize size = ScaledSize();
  // Straight from the strip: a whole copy first would double the peak.
  std::optional<Image> copy = ResizedCopy(*shown_, size.width(), size.height());
  if (!copy) {
    scale_ = old_scale;
    return false;
  }
  scaled_ = std::move(copy);
  TakeImageSize();
  return true;
}

bool ImageView::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip || toolTip().isEmpty()) return QWidget::event(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  QToolTip::showText(help->globalPos(), PlainTipText(toolTip()), this, QRect(), toolTipDuration());
  return true;
}

void ImageView::paintEvent(QPaintEvent* event) {
  if (!displayed()) return;
  if (shown_ && layout_size_.isValid()) return PaintIntoLayout();
  if (shown_ && scale_ > 1.0) return PaintEnlarged(event->rect());
  const Image& picture = *displayed();
  // Only the part that needs painting is wrapped: a strip may be far wider
  // than any single QImage or pixmap the window system would take.
  const QRect part = event->rect().intersected(QRect(0, 0, picture.width(), picture.height()));
  if (part.isEmpty()) return;
  QPainter painter(this);
  // The screen's ratio, or the scale of the device painted into (a render
  // into a 2x image).
  const qreal ratio = std::max(devicePixelRatioF(), painter.deviceTransform().m11());
  if (drawn_for_device_ && ratio > 1.0 && shown_) {
    if (device_source_ != shown_ || device_ratio_ != ratio) {
      device_pixmap_ = ToDevicePixmap(*shown_, ratio);
      device_source_ = shown_;
      device_ratio_ = ratio;
    }
    painter.drawPixmap(0, 0, device_pixmap_);
  } else {
    painter.drawImage(part.topLeft(), WrapImageRect(picture, part));
  }
  if (hasFocus()) PaintFocusFrame(painter, rect());
}

void ImageView::PaintEnlarged(const QRect& part) {
  // The source pixels under the exposed part, each drawn as a square of
  // scale_ so that single pixels can be told apart.
  const int left = static_cast<int>(std::floor(part.left() / scale_));
  const int top = static_cast<int>(std::floor(part.top() / scale_));
  const int right = static_cast<int>(std::ceil((part.right() + 1) / scale_));
  const int bottom = static_cast<int>(std::ceil((part.bottom() + 1) / scale_));
  const QRect source = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1))
                           .intersected(QRect(0, 0, shown_->width(), shown_->height()));
  if (source.isEmpty()) return;
  QPainter painter(this);
  painter.drawImage(QRectF(source.x() * scale_, source.y() * scale_, source.width() * scale_,
                           source.height() * scale_),
                    WrapImageRect(*shown_, source));
  if (hasFocus()) PaintFocusFrame(painter, rect());
}

void ImageView::PaintIntoLayout() {
  // Only thumbnails come here, small enough to wrap whole; with the ratio
  // set, Qt maps their pixels one to one onto a screen of that ratio.
  const QRect whole(0, 0, shown_->width(), shown_->height());
  QImage image = WrapImageRect(*shown_, whole);
  image.setDevicePixelRatio(static_cast<qreal>(shown_->width()) / layout_size_.width());
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(QPointF(0, 0), QSizeF(layout_size_)), image, QRectF(whole));
  if (hasFocus()) PaintFocusFrame(painter, rect());
}

void ImageView::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const std::optional<ControlKind> kind = KeyKind(event->key(), mods);
  if (!kind) return QWidget::keyPressEvent(event);
  event->accept();
  Report(ControlEvent{handle_, *kind});
}

void ImageView::contextMenuEvent(QContextMenuEvent* event) {
  // The mouse's right click is reported on release. X11 sends the Menu key
  // both as this event and as a key press; the key press alone opens the
  // menu, so that it opens once.
  if (event->reason() != QContextMenuEvent::Keyboard) return event->ignore();
  event->accept();
}

void ImageView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}

void ImageView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

void ImageView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) press_at_ = event->position().toPoint();
  event->accept();
}

void ImageView::mouseMoveEvent(QMouseEvent* event) {
  if (!press_at_ || !(event->buttons() & Qt::LeftButton)) return;
  const QPoint moved = event->position().toPoint() - *press_at_;
  const int distance = QApplication::startDragDistance();
  if (std::abs(moved.x()) <= distance && std::abs(moved.y()) <= distance) return;
  press_at_.reset();
  Report(ControlEvent{handle_, ControlKind::kDragStart});
}

void ImageView::mouseReleaseEvent(QMouseEvent* event) {
  const bool inside = rect().contains(event->position().toPoint());
  if (event->button() == Qt::RightButton && inside) {
    Report(ControlEvent{handle_, ControlKind::kRightClick});
  } else if (event->button() == Qt::LeftButton && press_at_ && inside) {
    Report(ControlEvent{handle_, ControlKind::kClick});
  }
  if (event->button() == Qt::LeftButton) press_at_.reset();
}

void ImageView::dragEnterEvent(QDragEnterEvent* event) {
  if (!Acceptable(*event)) return event->ignore();
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void ImageView::dragMoveEvent(QDragMoveEvent* event) {
  if (!Acceptable(*event)) return event->ignore();
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void ImageView::dropEvent(QDropEvent* event) {
  if (!Acceptable(*event)) return event->ignore();
  event->setDropAction(Qt::CopyAction);
  event->accept();
  if (IsOwnInternalDrag(*event)) {
    Report(DropEvent{handle_, DropKind::kInternalDrag, {}});
  } else {
    Report(DropEvent{handle_, DropKind::kFiles, DroppedText(*event->mimeData())});
  }
}

void ImageView::Report(const ProgramEvent& event) {
  if (sink_) sink_(event);
}

}  // namespace quillon
