// Handing our images to Qt without copying more than needed.
#ifndef QUILLON_APP_QT_IMAGE_H_
#define QUILLON_APP_QT_IMAGE_H_

#include <QIcon>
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

// A pixmap of the (small) image for a screen of `ratio` device pixels per
// pixel: resampled from the image itself to the device size, rather than
// each pixel blown up to a block, and marked with the ratio so that it
// keeps its size in the layout.
QPixmap ToDevicePixmap(const Image& image, qreal ratio);

// An icon with a pixmap for 1x and one resampled for 2x screens.
QIcon ToIcon(const Image& image);

}  // namespace quillon

#endif  // QUILLON_APP_QT_IMAGE_H_
