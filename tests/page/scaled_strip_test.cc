// The strip drawn small from shrunk decodes matches the full strip resized
// by the same resize, within 1% RMSE, without the full strip being made.
#include "page/scaled_strip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "image/resize.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/image_writing.h"
#include "page/strip_engine.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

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

// A smooth picture, as photos mostly are; with alpha falling to the right
// when it has 32 bits.
Image Gradient(int width, int height, int depth, int seed) {
  std::optional<Image> image = Image::Create(width, height, depth);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image->Row(y);
    for (int x = 0; x < width; ++x) {
      uint8_t* p = row + static_cast<ptrdiff_t>(x) * image->bytes_per_pixel();
      p[0] = static_cast<uint8_t>(x * 200 / width + seed / 2);
      p[1] = static_cast<uint8_t>(y * 255 / height);
      p[2] = static_cast<uint8_t>(128 + 100 * std::sin((x + y + seed) / 40.0));
      if (depth == 32) p[3] = static_cast<uint8_t>(255 - x * 255 / width);
    }
  }
  return std::move(*image);
}

// Captions as a font would give them: ink with a soft coverage, half the
// font size per letter, the line a third taller than the font.
std::optional<Image> FakeCaption(const std::string& text, int64_t max_width,
                                 const CaptionStyle& style) {
  if (text.empty()) return std::nullopt;
  const int64_t width = std::min<int64_t>(max_width, text.size() * style.font_pixels / 2);
  std::optional<Image> image = Image::Create(width, style.font_pixels * 4 / 3, 32);
  for (int y = 0; y < image->height(); ++y) {
    for (int x = 0; x < image->width(); ++x) {
      uint8_t* p = image->Row(y) + static_cast<ptrdiff_t>(x) * 4;
      p[0] = BlueOf(style.ink);
      p[1] = GreenOf(style.ink);
      p[2] = RedOf(style.ink);
      p[3] = static_cast<uint8_t>(127 + 120 * std::sin(x / 3.0) * std::cos(y / 4.0));
    }
  }
  return image;
}

struct ScaledCase {
  const char* name;
  StripOrientation orientation;
  bool legends;
  bool blend;
  double scale;
  // The page's record of slot 1 is off: the file changed after it loaded.
  bool stale_record = false;
  int margin = 10;
};

class ScaledStripTest : public ::testing::TestWithParam<ScaledCase> {
 protected:
  // Three slots with a gap: landscape, portrait with alpha, landscape.
  void SetUp() override {
    pictures_.emplace("a", Gradient(400, 300, 24, 0));
    pictures_.emplace("b", Gradient(240, 360, 32, 50));
    pictures_.emplace("c", Gradient(320, 200, 24, 90));
    page_ = InitPage();
    const auto put = [this](int64_t n, const std::string& path, const char* legend) {
      SlotRecord& slot = page_.Slot(n);
      slot.path = path;
      slot.legend = legend;
      slot.width = pictures_.at(path).width();
      slot.height = pictures_.at(path).height();
    };
    put(1, "a", "Morning at the harbour");
    put(2, "b", "");
    put(4, "c", "Evening");
  }

  ImageLoader Loader() {
    return [this](const std::string& path) -> std::optional<LoadedImage> {
      auto found = pictures_.find(path);
      if (found == pictures_.end()) return std::nullopt;
      return found->second.Clone();
    };
  }

  std::map<std::string, Image> pictures_;
  PageState page_;
};

TEST_P(ScaledStripTest, MatchesTheFullStripResized) {
  const ScaledCase& c = GetParam();
  page_.orientation = c.orientation;
  page_.blend_transparency = c.blend;
  page_.background_color = 0x3070C0;
  page_.margin = c.margin;
  const CaptionRenderer caption = c.legends ? CaptionRenderer(FakeCaption) : CaptionRenderer();
  if (c.stale_record) page_.Slot(1).width = 150;

  StripOutcome full = ComposeStripCanvas(
      StripPlanOf(page_), StripRequest{SourcesFromLoader(Loader()), caption, {}, false});
  ASSERT_EQ(full.kind, StripOutcome::Kind::kDone);
  std::optional<ScaledStrip> scaled = DrawScaledStrip(
      SlotsOfPage(page_), ScaledStripRequest{c.scale, ShrunkFromLoader(Loader()), caption, {}});
  ASSERT_TRUE(scaled);

  EXPECT_EQ(scaled->layout, full.layout);
  EXPECT_TRUE(scaled->failed.empty());
  const int64_t width = ScaledLength(full.canvas->width(), c.scale);
  const int64_t height = ScaledLength(full.canvas->height(), c.scale);
  ASSERT_EQ(scaled->image.width(), width);
  ASSERT_EQ(scaled->image.height(), height);
  std::optional<Image> reference = ResizedCopy(*full.canvas, width, height);
  ASSERT_TRUE(reference);
  EXPECT_LE(Rmse(scaled->image, *reference), 2.55);
}

