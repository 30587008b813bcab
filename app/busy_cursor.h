// The busy cursor for as long as the object lives.
#ifndef QUILLON_APP_BUSY_CURSOR_H_
#define QUILLON_APP_BUSY_CURSOR_H_

#include <QApplication>
#include <QCursor>

namespace quillon {

class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace quillon

#endif  // QUILLON_APP_BUSY_CURSOR_H_
