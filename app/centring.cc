#include "app/centring.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace quillon {
namespace {

// Watches a window until its frame is known, centres it by its outer size
// then, and goes away.
class CentreOnceFramed : public QObject {
 public:
  explicit CentreOnceFramed(QWidget* window) : QObject(window), window_(window) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (watched == window_ && window_->isVisible() &&
        (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize)) {
      const QRect outer = window_->frameGeometry();
      if (outer.size() != window_->size()) {
        // Removed before moving: the move raises another Move event.
        window_->removeEventFilter(this);
        window_->move(CentredOnScreen(outer.size()));
        deleteLater();
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* window_;
};

}  // namespace

QPoint CentredOnScreen(QSize outer) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return QPoint(0, 0);
  const QRect area = screen->geometry();
  return QPoint(area.x() + std::max(0, (area.width() - outer.width()) / 2),
                area.y() + std::max(0, (area.height() - outer.height()) / 2));
}

void CentreOnScreen(QWidget* window) {
  window->move(CentredOnScreen(window->size()));
  new CentreOnceFramed(window);
}

}  // namespace quillon
