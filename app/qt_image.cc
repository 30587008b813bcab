/*
 * Wraps an image's pixel memory as a QImage without copying, and builds on that wrapper the
 * pixmaps and icons, which own their pixels.
 */
#include "app/qt_image.h"

#include <cmath>
#include <optional>

#include "image/resize.h"

namespace quillon {

QImage WrapImageRect(const Image& image, const QRect& rect) {
  const QRect part = rect.intersected(QRect(0, 0, image.width(), image.height()));
  // A rectangle wholly outside the image ends here, before Row is asked for a row that does not
  // exist.
  if (part.isEmpty()) return QImage();
  // Rows are blue, green, red (alpha) bytes: on a little-endian machine that
  // is exactly Qt's ARGB32 word, and BGR888 for the 24-bit images.
  const QImage::Format format = image.depth() == 32 ? QImage::Format_ARGB32 : QImage::Format_BGR888;
  const uint8_t* first =
      image.Row(part.y()) + static_cast<size_t>(part.x()) * image.bytes_per_pixel();
  // The stride stays that of the whole image, so each step down skips the pixels beside the part.
  return QImage(first, part.width(), part.height(), static_cast<qsizetype>(image.stride()), format);
}

QPixmap ToPixmap(const Image& image) {
  return QPixmap::fromImage(WrapImageRect(image, QRect(0, 0, image.width(), image.height())));
}

QPixmap ToDevicePixmap(const Image& image, qreal ratio) {
  if (ratio <= 1.0) return ToPixmap(image);
  // ResizeImage works in place, so a clone takes the change.
  std::optional<Image> sharp = image.Clone();
  // Rounded up: 33 pixels at ratio 1.5 give 49.5, hence 50.
  const int64_t width = static_cast<int64_t>(std::ceil(image.width() * ratio));
  const int64_t height = static_cast<int64_t>(std::ceil(image.height() * ratio));
  if (!sharp || !ResizeImage(*sharp, width, height)) return ToPixmap(image);
  QPixmap pixmap = ToPixmap(*sharp);
  pixmap.setDevicePixelRatio(ratio);
  return pixmap;
}

QIcon ToIcon(const Image& image) {
  QIcon icon(ToPixmap(image));
  icon.addPixmap(ToDevicePixmap(image, 2.0));
  return icon;
}

}  // namespace quillon
