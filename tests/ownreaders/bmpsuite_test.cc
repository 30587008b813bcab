// The BMP suite: every good file against the suite's own rendering of it,
// and every questionable and bad file loads or fails cleanly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imagefiles/image_reading.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

struct GoodFile {
  const char* bmp;
  const char* rendering;  // in html/
  // Largest difference per sample: our 16-bit fields are shifted up (a
  // 5-bit 31 becomes 248) where the renderings scale them (255).
  int tolerance;
};

std::ostream& operator<<(std::ostream& out, const GoodFile& f) { return out << f.bmp; }

// Which rendering shows each good file, as html/bmpsuite.html pairs them.
constexpr GoodFile kGoodFiles[] = {
    {"pal1.bmp", "pal1.png", 0},
    {"pal1wb.bmp", "pal1.png", 0},
    {"pal1bg.bmp", "pal1bg.png", 0},
    {"pal4.bmp", "pal4.png", 0},
    {"pal4gs.bmp", "pal4gs.png", 0},
    {"pal4rle.bmp", "pal4.png", 0},
    {"pal8.bmp", "pal8.png", 0},
    {"pal8-0.bmp", "pal8.png", 0},
    {"pal8gs.bmp", "pal8gs.png", 0},
    {"pal8rle.bmp", "pal8.png", 0},
    {"pal8w126.bmp", "pal8w126.png", 0},
    {"pal8w125.bmp", "pal8w125.png", 0},
    {"pal8w124.bmp", "pal8w124.png", 0},
    {"pal8topdown.bmp", "pal8.png", 0},
    {"pal8nonsquare.bmp", "pal8nonsquare-e.png", 0},
    {"pal8os2.bmp", "pal8.png", 0},
    {"pal8v4.bmp", "pal8.png", 0},
    {"pal8v5.bmp", "pal8.png", 0},
    {"rgb16.bmp", "rgb16.png", 7},
    {"rgb16bfdef.bmp", "rgb16.png", 7},
    {"rgb16-565.bmp", "rgb16-565.png", 7},
    {"rgb16-565pal.bmp", "rgb16-565.png", 7},
    {"rgb24.bmp", "rgb24.png", 0},
    {"rgb24pal.bmp", "rgb24.png", 0},
    {"rgb32.bmp", "rgb24.png", 0},
    {"rgb32bfdef.bmp", "rgb24.png", 0},
    {"rgb32bf.bmp", "rgb24.png", 0},
};

class BmpSuiteGood : public ::testing::TestWithParam<GoodFile> {};

TEST_P(BmpSuiteGood, MatchesTheRendering) {
  std::optional<std::filesystem::path> suite = TestImagesDir("bmpsuite");
  if (!suite) GTEST_SKIP() << "the BMP suite is not in the test images folder";
  const GoodFile& file = GetParam();
  std::string_view format;
  std::optional<LoadedImage> image = LoadImageFile((*suite / "g" / file.bmp).string(), &format);
  std::optional<LoadedImage> truth =
      LoadImageFile((*suite / "html" / file.rendering).string(), nullptr);
  ASSERT_TRUE(image.has_value());
  ASSERT_TRUE(truth.has_value()) << "the PNG reader cannot read " << file.rendering;
  EXPECT_EQ(format, "bmp");
  // Our BMP results are 24-bit; the renderings may carry an opaque alpha.
  ASSERT_EQ(image->depth(), 24);
  ASSERT_EQ(image->width(), truth->width());
  ASSERT_EQ(image->height(), truth->height());
  for (int y = 0; y < image->height(); ++y) {
    for (int x = 0; x < image->width(); ++x) {
      const uint8_t* ours = image->Row(y) + 3 * x;
      const uint8_t* theirs = truth->Row(y) + x * truth->bytes_per_pixel();
      for (int c = 0; c < 3; ++c) {
        ASSERT_LE(std::abs(ours[c] - theirs[c]), file.tolerance)
            << "sample " << c << " at " << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Suite, BmpSuiteGood, ::testing::ValuesIn(kGoodFiles));

TEST(BmpSuite, EveryGoodFileIsCovered) {
  std::optional<std::filesystem::path> suite = TestImagesDir("bmpsuite");
  if (!suite) GTEST_SKIP() << "the BMP suite is not in the test images folder";
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(*suite / "g")) {
    if (entry.path().extension() == ".bmp") ++count;
  }
  EXPECT_EQ(count, std::size(kGoodFiles));
}

// Questionable and bad files: any outcome but a crash, a hang or a read
// outside the data (the sanitizer build checks that) is fine, and what
// loads must be an image the program can take.
class BmpSuiteDoubtful : public ::testing::TestWithParam<std::string> {};

TEST_P(BmpSuiteDoubtful, LoadsOrFailsCleanly) {
  std::optional<std::filesystem::path> suite = TestImagesDir("bmpsuite");
  if (!suite) GTEST_SKIP() << "the BMP suite is not in the test images folder";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(*suite / GetParam())) {
    ++files;
    std::optional<LoadedImage> image = LoadImageFile(entry.path().string(), nullptr);
    if (!image) continue;
    EXPECT_GE(image->width(), 1) << entry.path();
    EXPECT_GE(image->height(), 1) << entry.path();
    EXPECT_LE(image->width(), kMaxLoadedSide) << entry.path();
    EXPECT_LE(image->height(), kMaxLoadedSide) << entry.path();
  }
  EXPECT_GT(files, 0);
}

INSTANTIATE_TEST_SUITE_P(Suite, BmpSuiteDoubtful, ::testing::Values("q", "b", "x"));

}  // namespace
}  // namespace quillon::testing
