/*
 * Checks how images are sized, created, cloned, filled and drawn by comparing the stored bytes of
 * single pixels. PixelAt and SetPixel go straight to the row memory, so the expected arrays are in
 * storage order: blue, green, red, then alpha. Tests build their own images and share no state.
 * The drawing tests fill a canvas, write source pixels by hand, draw, and then read the canvas
 * back.
 */
#include "image/image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "image/draw.h"
#include "image/fill.h"
#include "image/worker_pool.h"

namespace quillon {
namespace {

// Copies 3 or 4 bytes depending on the depth; for a 24-bit image the fourth stays 0. The position
// is not checked, so x and y must lie inside the image.
std::array<uint8_t, 4> PixelAt(const Image& image, int x, int y) {
  std::array<uint8_t, 4> p{0, 0, 0, 0};
  std::memcpy(p.data(), image.Row(y) + x * image.bytes_per_pixel(), image.bytes_per_pixel());
  return p;
}

// On a 24-bit image the fourth value of `p` is dropped.
void SetPixel(Image& image, int x, int y, std::array<uint8_t, 4> p) {
  std::memcpy(image.Row(y) + x * image.bytes_per_pixel(), p.data(), image.bytes_per_pixel());
}

// `bytes` is empty where the size must be refused.
struct ByteCountCase {
  int64_t width, height;
  int depth;
  std::optional<size_t> bytes;
};

TEST(ImageByteCountTest, AcceptsSizesWithinTheLimitsOnly) {
  // Two limits apply: 65501 x 1 needs only 262004 bytes, so it is the length of the side that
  // rules it out, not the 2 GiB total.
  const ByteCountCase cases[] = {
      {1, 1, 24, 3},
      {3, 2, 32, 24},
      {32767, 16383, 32, size_t{32767} * 16383 * 4},  // just under 2 GiB
      {32768, 16384, 32, std::nullopt},               // exactly 2 GiB
      {65500, 1, 32, 262000},
      {65501, 1, 32, std::nullopt},
      {0, 5, 24, std::nullopt},
      {5, -1, 24, std::nullopt},
      {5, 5, 16, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ImageByteCount(c.width, c.height, c.depth), c.bytes)
        << c.width << "x" << c.height << "x" << c.depth;
  }
}

TEST(ImageTest, CreateClearsAndCloneCopiesPixelsAndIconMark) {
  std::optional<Image> image = Image::Create(3, 2, 32);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->stride(), 12u);
  EXPECT_EQ(PixelAt(*image, 2, 1), (std::array<uint8_t, 4>{0, 0, 0, 0}));
  SetPixel(*image, 1, 1, {1, 2, 3, 4});
  // Both the pixel and the mark are changed from their initial state before cloning, so a clone
  // that merely created a new image would fail.
  image->set_blend_by_alpha(true);
  std::optional<Image> copy = image->Clone();
  ASSERT_TRUE(copy);
  EXPECT_NE(copy->data(), image->data());
  EXPECT_EQ(PixelAt(*copy, 1, 1), (std::array<uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_TRUE(copy->blend_by_alpha());
  EXPECT_FALSE(Image::Create(70000, 1, 32));
}

TEST(FillTest, ColourIntegerHoldsRedInTheLowByte) {
  std::optional<Image> red = CreateFilledImage(2, 2, 0x0000FF);
  ASSERT_TRUE(red);
  EXPECT_EQ(red->depth(), 32);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(PixelAt(*red, x, y), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    }
  }
  // 0xFACE87 splits into blue 0xFA = 250, green 0xCE = 206 and red 0x87 = 135.
  std::optional<Image> sky = CreateFilledImage(1, 1, 0xFACE87);
  EXPECT_EQ(PixelAt(*sky, 0, 0), (std::array<uint8_t, 4>{250, 206, 135, 255}));
}

// Large images are filled in row ranges on a pool: every row, the first and
// the last of each range included, must get the colour.
TEST(FillTest, LargeImageFilledOnAPoolIsTheColourEverywhere) {
  WorkerPool pool(3);
  const Color color = MakeColor(0x12, 0x34, 0x56);
  // Splitting 3001 rows into 2, 3 or 4 equal ranges leaves one row over, which must be filled too.
  std::optional<Image> big = CreateFilledImage(1500, 3001, color, &pool);  // 18 MB
  ASSERT_TRUE(big);
  const std::array<uint8_t, 4> want{0x56, 0x34, 0x12, 255};
  // Counting mismatches reports one number instead of up to 4.5 million failures.
  int wrong = 0;
  for (int y = 0; y < big->height(); ++y) {
    for (int x = 0; x < big->width(); ++x) wrong += PixelAt(*big, x, y) != want;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(DrawTest, CopiesColourWithoutBlendingAndKeepsCanvasAlpha) {
  std::optional<Image> canvas = CreateFilledImage(3, 1, 0xFFFFFF);
  std::optional<Image> image = Image::Create(2, 1, 32);
  SetPixel(*image, 0, 0, {10, 20, 30, 0});  // fully transparent: copied as stored
  SetPixel(*image, 1, 0, {40, 50, 60, 128});
  // The image covers columns 1 and 2, so column 0 must stay white.
  DrawImage(*canvas, *image, 1, 0);
  EXPECT_EQ(PixelAt(*canvas, 0, 0), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  EXPECT_EQ(PixelAt(*canvas, 1, 0), (std::array<uint8_t, 4>{10, 20, 30, 255}));
  EXPECT_EQ(PixelAt(*canvas, 2, 0), (std::array<uint8_t, 4>{40, 50, 60, 255}));
}

TEST(DrawTest, BlendsIconImagesByAlphaRoundingDown) {
  std::optional<Image> canvas = CreateFilledImage(3, 1, MakeColor(100, 100, 100));
  std::optional<Image> icon = Image::Create(3, 1, 32);
  icon->set_blend_by_alpha(true);
  SetPixel(*icon, 0, 0, {200, 0, 255, 128});  // (200*128 + 100*127) / 255 = 150.19
  SetPixel(*icon, 1, 0, {200, 0, 255, 0});
  SetPixel(*icon, 2, 0, {200, 0, 255, 255});
  DrawImage(*canvas, *icon, 0, 0);
  // Green is 12700 / 255 = 49.8 and blue 45340 / 255 = 177.8; rounding to nearest would give 50
  // and 178.
  EXPECT_EQ(PixelAt(*canvas, 0, 0), (std::array<uint8_t, 4>{150, 49, 177, 255}));
  EXPECT_EQ(PixelAt(*canvas, 1, 0), (std::array<uint8_t, 4>{100, 100, 100, 255}));
  EXPECT_EQ(PixelAt(*canvas, 2, 0), (std::array<uint8_t, 4>{200, 0, 255, 255}));
}

TEST(DrawTest, ClipsAtEveryEdgeIncludingNegativePositions) {
  struct Case {
    int64_t x, y;
    std::vector<std::array<int, 2>> covered;  // canvas pixels the image reaches
  };
  // A 2x2 image of distinct pixels onto a 3x3 canvas.
  const Case cases[] = {
      {-1, -1, {{0, 0}}}, {2, 2, {{2, 2}}}, {1, -1, {{1, 0}, {2, 0}}}, {3, 0, {}}, {-2, 0, {}},
  };
  for (const Case& c : cases) {
    std::optional<Image> canvas = CreateFilledImage(3, 3, 0);
    std::optional<Image> image = Image::Create(2, 2, 24);
    for (int y = 0; y < 2; ++y) {
      // Blue runs from 1 to 4, never 0, so a 0 on the canvas means the pixel was not drawn.
      for (int x = 0; x < 2; ++x) SetPixel(*image, x, y, {uint8_t(1 + x + 2 * y), 0, 0, 0});
    }
    DrawImage(*canvas, *image, c.x, c.y);
    int changed = 0;
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) {
        const uint8_t blue = PixelAt(*canvas, x, y)[0];
        if (blue == 0) continue;
        ++changed;
        // Maps the canvas pixel back to its source: at -1,-1 canvas pixel 0,0 shows source pixel
        // 1,1, which holds 1 + 1 + 2 = 4.
        EXPECT_EQ(blue, 1 + (x - c.x) + 2 * (y - c.y)) << c.x << "," << c.y;
      }
    }
    // Only the size of `covered` is used; placement is checked through the blue values above.
    EXPECT_EQ(changed, static_cast<int>(c.covered.size())) << c.x << "," << c.y;
  }
}

}  // namespace
}  // namespace quillon
