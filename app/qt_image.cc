#include "app/qt_image.h"

namespace quillon {

QImage WrapImageRect(const Image& image, const QRect& rect) {
  const QRect part = rect.intersected(QRect(0, 0, image.width(), image.height()));
  if (part.isEmpty()) return QImage();
  // Rows are blue, green, red (alpha) bytes: on a little-endian machine that
  // is exactly Qt's ARGB32 word, and BGR888 for the 24-bit images.
  const QImage::Format format = image.depth() == 32 ? QImage::Format_ARGB32 : QImage::Format_BGR888;
  const uint8_t* first =
      image.Row(part.y()) + static_cast<size_t>(part.x()) * image.bytes_per_pixel();
  return QImage(first, part.width(), part.height(), static_cast<qsizetype>(image.stride()), format);
}

QPixmap ToPixmap(const Image& image) {
  return QPixmap::fromImage(WrapImageRect(image, QRect(0, 0, image.width(), image.height())));
}

}  // namespace quillon
