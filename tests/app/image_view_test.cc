// Thumbnails for the screen: one made for a 2x screen keeps the tile's
// layout size and puts every pixel of the picture on the screen, and a move
// to another screen remakes them without touching the page.
#include "app/image_view.h"

#include <QCoreApplication>
#include <QImage>
#include <chrono>

#include "app/slot_board.h"
#include "tests/app/app_fixture.h"

namespace quillon::testing {
namespace {

class ImageViewTest : public AppTest {};

// 400 x 300 of detail that a 200 x 150 picture blown up could not hold:
// every pixel differs from its right and lower neighbours.
Image FineDetail() {
  std::optional<Image> image = Image::Create(400, 300, 32);
  for (int y = 0; y < 300; ++y) {
    uint8_t* p = image->Row(y);
    for (int x = 0; x < 400; ++x, p += 4) {
      p[0] = static_cast<uint8_t>((x * 7 + y * 3) % 256);
      p[1] = static_cast<uint8_t>((x % 2) * 200 + (y % 2) * 50);
      p[2] = static_cast<uint8_t>((x + y * 11) % 256);
      p[3] = 255;
    }
  }
  return std::move(*image);
}

TEST_F(ImageViewTest, PictureForA2xScreenKeepsTheLayoutSizeAndEveryPixel) {
  Start();
  ImageView view(1, nullptr);
  view.ShowOwned(FineDetail(), QSize(200, 150));
  EXPECT_EQ(view.size(), QSize(200, 150));

  QImage at_2x(400, 300, QImage::Format_ARGB32);
  at_2x.setDevicePixelRatio(2.0);
  at_2x.fill(Qt::black);
  view.render(&at_2x);
  const Image& source = *view.image();
  int differing = 0;
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 400; ++x) {
      const uint8_t* p = source.Row(y) + static_cast<ptrdiff_t>(x) * 4;
      if (at_2x.pixel(x, y) != qRgb(p[2], p[1], p[0])) ++differing;
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST_F(ImageViewTest, MovedPictureKeepsItsLayoutSize) {
  Start();
  ImageView from(1, nullptr);
  ImageView to(2, nullptr);
  from.ShowOwned(FineDetail(), QSize(200, 150));
  to.TakePictureOf(from);
  EXPECT_EQ(to.size(), QSize(200, 150));
  EXPECT_EQ(to.image()->width(), 400);
}

// A move to another screen remakes the shown thumbnails in the background;
// the page's record and the tile's layout stay as they were.
TEST_F(ImageViewTest, RemadeThumbnailsKeepTheRecordAndTheLayout) {
  Start();
  const std::string path = MakePng("remade.png", 300, 200);
  DropOnSlot(1, path);
  // A stand-in picture that only the remake replaces.
  SlotView(1).ShowOwned(*Image::Create(4, 4, 32), QSize(200, 133));
  RemakeThumbnailsForScreen(app());
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (SlotView(1).image()->width() == 4 && std::chrono::steady_clock::now() < give_up) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_EQ(SlotView(1).size(), QSize(200, 133));
  EXPECT_EQ(SlotView(1).image()->width(), 200);
  EXPECT_EQ(app().page.Slot(1).path, path);
  EXPECT_EQ(app().page.Slot(1).width, 300);
  EXPECT_EQ(app().page.Slot(1).height, 200);
}

}  // namespace
}  // namespace quillon::testing
