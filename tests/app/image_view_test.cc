// A thumbnail made for a 2x screen: the view keeps the tile's layout size
// and puts every pixel of the picture on the screen.
#include "app/image_view.h"

#include <QImage>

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

}  // namespace
}  // namespace quillon::testing
