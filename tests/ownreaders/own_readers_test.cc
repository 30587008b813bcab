// Every fixture variant of the BMP, TGA and icon readers, decoded through
// the whole reader chain and checked pixel by pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "imagefiles/image_reading.h"
#include "tests/ownreaders/pictures.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

using Picture = Rgba (*)(int x, int y);

// Rows hold blue first, then green, red and, at 32 bits only, alpha. A 24-bit image has no fourth
// byte, so its alpha is given as 255 and p[3] is not read.
Rgba Pixel(const Image& image, int x, int y) {
  const uint8_t* p = image.Row(y) + x * image.bytes_per_pixel();
  return {p[2], p[1], p[0], image.depth() == 32 ? p[3] : 255};
}

// Stored row 0 (the bottom one) keeps x 0-2 and stored row 1 only x 5-6:
// the move escape passes over the rest.
Rgba ColourWithMoveHoles(int x, int y) {
  // y counts from the top, so in this 5-row picture stored row 0 is y 4 and stored row 1 is y 3. A
  // skipped pixel must come out black and opaque: (3,4) is black, while (2,4) keeps its colour.
  if ((y == 4 && x > 2) || (y == 3 && x < 5)) return {0, 0, 0};
  return ColourPicture(x, y);
}

// Alpha here is just 0 or 255: (0,0) and (2,1) are clear, (1,0) is opaque. Clear pixels must still
// keep their colour, since the comparison covers all four channels.
Rgba ColourMaskedEveryThird(int x, int y) {
  Rgba pixel = ColourPicture(x, y);
  pixel.alpha = (x + y) % 3 == 0 ? 0 : 255;
  return pixel;
}

// One fixture and what it must decode to. The depth is that of the loaded image, which can differ
// from the file's own, and the picture function gives the wanted colour at each position.
struct Variant {
  const char* file;
  std::string_view format;
  int width;
  int height;
  int depth;
  Picture picture;
};

// Lets gtest name a failing case by its file.
std::ostream& operator<<(std::ostream& out, const Variant& v) { return out << v.file; }

class OwnReaderVariant : public ::testing::TestWithParam<Variant> {};

TEST_P(OwnReaderVariant, DecodesTheExpectedPicture) {
  const Variant& v = GetParam();
  std::string_view format;
  std::optional<LoadedImage> image = LoadImageFile(Fixture(std::string("own/") + v.file), &format);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(format, v.format);
  ASSERT_EQ(image->width(), v.width);
  ASSERT_EQ(image->height(), v.height);
  ASSERT_EQ(image->depth(), v.depth);
  // Alpha alone does not set the flag: the 32-bit TGA files carry varied alpha and must still load
  // without it.
  EXPECT_EQ(image->blend_by_alpha(), v.format == "ico");
  for (int y = 0; y < v.height; ++y) {
    for (int x = 0; x < v.width; ++x) {
      Rgba want = v.picture(x, y);
      // Pixel() reports 255 for a 24-bit image, so the wanted alpha has to match whatever the
      // picture function gives.
      if (v.depth == 24) want.alpha = 255;
      ASSERT_EQ(Pixel(*image, x, y), want) << "at " << x << "," << y;
    }
  }
}

