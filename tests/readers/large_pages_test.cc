// Real files whose pixels outnumber their bytes by tens of thousands: a
// scanned page, a GIF with a wide screen, a flat arithmetic-coded JPEG and
// blank run-length BMPs. Each loads at its full size with its content.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagefiles/image_reading.h"
#include "tests/readers/pixels.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

struct LargeFile {
  std::string file;
  int width;
  int height;
  int depth;
  int tolerance;
  std::vector<PixelCheck> pixels;
};

void PrintTo(const LargeFile& c, std::ostream* out) { *out << c.file; }

const Rgba kBlack{0, 0, 0}, kWhite{255, 255, 255};

std::vector<LargeFile> Files() {
  return {
      // Ruled lines 4 rows thick at rows 1000, 5000 and 9000, columns 500
      // to 6499.
      {"large/a3-600dpi-g4.tif",
       7016,
       9921,
       32,
       0,
       {{600, 1001, kBlack},
        {600, 999, kWhite},
        {499, 1001, kWhite},
        {6499, 9003, kBlack},
        {6500, 9003, kWhite},
        {3000, 5004, kWhite}}},
      // A 2x2 image at (100, 200) on a screen filled with its background,
      // entry 0 of the map (black).
      {"large/big-screen.gif",
       5000,
       5000,
       32,
       0,
       {{100, 200, {255, 200, 0}},
        {101, 200, kBlack},
        {101, 201, {255, 200, 0}},
        {0, 0, kBlack},
        {4999, 4999, kBlack}}},
      {"large/flat-4200-arithmetic.jpg",
       4200,
       4200,
       24,
       1,
       {{0, 0, {90, 90, 90}}, {4199, 4199, {90, 90, 90}}}},
      {"large/bmp-rle8-2000-end.bmp", 2000, 2000, 24, 0, {{0, 0, kBlack}, {1999, 1999, kBlack}}},
      // Stored row 1000 is row 999 from the top.
      {"large/bmp-rle8-2000-moves.bmp",
       2000,
       2000,
       24,
       0,
       {{1000, 999, {10, 20, 30}},
        {1002, 999, {10, 20, 30}},
        {1003, 999, kBlack},
        {999, 999, kBlack},
        {1000, 1000, kBlack}}},
  };
}

class LargePageTest : public ::testing::TestWithParam<LargeFile> {};

TEST_P(LargePageTest, LoadsAtFullSize) {
  const LargeFile& f = GetParam();
  std::optional<LoadedImage> image = LoadImageFile(Fixture(f.file));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), f.width);
  EXPECT_EQ(image->height(), f.height);
  EXPECT_EQ(image->depth(), f.depth);
  for (const PixelCheck& p : f.pixels) {
    EXPECT_PRED3(Near, PixelAt(*image, p.x, p.y), p.color, f.tolerance) << p.x << "," << p.y;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, LargePageTest, ::testing::ValuesIn(Files()), [](const auto& info) {
  std::string name = info.param.file.substr(info.param.file.find('/') + 1);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
});

}  // namespace
}  // namespace quillon::testing
