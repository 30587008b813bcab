// The CaptionRenderer contract, checked the same way for every renderer: a
// test file includes this once and instantiates CaptionContractTest with its
// renderer. Checks go by region (where ink may and may not be), never
// against a picture of one font's glyphs.
#ifndef QUILLON_TESTS_SUPPORT_CAPTION_CONTRACT_H_
#define QUILLON_TESTS_SUPPORT_CAPTION_CONTRACT_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "page/caption.h"

namespace quillon::testing {

// Where a caption has ink (alpha above 0): the rows and columns it spans.
struct InkBox {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
  bool empty() const { return right < left; }
};

inline InkBox InkOf(const Image& image, int first_column = 0) {
  InkBox box{image.width(), image.height(), -1, -1};
  for (int y = 0; y < image.height(); ++y) {
    for (int x = first_column; x < image.width(); ++x) {
      if (image.Row(y)[4 * x + 3] == 0) continue;
      box.left = std::min(box.left, x);
      box.right = std::max(box.right, x);
      box.top = std::min(box.top, y);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

// Every pixel, inked or not, carries the ink's colour.
inline bool EveryPixelIs(const Image& image, Color ink) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const uint8_t* p = image.Row(y) + 4 * x;
      if (p[0] != BlueOf(ink) || p[1] != GreenOf(ink) || p[2] != RedOf(ink)) return false;
    }
  }
  return true;
}

struct NamedRenderer {
  const char* name;
  CaptionRenderer render;
};

inline void PrintTo(const NamedRenderer& r, std::ostream* out) { *out << r.name; }

class CaptionContractTest : public ::testing::TestWithParam<NamedRenderer> {
 protected:
  std::optional<Image> Render(const std::string& text, int64_t max_width, int font_pixels = 24,
                              Color ink = 0x000000) {
    return GetParam().render(text, max_width, CaptionStyle{font_pixels, ink});
  }
};

TEST_P(CaptionContractTest, ColourIsTheInkAndAlphaTheCoverage) {
  for (Color ink : {Color{0x000000}, Color{0xFFFFFF}, Color{0x3366CC}}) {
    std::optional<Image> caption = Render("Harbour at dawn", 1000, 24, ink);
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->depth(), 32);
    EXPECT_TRUE(EveryPixelIs(*caption, ink)) << std::hex << ink;
    const InkBox box = InkOf(*caption);
    ASSERT_FALSE(box.empty());
    // The text fills its image from side to side, with no wide blank end.
    EXPECT_LE(box.left, 3);
    EXPECT_GE(box.right, caption->width() - 4);
    // Some pixels are fully covered, some only partly: antialiased text.
    bool full = false, partial = false;
    for (int y = 0; y < caption->height(); ++y) {
      for (int x = 0; x < caption->width(); ++x) {
        const uint8_t alpha = caption->Row(y)[4 * x + 3];
        full |= alpha == 255;
        partial |= alpha > 0 && alpha < 255;
      }
    }
    EXPECT_TRUE(full);
    EXPECT_TRUE(partial);
  }
}

TEST_P(CaptionContractTest, HeightIsTheLineWhateverTheText) {
  std::optional<Image> low = Render("ace", 1000);
  std::optional<Image> high = Render("Éçg|", 1000);
  ASSERT_TRUE(low && high);
  EXPECT_EQ(low->height(), high->height());
  // A sans font's line is a little more than its em.
  EXPECT_GE(low->height(), 24);
  EXPECT_LE(low->height(), 36);
  std::optional<Image> large = Render("ace", 1000, 48);
  ASSERT_TRUE(large);
  EXPECT_GE(large->height(), 2 * low->height() - 2);
  EXPECT_GT(large->width(), low->width());
}

// A full stop sits on the baseline and an apostrophe at the cap height, so
// their ink lies in the lower and upper half of the line respectively.
TEST_P(CaptionContractTest, InkStandsWhereTheGlyphsAre) {
  std::optional<Image> stop = Render(".", 1000);
  std::optional<Image> apostrophe = Render("'", 1000);
  std::optional<Image> space = Render(" ", 1000);
  ASSERT_TRUE(stop && apostrophe && space);
  const int middle = stop->height() / 2;
  const InkBox low = InkOf(*stop);
  const InkBox high = InkOf(*apostrophe);
  ASSERT_FALSE(low.empty());
  ASSERT_FALSE(high.empty());
  EXPECT_GT(low.top, middle);
  EXPECT_LT(high.bottom, middle);
  EXPECT_TRUE(InkOf(*space).empty());
  EXPECT_GE(space->width(), 1);
}

TEST_P(CaptionContractTest, LongTextIsCutWithAnEllipsis) {
  const std::string text = "A harbour at dawn, seen from the old lighthouse above the town";
  std::optional<Image> whole = Render(text, 100000);
  std::optional<Image> ellipsis = Render("\u2026", 100000);
  ASSERT_TRUE(whole && ellipsis);
  ASSERT_GT(whole->width(), 200);
  for (int64_t max_width : {200, 150, 61}) {
    SCOPED_TRACE(max_width);
    std::optional<Image> cut = Render(text, max_width);
    ASSERT_TRUE(cut);
    EXPECT_LE(cut->width(), max_width);
    // Cut no shorter than one more glyph would have needed.
    EXPECT_GT(cut->width(), max_width - ellipsis->width() - 24);
    EXPECT_EQ(cut->height(), whole->height());
    // The tail is the ellipsis: three dots on the baseline, nothing above.
    const InkBox dots = InkOf(*ellipsis);
    const InkBox tail = InkOf(*cut, cut->width() - ellipsis->width() + 2);
    ASSERT_FALSE(tail.empty());
    EXPECT_GE(tail.top, dots.top - 1);
    EXPECT_LE(tail.bottom, dots.bottom + 1);
  }
}

TEST_P(CaptionContractTest, NothingWithoutTextOrRoom) {
  EXPECT_FALSE(Render("", 1000));
  EXPECT_FALSE(Render("Harbour", 0));
  EXPECT_FALSE(Render("Harbour", -5));
  // Too narrow even for the ellipsis: nothing, or nothing wider than asked.
  std::optional<Image> sliver = Render("Harbour", 3);
  if (sliver) {
    EXPECT_LE(sliver->width(), 3);
  }
}

TEST_P(CaptionContractTest, TakesUtf8) {
  std::optional<Image> accented = Render("Été à Brest", 1000);
  std::optional<Image> plain = Render("Ete a Brest", 1000);
  ASSERT_TRUE(accented && plain);
  // Accents are drawn above the letters; the plain capitals stand lower.
  EXPECT_LT(InkOf(*accented).top, InkOf(*plain).top);
  EXPECT_LE(std::abs(accented->width() - plain->width()), 3);
  // Bytes that are not UTF-8 still give a caption.
  EXPECT_TRUE(Render("bad \xff\xfe bytes", 1000));
}

}  // namespace quillon::testing

#endif  // QUILLON_TESTS_SUPPORT_CAPTION_CONTRACT_H_
