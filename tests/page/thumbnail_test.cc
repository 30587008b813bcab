// Thumbnails from decodes shrunk by the format's library: the slot records
// the file's whole size, and the thumbnail is the one that a whole decode
// resized would give, within 1% RMSE.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imagefiles/image_reading.h"
#include "imagefiles/shrunk_reading.h"
#include "page/page_state.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

namespace fs = std::filesystem;

// Root mean square difference of the blue, green and red samples, in 0..255.
double Rmse(const Image& a, const Image& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const uint8_t* p = a.Row(y) + static_cast<ptrdiff_t>(x) * a.bytes_per_pixel();
      const uint8_t* q = b.Row(y) + static_cast<ptrdiff_t>(x) * b.bytes_per_pixel();
      for (int c = 0; c < 3; ++c) sum += (p[c] - q[c]) * (p[c] - q[c]);
    }
  }
  return std::sqrt(sum / (3.0 * static_cast<double>(a.width()) * static_cast<double>(a.height())));
}

struct ThumbnailCase {
  std::string file;
  int64_t width;  // of the upright file
  int64_t height;
  // The shrunk decode's size for a 50-pixel tile on a 1x and a 2x screen.
  int64_t decoded_1x_width;
  int64_t decoded_2x_width;
};

void PrintTo(const ThumbnailCase& c, std::ostream* out) { *out << c.file; }

class ThumbnailTest : public ::testing::TestWithParam<ThumbnailCase> {};

constexpr int kTile = 50;

TEST_P(ThumbnailTest, RecordsTheWholeSizeAndMatchesAWholeDecodeResized) {
  const ThumbnailCase& c = GetParam();
  const std::string path = Fixture("library/" + c.file);
  for (const int ratio : {1, 2}) {
    SCOPED_TRACE("device pixel ratio " + std::to_string(ratio));
    const int tile_pixels = kTile * ratio;
    std::optional<ShrunkImage> shrunk = LoadShrunkImageFile(path, 2 * tile_pixels);
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(shrunk->image.width(), ratio == 1 ? c.decoded_1x_width : c.decoded_2x_width);

    const DecodedSlotFile decoded = DecodeSlotFile(path, tile_pixels, {});
    ASSERT_TRUE(decoded.thumbnail);
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.height);

    std::optional<LoadedImage> whole = LoadImageFile(path);
    ASSERT_TRUE(whole);
    MakeThumbnail(*whole, tile_pixels);
    ASSERT_EQ(decoded.thumbnail->width(), whole->width());
    ASSERT_EQ(decoded.thumbnail->height(), whole->height());
    EXPECT_LE(Rmse(*decoded.thumbnail, *whole), 2.55);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ThumbnailTest,
                         ::testing::Values(ThumbnailCase{"thumb-420.jpg", 410, 308, 103, 205},
                                           ThumbnailCase{"thumb-444.jpg", 410, 308, 103, 205},
                                           ThumbnailCase{"thumb-grey.jpg", 410, 308, 103, 205},
                                           ThumbnailCase{"thumb-cmyk.jpg", 410, 308, 103, 205},
                                           // Stored 308 x 410 and turned upright after the shrink.
                                           ThumbnailCase{"thumb-turned.jpg", 410, 308, 103, 205},
                                           ThumbnailCase{"thumb.jp2", 410, 308, 103, 205},
                                           // Scaled by libwebp to the longer side asked for.
                                           ThumbnailCase{"thumb.webp", 410, 308, 100, 200},
                                           // Its stored 128 x 96 thumbnail for a 1x screen;
                                           // decoded whole for a 2x one.
                                           ThumbnailCase{"thumb.heic", 410, 308, 128, 410},
                                           // Decoded whole.
                                           ThumbnailCase{"thumb.png", 300, 220, 300, 300},
                                           ThumbnailCase{"thumb.tif", 300, 220, 300, 300}));

// A tile between the powers of two: a quarter of the photo is too small
// to hold twice the thumbnail, so it is decoded at half its size, not at
// the 3/8 that would just hold it.
TEST(ShrunkReadingTest, HalfWhereAQuarterIsTooSmall) {
  const std::string path = Fixture("library/thumb-420.jpg");
  std::optional<ShrunkImage> shrunk = LoadShrunkImageFile(path, 140);
  ASSERT_TRUE(shrunk);
  EXPECT_EQ(shrunk->image.width(), 205);
  EXPECT_EQ(shrunk->image.height(), 154);
  const DecodedSlotFile decoded = DecodeSlotFile(path, 70, {});
  ASSERT_TRUE(decoded.thumbnail);
  std::optional<LoadedImage> whole = LoadImageFile(path);
  ASSERT_TRUE(whole);
  MakeThumbnail(*whole, 70);
  ASSERT_EQ(decoded.thumbnail->width(), whole->width());
  ASSERT_EQ(decoded.thumbnail->height(), whole->height());
  EXPECT_LE(Rmse(*decoded.thumbnail, *whole), 2.55);
}

TEST(ShrunkReadingTest, RefusesWhatLoadImageFileRefuses) {
  EXPECT_FALSE(LoadShrunkImageFile(Fixture("library/missing.jpg"), 100));
  const DecodedSlotFile decoded = DecodeSlotFile(Fixture("../CMakeLists.txt"), kTile, {});
  EXPECT_FALSE(decoded.thumbnail);
}

// Damaged copies of the files that shrink by their own library: cut short at
// several lengths, each is refused or loaded as a whole decode would be.
TEST(ShrunkReadingTest, TruncatedFilesLoadOrFailAsTheWholeDecodeDoes) {
  const fs::path dir = MakeTempDir();
  for (const std::string name : {"thumb.webp", "thumb.heic"}) {
    const std::vector<uint8_t> bytes = ReadBytes(Fixture("library/" + name));
    ASSERT_FALSE(bytes.empty()) << name;
    for (const size_t length : {size_t{12}, size_t{40}, bytes.size() / 4, bytes.size() / 2,
                                bytes.size() * 3 / 4, bytes.size() - 1}) {
      SCOPED_TRACE(name + " cut to " + std::to_string(length) + " bytes");
      const std::string path = (dir / name).string();
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(length));
      EXPECT_EQ(LoadShrunkImageFile(path, 100).has_value(), LoadImageFile(path).has_value());
    }
  }
}

}  // namespace
}  // namespace quillon::testing