INSTANTIATE_TEST_SUITE_P(
    Strips, ScaledStripTest,
    ::testing::Values(
        ScaledCase{"Horizontal", StripOrientation::kHorizontal, false, false, 0.5},
        ScaledCase{"Vertical", StripOrientation::kVertical, false, false, 0.5},
        ScaledCase{"HorizontalLegends", StripOrientation::kHorizontal, true, false, 0.5},
        ScaledCase{"VerticalLegends", StripOrientation::kVertical, true, false, 0.5},
        ScaledCase{"Blended", StripOrientation::kHorizontal, false, true, 0.5},
        // Edges between pixels: each picture is placed to the quarter pixel.
        ScaledCase{"Fitted", StripOrientation::kHorizontal, false, false, 0.37},
        ScaledCase{"FittedLegends", StripOrientation::kVertical, true, false, 0.37},
        ScaledCase{"StaleRecord", StripOrientation::kHorizontal, true, false, 0.37, true},
        // Borders reaching over the neighbours' insides, drawn on any
        // thread: each pixel has one piece that draws it.
        ScaledCase{"Touching", StripOrientation::kHorizontal, true, false, 0.37, false, 0},
        ScaledCase{"OnePixelApart", StripOrientation::kVertical, true, true, 0.11, false, 1}),
    [](const ::testing::TestParamInfo<ScaledCase>& info) { return info.param.name; });

// Real files through the real shrinking loader: two smooth JPEGs are decoded
// at half their size for a quarter-size strip, and the result still matches.
TEST(ScaledStripFilesTest, DecodesShrunkAndMatches) {
  const std::filesystem::path folder = MakeTempDir();
  PageState page = InitPage();
  page.margin = 8;  // every edge on a multiple of 4
  std::vector<std::string> files;
  for (int64_t n = 1; n <= 2; ++n) {
    files.push_back((folder / ("photo" + std::to_string(n) + ".jpg")).string());
    ASSERT_NE(SaveImageFile(Gradient(800, 600, 32, static_cast<int>(n) * 70), files.back(),
                            ImageFormat::Jpeg),
              0);
    page.Slot(n).path = files.back();
    page.Slot(n).width = 800;
    page.Slot(n).height = 600;
  }
  std::mutex mutex;
  std::vector<int> decoded_widths;
  const ShrunkLoader load = [&](const std::string& path, int64_t min_longer_side,
                                std::string* reason) {
    std::optional<ShrunkImage> shrunk = LoadShrunkImageFile(path, min_longer_side, reason);
    std::lock_guard<std::mutex> lock(mutex);
    if (shrunk) decoded_widths.push_back(shrunk->image.width());
    return shrunk;
  };
  std::optional<ScaledStrip> scaled =
      DrawScaledStrip(SlotsOfPage(page), ScaledStripRequest{0.25, load, {}, {}});
  ASSERT_TRUE(scaled);
  EXPECT_EQ(decoded_widths, std::vector<int>({400, 400}));

  StripOutcome full = ComposeStripCanvas(StripPlanOf(page), StripRequest{});
  ASSERT_EQ(full.kind, StripOutcome::Kind::kDone);
  EXPECT_EQ(scaled->layout, full.layout);
  EXPECT_EQ(scaled->image.width(), 1624 / 4);
  EXPECT_EQ(scaled->image.height(), 608 / 4);
  std::optional<Image> reference =
      ResizedCopy(*full.canvas, scaled->image.width(), scaled->image.height());
  ASSERT_TRUE(reference);
  EXPECT_LE(Rmse(scaled->image, *reference), 2.55);
  std::filesystem::remove_all(folder);
}

// A file that fails takes no space and is named; a stop gives nothing.
TEST(ScaledStripFilesTest, LeavesOutFailedFilesAndStops) {
  PageState page = InitPage();
  page.Slot(1).path = Fixture("library/missing.jpg");
  page.Slot(1).width = 400;
  page.Slot(1).height = 300;
  page.Slot(2).path = Fixture("library/thumb.png");
  page.Slot(2).width = 300;
  page.Slot(2).height = 220;
  std::optional<ScaledStrip> scaled =
      DrawScaledStrip(SlotsOfPage(page), ScaledStripRequest{0.5, {}, {}, {}});
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->failed, std::vector<std::string>{page.Slot(1).path});
  EXPECT_EQ(scaled->layout.width, 10 + 300 + 10);
  EXPECT_EQ(scaled->image.width(), 160);
  EXPECT_EQ(scaled->image.height(), 115);

  const ProgressCallback stop = [](double) { return false; };
  EXPECT_FALSE(DrawScaledStrip(SlotsOfPage(page), ScaledStripRequest{0.5, {}, {}, stop}));
  EXPECT_FALSE(DrawScaledStrip(SlotsOfPage(page), ScaledStripRequest{1.5, {}, {}, {}}));
}

}  // namespace
}  // namespace quillon::testing
