#include "image/resize.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "image/image.h"

namespace quillon {
namespace {

// A one-row image whose every channel of pixel i holds values[i].
Image GreyRow(const std::vector<uint8_t>& values, int depth) {
  std::optional<Image> image = Image::Create(static_cast<int>(values.size()), 1, depth);
  for (size_t i = 0; i < values.size(); ++i) {
    for (int c = 0; c < image->bytes_per_pixel(); ++c) {
      image->Row(0)[i * image->bytes_per_pixel() + c] = values[i];
    }
  }
  return std::move(*image);
}

std::vector<uint8_t> FirstChannelOfRow(const Image& image, int y) {
  std::vector<uint8_t> out;
  for (int x = 0; x < image.width(); ++x) out.push_back(image.Row(y)[x * image.bytes_per_pixel()]);
  return out;
}

struct RowCase {
  const char* name;
  int depth;
  std::vector<uint8_t> source;
  std::vector<uint8_t> expected;
};

// Expected values worked out by hand: area averaging weighs each source
// pixel by the share of the target pixel that it covers; the Mitchell cases
// use the cubic with B = C = 1/3, widened by 2 when halving, weights
// normalised over the taps that fall inside the row.
class ResizeRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(ResizeRowTest, GivesHandComputedSamples) {
  const RowCase& c = GetParam();
  Image image = GreyRow(c.source, c.depth);
  ASSERT_TRUE(ResizeImage(image, static_cast<int>(c.expected.size()), 1));
  EXPECT_EQ(image.width(), static_cast<int>(c.expected.size()));
  EXPECT_EQ(image.depth(), c.depth);
  EXPECT_EQ(FirstChannelOfRow(image, 0), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResizeRowTest,
    ::testing::Values(RowCase{"AreaHalves", 24, {10, 20, 30, 40}, {15, 35}},
                      RowCase{"AreaThirds", 24, {0, 30, 60}, {10, 50}},
                      RowCase{"AreaHalfRoundsUp", 24, {10, 11}, {11}},
                      RowCase{"AreaStretch", 24, {0, 90}, {0, 0, 90, 90}},
                      RowCase{"MitchellHalves", 32, {0, 0, 255, 255}, {33, 222}},
                      // 2 -> 4 overshoots below 0 and above 255: the results are clamped.
                      RowCase{"MitchellDoublesAndClamps", 32, {0, 255}, {0, 63, 192, 255}}),
    [](const auto& info) { return info.param.name; });

// `count` copies of `value`, then the next run, as one row.
std::vector<uint8_t> Runs(std::initializer_list<std::pair<uint8_t, int>> runs) {
  std::vector<uint8_t> row;
  for (const auto& [value, count] : runs) row.insert(row.end(), count, value);
  return row;
}

// Only a value that is exactly k + 1/2 rounds up: values a hair below a half
// (which a small tolerance once pushed up) stay down. The exact values are
// worked out as fractions: 999/2000 = 0.4995, 9999/20000 = 0.49995; the
// Mitchell rows give 5852446/40223 = 145.499988 (first of two targets),
// 73753887/448352 = 164.499962, and 343/2 = 171.5 exactly.
INSTANTIATE_TEST_SUITE_P(
    NearHalves, ResizeRowTest,
    ::testing::Values(
        RowCase{"AreaJustBelowHalf", 24, Runs({{1, 999}, {0, 1001}}), {0}},
        RowCase{"AreaClosestBelowHalf", 24, Runs({{1, 9999}, {0, 10001}}), {0}},
        RowCase{"AreaExactHalf", 24, Runs({{1, 1000}, {0, 1000}}), {1}},
        RowCase{"MitchellJustBelowHalf", 32, {224, 132, 75, 89, 210}, {145, 126}},
        RowCase{"MitchellCloserBelowHalf", 32, {145, 249, 238, 25, 91, 214, 184, 201}, {164}},
        RowCase{"MitchellExactHalf", 32, {157, 229, 114}, {172}}),
    [](const auto& info) { return info.param.name; });

// A one-pixel checkerboard shrunk 20 times averages to exactly 127.5 under
// either filter wherever the taps pair off around the target centre (all of
// the area average; the middle targets of the cubic, whose 80 taps lie
// inside the image), so those samples must round up to 128.
TEST(ResizeTest, CheckerboardShrinksToExactHalvesThatRoundUp) {
  for (int depth : {24, 32}) {
    std::optional<Image> image = Image::Create(120, 120, depth);
    const int bpp = image->bytes_per_pixel();
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 120; ++x) {
        std::fill_n(image->Row(y) + x * bpp, bpp, (x + y) % 2 ? 255 : 0);
      }
    }
    ASSERT_TRUE(ResizeImage(*image, 6, 6));
    for (int y : {2, 3}) {
      const uint8_t* middle = image->Row(y) + 2 * bpp;
      EXPECT_EQ(std::vector<uint8_t>(middle, middle + 2 * bpp), std::vector<uint8_t>(2 * bpp, 128))
          << depth << "-bit row " << y;
    }
  }
}

// The thumbnail of a 201 x 100 file is 200 x 100: its height does not
// change, yet the cubic filter still runs down the columns (at scale 1 it
// weighs a pixel 16/18 and each neighbour 1/18), so stripes one pixel high
// are softened. The edge rows have one neighbour: weights 16/17 and 1/17.
TEST(ResizeTest, MitchellFiltersAnAxisWhoseSizeStays) {
  std::optional<Image> image = Image::Create(201, 100, 32);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 201; ++x) {
      uint8_t* p = image->Row(y) + x * 4;
      std::fill(p, p + 3, y % 2 ? 0 : 255);
      p[3] = 255;
    }
  }
  ASSERT_TRUE(ResizeImage(*image, 200, 100));
  const std::pair<int, uint8_t> rows[] = {
      {0, 240},   // 255 * 16/17
      {1, 28},    // 255 * 2/18 = 28.3
      {2, 227},   // 255 * 16/18 = 226.7
      {50, 227},  //
      {98, 227},  //
      {99, 15},   // 255 * 1/17
  };
  for (const auto& [y, value] : rows) {
    for (int x : {0, 100, 199}) {
      const uint8_t* p = image->Row(y) + x * 4;
      EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{value, value, value, 255}))
          << "row " << y << " column " << x;
    }
  }
}

