/*
 * Checks that icons from two sources, the stored set and the asset folder, decode as square 32-bit
 * PNG pictures with known colours at chosen points. Each row of the AllIcons table passes through
 * LoadIcon, which picks the source by the row's index, and one parameterised test then compares
 * format, size, depth and sample pixels. A separate test covers the range of stored indexes,
 * including values outside it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/stored_icons.h"
#include "image/image.h"
#include "imagefiles/image_reading.h"

namespace quillon {
namespace {

// A pixel as 0xRRGGBBAA, whatever the image's channel order in memory.
uint32_t PixelRgba(const Image& image, int x, int y) {
  // The bytes lie as blue, green, red, alpha: 3a c2 35 ff becomes 0x35c23aff. Four bytes per pixel
  // are needed, as the last is read as alpha. Each colour is widened to unsigned before its shift,
  // because a byte such as 0xec moved up 24 bits does not fit a signed int.
  const uint8_t* p = image.Row(y) + static_cast<size_t>(x) * image.bytes_per_pixel();
  return (uint32_t{p[2]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[0]} << 8) | p[3];
}

// One expected colour, in the form PixelRgba gives; `what` only words the failure message. The
// point must lie inside the icon, as nothing checks it before the pixel is read.
struct PixelCheck {
  int x;
  int y;
  uint32_t rgba;
  const char* what;
};

// Either `index` or `file` selects the icon: with an index of 0 or more `file` is not read and may
// be null, while -1 needs a file name. `side` is both the width and the height.
struct IconCase {
  const char* name;
  int index;  // stored icon number, or -1 for a file of the asset folder
  const char* file;
  int side;
  std::vector<PixelCheck> pixels;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const IconCase& c, std::ostream* os) { *os << c.name; }

std::optional<Image> LoadIcon(const IconCase& c, std::string_view* format) {
  if (c.index >= 0) return DecodeImageData(StoredIconPng(c.index), format);
  // Making the folder a std::string first lets + join the parts.
  return LoadImageFile(std::string(QUILLON_ASSET_SOURCE_DIR) + "/" + c.file, format);
}

class IconTest : public ::testing::TestWithParam<IconCase> {};

TEST_P(IconTest, DecodesAsRgbaPngWithItsPicture) {
  const IconCase& c = GetParam();
  std::string_view format;
  const std::optional<Image> icon = LoadIcon(c, &format);
  // Stops here on a failed load, since the lines below dereference the icon. The other checks
  // carry on after a mismatch, so one run reports every wrong pixel.
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(format, "png");
  EXPECT_EQ(icon->width(), c.side);
  EXPECT_EQ(icon->height(), c.side);
  EXPECT_EQ(icon->depth(), 32);
  for (const PixelCheck& check : c.pixels) {
    EXPECT_EQ(PixelRgba(*icon, check.x, check.y), check.rgba)
        << check.what << " at " << check.x << "," << check.y;
  }
}

// The function at the end turns `name` into the test's name, so names must be unique and hold only
// letters, digits and underscores: disk-black.png is listed as DiskBlack. A point with colour
// 0x00000000 demands full transparency and zero colour bytes as well.
INSTANTIATE_TEST_SUITE_P(
    AllIcons, IconTest,
    ::testing::Values(IconCase{"NewPage",
                               0,
                               nullptr,
                               16,
                               {{12, 12, 0x35c23aff, "green plus"},
                                {3, 4, 0xffd02aff, "sun in the picture"},
                                {0, 1, 0x5c3b1eff, "frame edge"},
                                {15, 0, 0x00000000, "clear corner"}}},
                      IconCase{"ColorBackground",
                               1,
                               nullptr,
                               16,
                               {{2, 14, 0xec4d7aff, "pink-red bar"},
                                {13, 10, 0x2f6ee8ff, "blue paint"},
                                {5, 8, 0xa7b1bdff, "bucket"},
                                {0, 0, 0x00000000, "clear corner"}}},
                      IconCase{"Quit",
                               2,
                               nullptr,
                               16,
                               {{3, 8, 0xffffffff, "white arrow"},
                                {14, 8, 0xf2c14eff, "door knob"},
                                {0, 0, 0x00000000, "clear corner"}}},
                      IconCase{"About",
                               3,
                               nullptr,
                               16,
                               {{6, 12, 0x9a5a26ff, "brown door"},
                                {7, 4, 0xd8452eff, "roof"},
                                {10, 11, 0x8fd0f7ff, "window"},
                                {0, 0, 0x00000000, "clear corner"}}},
                      IconCase{"CopyToSide",
                               -1,
                               "CopyToSide.png",
                               32,
                               {{10, 24, 0x35c23aff, "arrow"}, {0, 0, 0x00000000, "clear corner"}}},
                      IconCase{"DiskBlack",
                               -1,
                               "disk-black.png",
                               16,
                               {{5, 3, 0xc9ced4ff, "shutter"}, {7, 12, 0xb8b8b8ff, "label line"}}},
                      IconCase{"Pin",
                               -1,
                               "pin.png",
                               16,
                               {{10, 6, 0xe0322cff, "red head"},
                                {3, 12, 0x8a929cff, "needle"},
                                {0, 0, 0x00000000, "clear corner"}}}),
    [](const ::testing::TestParamInfo<IconCase>& info) { return std::string(info.param.name); });

TEST(StoredIconPngTest, OnlyFourIconsAreStored) {
  // Tries one below the range, the first index past its end, and 7, which must also stay outside:
  // should the count ever exceed 7, this value has to change.
  for (int index : {-1, kStoredIconCount, 7}) {
    EXPECT_TRUE(StoredIconPng(index).empty()) << index;
  }
  // Follows the count by itself but only asks for some bytes; the picture of a newly stored icon
  // is checked only once it has a row in AllIcons.
  for (int index = 0; index < kStoredIconCount; ++index) {
    EXPECT_FALSE(StoredIconPng(index).empty()) << index;
  }
}

}  // namespace
}  // namespace quillon