// ColourPicture's channels are multiples of 8 up to 144, so five bits hold them exactly. The
// 16-bit files must therefore scale by 8: a stored 18 gives 144, where repeating its high bits
// would give 148.
INSTANTIATE_TEST_SUITE_P(
    Bmp, OwnReaderVariant,
    ::testing::Values(Variant{"bmp-1bit.bmp", "bmp", 7, 5, 24, TwoColourPicture},
                      Variant{"bmp-4bit.bmp", "bmp", 7, 5, 24, SixteenPicture},
                      Variant{"bmp-core.bmp", "bmp", 7, 5, 24, SixteenPicture},
                      Variant{"bmp-rle4.bmp", "bmp", 7, 5, 24, SixteenPicture},
                      Variant{"bmp-8bit.bmp", "bmp", 7, 5, 24, ColourPicture},
                      Variant{"bmp-rle8.bmp", "bmp", 7, 5, 24, ColourPicture},
                      Variant{"bmp-rle8-move.bmp", "bmp", 7, 5, 24, ColourWithMoveHoles},
                      Variant{"bmp-16bit-555.bmp", "bmp", 7, 5, 24, ColourPicture},
                      Variant{"bmp-16bit-555-fields.bmp", "bmp", 7, 5, 24, ColourPicture},
                      Variant{"bmp-16bit-565-fields.bmp", "bmp", 7, 5, 24, ColourPicture},
                      Variant{"bmp-24bit.bmp", "bmp", 7, 5, 24, ColourPicture},
                      Variant{"bmp-top-down.bmp", "bmp", 7, 5, 24, ColourPicture},
                      // 32-bit files load as 24-bit: the fourth byte is lost.
                      Variant{"bmp-32bit-fields.bmp", "bmp", 7, 5, 24, ColourPicture},
                      Variant{"bmp-32bit-masks-after-header.bmp", "bmp", 7, 5, 24, ColourPicture}));

// Row order, column order and run-length packing must all leave the picture unchanged, and just
// the 32-bit files keep an alpha channel.
INSTANTIATE_TEST_SUITE_P(
    Tga, OwnReaderVariant,
    ::testing::Values(Variant{"tga-16.tga", "tga", 7, 5, 24, ColourPicture},
                      Variant{"tga-16-rle.tga", "tga", 7, 5, 24, ColourPicture},
                      Variant{"tga-24.tga", "tga", 7, 5, 24, ColourPicture},
                      Variant{"tga-24-top.tga", "tga", 7, 5, 24, ColourPicture},
                      Variant{"tga-24-rle.tga", "tga", 7, 5, 24, ColourPicture},
                      Variant{"tga-24-rle-top.tga", "tga", 7, 5, 24, ColourPicture},
                      Variant{"tga-24-rtl-top.tga", "tga", 7, 5, 24, ColourPicture},
                      Variant{"tga-32.tga", "tga", 7, 5, 32, ColourAndAlphaPicture},
                      Variant{"tga-32-rle.tga", "tga", 7, 5, 32, ColourAndAlphaPicture},
                      Variant{"tga-32-rle-rtl.tga", "tga", 7, 5, 32, ColourAndAlphaPicture}));

INSTANTIATE_TEST_SUITE_P(Ico, OwnReaderVariant,
                         ::testing::Values(
                             // The first of the 16x16 entries with the most bits per pixel.
                             Variant{"ico-sizes.ico", "ico", 16, 16, 32, ColourAndAlphaPicture},
                             Variant{"ico-and-mask.ico", "ico", 7, 5, 32, ColourMaskedEveryThird},
                             Variant{"ico-png.ico", "ico", 7, 5, 32, ColourAndAlphaPicture}));

TEST(OwnReaders, TgaRowOrderDoesNotChangeThePicture) {
  std::optional<LoadedImage> bottom_first = LoadImageFile(Fixture("own/tga-24.tga"), nullptr);
  std::optional<LoadedImage> top_first = LoadImageFile(Fixture("own/tga-24-top.tga"), nullptr);
  ASSERT_TRUE(bottom_first && top_first);
  // Equal sizes are required first, so that memcmp stays inside both buffers.
  ASSERT_EQ(bottom_first->byte_count(), top_first->byte_count());
  EXPECT_EQ(0, std::memcmp(bottom_first->data(), top_first->data(), top_first->byte_count()));
}

TEST(OwnReaders, ColourMappedTgaDoesNotLoad) {
  EXPECT_FALSE(LoadImageFile(Fixture("own/tga-colormapped.tga"), nullptr).has_value());
}

}  // namespace
}  // namespace quillon::testing