// Area averaging at scale 1 is the identity: an axis that keeps its size
// keeps its pixels.
TEST(ResizeTest, AreaLeavesAnAxisWhoseSizeStays) {
  std::optional<Image> image = Image::Create(3, 4, 24);
  for (int y = 0; y < 4; ++y) std::fill(image->Row(y), image->Row(y) + 9, y % 2 ? 0 : 255);
  ASSERT_TRUE(ResizeImage(*image, 1, 4));
  EXPECT_EQ(std::vector<uint8_t>(image->data(), image->data() + 12),
            (std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0}));
}

TEST(ResizeTest, OnePixelGrowsToThreeByThreeOfTheSameColour) {
  for (int depth : {24, 32}) {
    std::optional<Image> image = Image::Create(1, 1, depth);
    const uint8_t pixel[4] = {12, 34, 56, 78};
    std::copy(pixel, pixel + image->bytes_per_pixel(), image->Row(0));
    ASSERT_TRUE(ResizeImage(*image, 3, 3));
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) {
        for (int c = 0; c < image->bytes_per_pixel(); ++c) {
          EXPECT_EQ(image->Row(y)[x * image->bytes_per_pixel() + c], pixel[c]) << depth;
        }
      }
    }
  }
}

TEST(ResizeTest, FiltersAlphaOnItsOwnWithoutPremultiplying) {
  // Colour 200 under alpha 0 beside colour 200 under alpha 255: averaging by
  // alpha would change the colour; channels filtered alone keep 200.
  std::optional<Image> image = Image::Create(2, 1, 32);
  const uint8_t row[8] = {200, 200, 200, 0, 200, 200, 200, 255};
  std::copy(row, row + 8, image->Row(0));
  ASSERT_TRUE(ResizeImage(*image, 1, 1));
  EXPECT_EQ(image->Row(0)[0], 200);
  EXPECT_EQ(image->Row(0)[3], 128);  // 127.5 rounds half up
}

TEST(ResizeTest, ShrinksBothAxesAndKeepsTheIconMark) {
  std::optional<Image> image = Image::Create(40, 30, 24);
  image->set_blend_by_alpha(true);
  for (int y = 0; y < 30; ++y)
    std::fill(image->Row(y), image->Row(y) + image->stride(), y < 15 ? 0 : 100);
  ASSERT_TRUE(ResizeImage(*image, 4, 3));
  EXPECT_EQ(image->width(), 4);
  EXPECT_EQ(image->height(), 3);
  EXPECT_TRUE(image->blend_by_alpha());
  EXPECT_EQ(FirstChannelOfRow(*image, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(FirstChannelOfRow(*image, 1), (std::vector<uint8_t>{50, 50, 50, 50}));
  EXPECT_EQ(FirstChannelOfRow(*image, 2), (std::vector<uint8_t>{100, 100, 100, 100}));
}

TEST(ResizeTest, RefusesImpossibleSizesAndLeavesTheImage) {
  Image image = GreyRow({1, 2, 3}, 24);
  EXPECT_FALSE(ResizeImage(image, 0, 1));
  EXPECT_FALSE(ResizeImage(image, 70000, 1));
  EXPECT_EQ(FirstChannelOfRow(image, 0), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace quillon
