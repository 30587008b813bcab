#include "image/resize.h"

#include <gtest/gtest.h>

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
  image->set_icon(true);
  for (int y = 0; y < 30; ++y)
    std::fill(image->Row(y), image->Row(y) + image->stride(), y < 15 ? 0 : 100);
  ASSERT_TRUE(ResizeImage(*image, 4, 3));
  EXPECT_EQ(image->width(), 4);
  EXPECT_EQ(image->height(), 3);
  EXPECT_TRUE(image->is_icon());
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
