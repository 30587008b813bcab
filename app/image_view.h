// The image view of the slot board, the corner icon and the preview: shows
// one image at its top-left corner and takes its size, reports drag starts
// and right clicks, and takes drops of files and of the internal slot drag.
#ifndef QUILLON_APP_IMAGE_VIEW_H_
#define QUILLON_APP_IMAGE_VIEW_H_

#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/program_event.h"
#include "image/image.h"

namespace quillon {

// The private type of the drag that moves one slot onto another.
inline constexpr char kInternalDragMimeType[] = "application/x-quillon-gfx-slot";

using EventSink = std::function<void(const ProgramEvent&)>;

// Tooltip markup that shows `text` exactly as written.
QString PlainTipText(const QString& text);

class ImageView : public QWidget {
  Q_OBJECT

 public:
  ImageView(ViewHandle handle, QWidget* parent);

  ViewHandle handle() const { return handle_; }
  void set_sink(EventSink sink) { sink_ = std::move(sink); }

  // Shows an image that someone else keeps alive (the blank tile, icons).
  void ShowBorrowed(const Image* image);
  // Shows an image that the view keeps from now on (thumbnails, the strip).
  // With a valid `layout_size`, the image is made for a screen of more
  // pixels than layout units (a thumbnail for a 2x screen): the view is
  // `layout_size` large and draws the image's pixels into it.
  void ShowOwned(Image image, QSize layout_size = QSize());
  // Shows an image that the view keeps together with others: a slot's
  // thumbnail is also held by the undo history, so that undoing a change
  // shows it again without decoding its file.
  void ShowShared(std::shared_ptr<const Image> image, QSize layout_size = QSize());
  // Shows what `other` shows, taking over its image when `other` owned it.
  void TakePictureOf(ImageView& other);
  // Shows nothing and releases an owned image.
  void Clear();

  // Shows the image at `scale` times its size (1 after every new image):
  // below 1 from a smoothed copy made once for that scale, above 1 with its
  // pixels enlarged. Returns false, leaving the scale as it was, when the
  // copy cannot be had.
  bool SetScale(double scale);
  double scale() const { return scale_; }
  // Shows `drawing`, a picture already drawn at `scale` (below 1) of an
  // image that nobody holds at full size: image() is then nullptr.
  void ShowScaled(Image drawing, double scale);
  // What is on screen: the smoothed copy below 1, else the image itself.
  const Image* displayed() const { return scaled_ ? &*scaled_ : shown_; }

  // Small pictures (icons) are drawn for the screen's device pixel ratio,
  // resampled from the image itself; views of photos and strips are not.
  void set_drawn_for_device(bool on) { drawn_for_device_ = on; }

  const Image* image() const { return shown_; }
  bool owns_image() const { return owned_ != nullptr; }
  // The image the view keeps, or nullptr when it borrows or shows nothing.
  const std::shared_ptr<const Image>& owned_image() const { return owned_; }
  // The size the view lays its image out at; invalid: the image's own.
  QSize layout_size() const { return layout_size_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void TakeImageSize();
  void PaintIntoLayout();
  void PaintEnlarged(const QRect& part);
  QSize ScaledSize() const;
  void Report(const ProgramEvent& event);

  ViewHandle handle_;
  EventSink sink_;
  std::shared_ptr<const Image> owned_;
  const Image* shown_ = nullptr;
  QSize layout_size_;  // invalid: the image's own size
  double scale_ = 1.0;
  std::optional<Image> scaled_;     // the shown image resized, for scale_ < 1
  std::optional<QPoint> press_at_;  // left button held since this point
  bool drawn_for_device_ = false;
  // The shown image resampled for device_ratio_, made on first paint.
  QPixmap device_pixmap_;
  qreal device_ratio_ = 0;
  const Image* device_source_ = nullptr;
};

}  // namespace quillon

#endif  // QUILLON_APP_IMAGE_VIEW_H_
