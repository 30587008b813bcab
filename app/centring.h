// Centring a top-level window on the screen by its outer size.
#ifndef QUILLON_APP_CENTRING_H_
#define QUILLON_APP_CENTRING_H_

#include <QObject>
#include <QPoint>
#include <QSize>

class QWidget;

namespace quillon {

// The top-left corner that centres a window of outer size `outer` on the
// primary screen; 0 on an axis where the window is larger than the screen.
QPoint CentredOnScreen(QSize outer);

// Centres `window` now by its inner size, which stands in for the outer one
// while the frame is unknown, and once more by its outer size as soon as the
// window manager has framed it (the frame is known only after showing).
void CentreOnScreen(QWidget* window);

}  // namespace quillon

#endif  // QUILLON_APP_CENTRING_H_
