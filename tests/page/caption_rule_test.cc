#include "page/caption_rule.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

struct FontCase {
  int64_t tallest;
  int pixels;
};

void PrintTo(const FontCase& c, std::ostream* out) { *out << c.tallest; }

class CaptionFontPixelsTest : public ::testing::TestWithParam<FontCase> {};

TEST_P(CaptionFontPixelsTest, FollowsTheTallestImageAboveTheFloor) {
  EXPECT_EQ(CaptionFontPixels(GetParam().tallest), GetParam().pixels);
}

INSTANTIATE_TEST_SUITE_P(Heights, CaptionFontPixelsTest,
                         ::testing::Values(FontCase{0, 12},       // no image at all
                                           FontCase{-5, 12},      // nonsense stays sane
                                           FontCase{200, 12},     // small images: the floor
                                           FontCase{389, 12},     // 12.97 rounds down
                                           FontCase{390, 13},     // first step above it
                                           FontCase{1080, 36},    // a full-HD photograph
                                           FontCase{32767, 1092}  // the tallest readable file
                                           ));

TEST(CaptionFontPixelsTest, StaysAnIntForAnyHeight) {
  EXPECT_EQ(CaptionFontPixels(INT64_MAX), 65500 / 30);
}

struct InkCase {
  const char* name;
  Color background;
  Color ink;
};

void PrintTo(const InkCase& c, std::ostream* out) { *out << c.name; }

class CaptionInkTest : public ::testing::TestWithParam<InkCase> {};

TEST_P(CaptionInkTest, ContrastsWithTheBackground) {
  EXPECT_EQ(CaptionInk(GetParam().background), GetParam().ink);
}

// Colours are red in the low byte: 0xFF0000 is pure blue.
INSTANTIATE_TEST_SUITE_P(
    Backgrounds, CaptionInkTest,
    ::testing::Values(InkCase{"White", 0xFFFFFF, 0x000000}, InkCase{"Black", 0x000000, 0xFFFFFF},
                      InkCase{"Yellow", 0x00FFFF, 0x000000}, InkCase{"Blue", 0xFF0000, 0xFFFFFF},
                      InkCase{"Red", 0x0000FF, 0x000000}, InkCase{"Green", 0x00FF00, 0x000000},
                      InkCase{"SkyBlue", 0xFACE87, 0x000000},
                      // The two greys either side of where black and white
                      // text contrast equally.
                      InkCase{"GreyJustDarker", 0x757575, 0xFFFFFF},
                      InkCase{"GreyJustLighter", 0x767676, 0x000000},
                      // Bits above the colour are ignored.
                      InkCase{"HighBitsIgnored", 0xFF000000, 0xFFFFFF}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon
