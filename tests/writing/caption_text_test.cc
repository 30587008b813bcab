// quillon-strip's FreeType captions: the renderer contract, and the UTF-8
// decoding and font opening of its own.
#include "cli/caption_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "tests/support/caption_contract.h"

namespace quillon::testing {
namespace {

// Gives the suite below a renderer even when the font cannot be opened: the failure is reported
// with the font's path, and the fallback returns no image for any text, so there is no empty
// optional to dereference.
CaptionRenderer DejaVuRenderer() {
  std::optional<CaptionRenderer> renderer = FreeTypeCaptionRenderer();
  EXPECT_TRUE(renderer) << kDejaVuSansPath;
  return renderer.value_or(CaptionRenderer(
      [](const std::string&, int64_t, const CaptionStyle&) { return std::optional<Image>(); }));
}

INSTANTIATE_TEST_SUITE_P(FreeType, CaptionContractTest,
                         ::testing::Values(NamedRenderer{"DejaVuSans", DejaVuRenderer()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FreeTypeCaptionTest, FontThatCannotBeOpenedGivesNoRenderer) {
  EXPECT_FALSE(FreeTypeCaptionRenderer("/no/such/font.ttf"));
  // A file that is no font.
  EXPECT_FALSE(FreeTypeCaptionRenderer("/etc/hostname"));
}

// With hinted advances every glyph lands on whole pixels, so the ellipsis
// that ends a cut text is the very ellipsis drawn alone.
TEST(FreeTypeCaptionTest, CutTextEndsInTheEllipsisPixels) {
  std::optional<CaptionRenderer> render = FreeTypeCaptionRenderer();
  ASSERT_TRUE(render);
  const CaptionStyle style{20, 0x000000};
  std::optional<Image> ellipsis = (*render)("\u2026", 1000, style);
  std::optional<Image> cut = (*render)("Lighthouse keepers and their boats", 120, style);
  ASSERT_TRUE(ellipsis && cut);
  // The ellipsis is expected flush with the right edge: were the cut text 118 wide and the
  // ellipsis 20, it would start at column 98. A positive offset also shows that something precedes
  // it.
  const int offset = cut->width() - ellipsis->width();
  ASSERT_GT(offset, 0);
  for (int y = 0; y < cut->height(); ++y) {
    for (int x = 0; x < ellipsis->width(); ++x) {
      // Byte 3 of a four-byte pixel is its alpha, so with offset 98 and x = 2 byte 403 of the cut
      // row is held against byte 11 of the ellipsis row.
      ASSERT_EQ(cut->Row(y)[4 * (offset + x) + 3], ellipsis->Row(y)[4 * x + 3])
          << "at " << offset + x << "," << y;
    }
  }
}

TEST(FreeTypeCaptionTest, OneRendererServesSeveralThreads) {
  std::optional<CaptionRenderer> render = FreeTypeCaptionRenderer();
  ASSERT_TRUE(render);
  std::optional<Image> alone = (*render)("Harbour", 1000, CaptionStyle{18, 0});
  ASSERT_TRUE(alone);
  std::vector<std::thread> threads;
  // A std::vector<bool> would pack neighbouring flags into shared bytes, and the threads writing
  // them would race.
  std::vector<int> same(4, 0);  // one whole element per thread
  for (size_t i = 0; i < same.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k) {
        // Even rounds use 18 and odd ones 24 (k = 3 gives 18 + 1 * 6), so threads keep switching
        // styles on the shared renderer. Only the even rounds can be compared with `alone`.
        std::optional<Image> again = (*render)("Harbour", 1000, CaptionStyle{18 + k % 2 * 6, 0});
        if (k % 2 == 0) {
          same[i] = again && again->byte_count() == alone->byte_count() &&
                    std::equal(again->data(), again->data() + again->byte_count(), alone->data());
        }
      }
    });
  }
  // Joining comes before reading `same`, and before the vector goes: destroying a joinable thread
  // terminates the process.
  for (std::thread& thread : threads) thread.join();
  for (int s : same) EXPECT_TRUE(s);
}

struct Utf8Case {
  const char* name;
  std::string bytes;
  std::u32string code_points;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of dumping the
// fields, whose bytes are often invalid UTF-8.
void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

class DecodeUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(DecodeUtf8Test, GivesTheCodePoints) {
  EXPECT_EQ(DecodeUtf8(GetParam().bytes), GetParam().code_points);
}

// Each byte that belongs to no valid sequence gives one U+FFFD, and decoding resumes at the next
// byte, so the z after a lone C3 survives. The last cases are well-formed in shape but forbidden
// in value: C0 AF would be a two-byte slash, ED A0 80 would be U+D800, and F4 90 80 80 would be
// U+110000, one past the last code point.
INSTANTIATE_TEST_SUITE_P(
    Sequences, DecodeUtf8Test,
    ::testing::Values(Utf8Case{"Ascii", "Brest", U"Brest"},
                      Utf8Case{"TwoThreeFourBytes", "\xc3\xa9\xe2\x80\xa6\xf0\x9f\x93\xb7",
                               U"\u00e9\u2026\U0001F4F7"},
                      Utf8Case{"StrayContinuation", "a\x80z", U"a\uFFFDz"},
                      Utf8Case{"TruncatedAtTheEnd", "a\xe2\x80", U"a\uFFFD\uFFFD"},
                      Utf8Case{"BrokenBySomethingElse", "\xc3z", U"\uFFFDz"},
                      Utf8Case{"Overlong", "\xc0\xaf", U"\uFFFD\uFFFD"},
                      Utf8Case{"Surrogate", "\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},
                      Utf8Case{"BeyondUnicode", "\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
                      Utf8Case{"InvalidLead", "\xff", U"\uFFFD"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::testing
