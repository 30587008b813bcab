// The image view of the slot board, the corner icon and the preview: shows
// one image at its top-left corner and takes its size, reports drag starts
// and right clicks, and takes drops of files and of the internal slot drag.
#ifndef QUILLON_APP_IMAGE_VIEW_H_
#define QUILLON_APP_IMAGE_VIEW_H_

#include <QPixmap>
#include <QPoint>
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
  void ShowOwned(Image image);
  // Shows an image that the view keeps together with others: a slot's
  // thumbnail is also held by the undo history, so that undoing a change
  // shows it again without decoding its file.
  void ShowShared(std::shared_ptr<const Image> image);
  // Shows what `other` shows, taking over its image when `other` owned it.
  void TakePictureOf(ImageView& other);
  // Shows nothing and releases an owned image.
  void Clear();

  // Small pictures (icons) are drawn for the screen's device pixel ratio,
  // resampled from the image itself; views of photos and strips are not.
  void set_drawn_for_device(bool on) { drawn_for_device_ = on; }

  const Image* image() const { return shown_; }
  bool owns_image() const { return owned_ != nullptr; }
  // The image the view keeps, or nullptr when it borrows or shows nothing.
  const std::shared_ptr<const Image>& owned_image() const { return owned_; }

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
  void Report(const ProgramEvent& event);

  ViewHandle handle_;
  EventSink sink_;
  std::shared_ptr<const Image> owned_;
  const Image* shown_ = nullptr;
  std::optional<QPoint> press_at_;  // left button held since this point
  bool drawn_for_device_ = false;
  // The shown image resampled for device_ratio_, made on first paint.
  QPixmap device_pixmap_;
  qreal device_ratio_ = 0;
  const Image* device_source_ = nullptr;
};

}  // namespace quillon

#endif  // QUILLON_APP_IMAGE_VIEW_H_
