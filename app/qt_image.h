// Handing our images to Qt without copying more than needed.
#ifndef QUILLON_APP_QT_IMAGE_H_
#define QUILLON_APP_QT_IMAGE_H_

#include <QImage>
#include <QPixmap>
#include <QRect>

#include "image/image.h"

namespace quillon {

// A QImage that shares the pixels of `rect` (clipped to the image) in place;
// valid while `image` lives and is unchanged. Only the part asked for is
// wrapped, so strips of any width can be painted piece by piece.
QImage WrapImageRect(const Image& image, const QRect& rect);

// A pixmap holding a copy of the whole (small) image, e.g. for icons.
QPixmap ToPixmap(const Image& image);

}  // namespace quillon

#endif  // QUILLON_APP_QT_IMAGE_H_
