// The strip engine through both sinks: where every image and caption goes,
// what becomes of files that fail or throw, and how soon a stop is heard.
#include "page/strip_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "imagefiles/image_reading.h"
#include "imagefiles/image_writing.h"
#include "tests/support/compose.h"
#include "tests/support/test_paths.h"
#include "tests/writing/test_images.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using testing::Bgra;
using testing::FirstDifference;
using testing::PatternImage;
using testing::PixelAt;
using testing::SolidImage;

// Channels are stored blue, green, red, alpha, so red has its 255 in the third place. The alpha is
// 255 throughout because these colours are compared with finished strips, which are opaque.
constexpr Bgra kRed = {0, 0, 255, 255};
constexpr Bgra kGreen = {0, 200, 0, 255};
constexpr Bgra kBlue = {220, 10, 10, 255};
constexpr Bgra kWhite = {255, 255, 255, 255};
constexpr Bgra kBlack = {0, 0, 0, 255};

// "a" 30 x 20 red, "b" 50 x 10 green, "c" 20 x 40 blue; anything else fails.
std::optional<LoadedImage> LoadSolid(const std::string& path) {
  // The three sizes differ in both directions, and neither the widest nor the tallest image is the
  // first. A layout that took its cross size from the first image would therefore give a wrong
  // canvas.
  if (path == "a") return SolidImage(30, 20, kRed);
  if (path == "b") return SolidImage(50, 10, kGreen);
  if (path == "c") return SolidImage(20, 40, kBlue);
  return std::nullopt;
}

// Slots are numbered from 1 in path order, so a path given twice gets two slots. The background is
// left at the plan's default, which the layout cases expect to be white; tests that need another
// colour or a legend set it on the returned plan.
StripPlan PlanOf(const std::vector<std::string>& paths, int64_t margin,
                 StripOrientation orientation) {
  StripPlan plan;
  plan.margin = margin;
  plan.orientation = orientation;
  for (size_t i = 0; i < paths.size(); ++i) {
    plan.pictures.push_back({static_cast<int64_t>(i) + 1, paths[i], ""});
  }
  return plan;
}

struct Block {
  int x;
  int y;
  int width;
  int height;
  Bgra pixel;
};

// Builds the expected strip by hand, independently of the engine's layout. Blocks are painted in
// list order, so a later one would cover an earlier one. They are not clipped: each rectangle must
// lie wholly inside width by height, or the copy would run past the row.
Image CanvasWith(int width, int height, const std::vector<Block>& blocks, Bgra background) {
  Image canvas = SolidImage(width, height, background);
  for (const Block& b : blocks) {
    for (int y = b.y; y < b.y + b.height; ++y) {
      for (int x = b.x; x < b.x + b.width; ++x) {
        // A pixel takes four bytes, hence the step of 4 * x into the row.
        std::copy(b.pixel.begin(), b.pixel.end(), canvas.Row(y) + 4 * x);
      }
    }
  }
  return canvas;
}

// One row of the layout table. The name becomes the test's suffix, so it must be unique and made
// of letters and digits. The width and height are those of the whole strip, margins included.
struct LayoutCase {
  std::string name;
  int64_t margin;
  StripOrientation orientation;
  std::vector<std::string> paths;
  int width;
  int height;
  std::vector<Block> images;  // every drawn image's rectangle and colour
  std::vector<std::string> failed;
};

constexpr auto kH = StripOrientation::kHorizontal;
constexpr auto kV = StripOrientation::kVertical;
// These lists are copied into the table below while the program starts, so they must stay above
// it: within one source file, such objects are built in order of definition.
const std::vector<std::string> kOne = {"a"};
const std::vector<std::string> kThree = {"a", "b", "c"};
// LoadSolid does not know "x", so the middle picture fails to open and "c" has to move up into its
// place.
const std::vector<std::string> kFailing = {"a", "x", "c"};

// Along the strip there is a margin before the first image and after each one; across it there is
// a margin on the top or left side only. H10Three is 10 + (30 + 10) + (50 + 10) + (20 + 10) = 140
// wide and 10 + 40 = 50 high. V10Three swaps the roles: 10 + 50 = 60 wide and 10 + (20 + 10) + (10
// + 10) + (40 + 10) = 110 high. A failed picture takes neither room nor margin, so H10Failing is
// 10 + 40 + 30 = 80 wide.
const LayoutCase kLayoutCases[] = {
    {"H0One", 0, kH, kOne, 30, 20, {{0, 0, 30, 20, kRed}}, {}},
    {"H10One", 10, kH, kOne, 50, 30, {{10, 10, 30, 20, kRed}}, {}},
    {"H100One", 100, kH, kOne, 230, 120, {{100, 100, 30, 20, kRed}}, {}},
    {"H0Three",
     0,
     kH,
     kThree,
     100,
     40,
     {{0, 0, 30, 20, kRed}, {30, 0, 50, 10, kGreen}, {80, 0, 20, 40, kBlue}},
     {}},
    {"H10Three",
     10,
     kH,
     kThree,
     140,
     50,
     {{10, 10, 30, 20, kRed}, {50, 10, 50, 10, kGreen}, {110, 10, 20, 40, kBlue}},
     {}},
    {"H100Three",
     100,
     kH,
     kThree,
     500,
     140,
     {{100, 100, 30, 20, kRed}, {230, 100, 50, 10, kGreen}, {380, 100, 20, 40, kBlue}},
     {}},
    {"H0Failing", 0, kH, kFailing, 50, 40, {{0, 0, 30, 20, kRed}, {30, 0, 20, 40, kBlue}}, {"x"}},
    {"H10Failing",
     10,
     kH,
     kFailing,
     80,
     50,
     {{10, 10, 30, 20, kRed}, {50, 10, 20, 40, kBlue}},
     {"x"}},
    {"H100Failing",
     100,
     kH,
     kFailing,
     350,
     140,
     {{100, 100, 30, 20, kRed}, {230, 100, 20, 40, kBlue}},
     {"x"}},
    {"V0One", 0, kV, kOne, 30, 20, {{0, 0, 30, 20, kRed}}, {}},
    {"V10One", 10, kV, kOne, 40, 40, {{10, 10, 30, 20, kRed}}, {}},
    {"V100One", 100, kV, kOne, 130, 220, {{100, 100, 30, 20, kRed}}, {}},
    {"V0Three",
     0,
     kV,
     kThree,
     50,
     70,
     {{0, 0, 30, 20, kRed}, {0, 20, 50, 10, kGreen}, {0, 30, 20, 40, kBlue}},
     {}},
    {"V10Three",
     10,
     kV,
     kThree,
     60,
     110,
     {{10, 10, 30, 20, kRed}, {10, 40, 50, 10, kGreen}, {10, 60, 20, 40, kBlue}},
     {}},
    {"V100Three",
     100,
     kV,
     kThree,
     150,
     470,
     {{100, 100, 30, 20, kRed}, {100, 220, 50, 10, kGreen}, {100, 330, 20, 40, kBlue}},
     {}},
    {"V0Failing", 0, kV, kFailing, 30, 60, {{0, 0, 30, 20, kRed}, {0, 20, 20, 40, kBlue}}, {"x"}},
    {"V10Failing",
     10,
     kV,
     kFailing,
     40,
     90,
     {{10, 10, 30, 20, kRed}, {10, 40, 20, 40, kBlue}},
     {"x"}},
    {"V100Failing",
     100,
     kV,
     kFailing,
     130,
     360,
     {{100, 100, 30, 20, kRed}, {100, 220, 20, 40, kBlue}},
     {"x"}},
};

class LayoutTableTest : public ::testing::TestWithParam<LayoutCase> {};

// The whole canvas is compared, not just the image corners, so a stray pixel in a margin fails the
// case too. FirstDifference gives an empty string when the two images agree.
TEST_P(LayoutTableTest, PlacesEveryImageExactly) {
  const LayoutCase& c = GetParam();
  StripRequest request;
  request.open = SourcesFromLoader(LoadSolid);

  StripOutcome outcome = ComposeStripCanvas(PlanOf(c.paths, c.margin, c.orientation), request);

  ASSERT_EQ(outcome.kind, StripOutcome::Kind::kDone);
  // The checks below dereference the canvas, so the test has to end here if there is none.
  ASSERT_TRUE(outcome.canvas);
  EXPECT_EQ(outcome.canvas->width(), c.width);
  EXPECT_EQ(outcome.canvas->height(), c.height);
  EXPECT_EQ(FirstDifference(*outcome.canvas, CanvasWith(c.width, c.height, c.images, kWhite)), "");
  EXPECT_EQ(outcome.failed, c.failed);
}

INSTANTIATE_TEST_SUITE_P(MarginsOrientationsPages, LayoutTableTest,
                         ::testing::ValuesIn(kLayoutCases),
                         [](const auto& info) { return info.param.name; });

// A solid block in the ink, 8 pixels a character and font_pixels high, cut
// at max_width as the renderer's contract asks; `ignore_width` makes a
// renderer that breaks it.
CaptionRenderer BlockCaptions(bool ignore_width = false) {
  // The flag is captured by value because the returned renderer outlives this call.
  return [ignore_width](const std::string& text, int64_t max_width,
                        const CaptionStyle& style) -> std::optional<Image> {
    // The width follows from the text length alone, so expected rectangles can be worked out by
    // hand: "ab" is 16 pixels wide and "xyz" is 24.
    int64_t width = 8 * static_cast<int64_t>(text.size());
    if (!ignore_width) width = std::min(width, max_width);
    // A Color has to be taken apart channel by channel and put into the image's blue, green, red
    // order. The ink is chosen by the engine, which is how the cases can check that it suits the
    // background.
    const Bgra ink = {BlueOf(style.ink), GreenOf(style.ink), RedOf(style.ink), 255};
    return SolidImage(static_cast<int>(width), style.font_pixels, ink);
  };
}

// One row of the caption table. The legends must hold two entries, since the test reads both; an
// empty one means that picture has no caption. With ignore_width set, the engine itself has to cut
// the caption to fit.
struct CaptionCase {
  std::string name;
  StripOrientation orientation;
  Color background;
  std::vector<std::string> legends;  // of "a" and "b"
  bool ignore_width;
  int width;
  int height;
  std::vector<Block> blocks;  // images and captions
};

constexpr Bgra kDarkRed = {0, 0, 80, 255};  // 0x000050

// Captions are centred under their image: "ab" under "a" starts at 10 + (30 - 16) / 2 = 17, and
// "xyz" under "b" at 50 + (50 - 24) / 2 = 63. In a horizontal strip they share one row at 10 + 20
// + 10 = 40, even under the shorter "b", and one legend is enough to add the full band. In a
// vertical strip each legend adds 12 + 10 below its own image: the strip is 82 high with one and
// 104 with two. The long legend would be 13 * 8 = 104 wide and is cut to the image's 30.
const CaptionCase kCaptionCases[] = {
    // Tallest image 20: captions 12 px high, one band 12 + 10 below it.
    {"HorizontalBandBelowTheTallest",
     kH,
     0xFFFFFF,
     {"ab", "xyz"},
     false,
     110,
     52,
     {{10, 10, 30, 20, kRed},
      {50, 10, 50, 10, kGreen},
      {17, 40, 16, 12, kBlack},
      {63, 40, 24, 12, kBlack}}},
    {"HorizontalOnlyOneLegend",
     kH,
     0xFFFFFF,
     {"", "xyz"},
     false,
     110,
     52,
     {{10, 10, 30, 20, kRed}, {50, 10, 50, 10, kGreen}, {63, 40, 24, 12, kBlack}}},
    {"VerticalUnderEachImage",
     kV,
     0xFFFFFF,
     {"ab", "xyz"},
     false,
     60,
     104,
     {{10, 10, 30, 20, kRed},
      {17, 40, 16, 12, kBlack},
      {10, 62, 50, 10, kGreen},
      {23, 82, 24, 12, kBlack}}},
    {"LongTextCutAtTheImageWidth",
     kH,
     0xFFFFFF,
     {"a long legend", ""},
     true,
     110,
     52,
     {{10, 10, 30, 20, kRed}, {50, 10, 50, 10, kGreen}, {10, 40, 30, 12, kBlack}}},
    {"LightInkOnADarkBackground",
     kV,
     0x000050,
     {"ab", ""},
     false,
     60,
     82,
     {{10, 10, 30, 20, kRed}, {17, 40, 16, 12, kWhite}, {10, 62, 50, 10, kGreen}}},
};

// The parameterised cases are registered as Legends/CaptionTest, so the plain TEST cases below can
// use the same suite name without a clash.
class CaptionTest : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(CaptionTest, SitsInItsRectangle) {
  const CaptionCase& c = GetParam();
  StripPlan plan = PlanOf({"a", "b"}, 10, c.orientation);
  plan.background = c.background;
  // Legends are set by slot, so legends[0] goes with "a" and legends[1] with "b".
  plan.pictures[0].legend = c.legends[0];
  plan.pictures[1].legend = c.legends[1];
  StripRequest request;
  request.open = SourcesFromLoader(LoadSolid);
  request.caption = BlockCaptions(c.ignore_width);

  StripOutcome outcome = ComposeStripCanvas(plan, request);

  ASSERT_EQ(outcome.kind, StripOutcome::Kind::kDone);
  // This knows two backgrounds, white and 0x000050, whose low byte is the red channel. A case with
  // a third colour needs its own pixel here as well.
  const Bgra background = c.background == 0xFFFFFF ? kWhite : kDarkRed;
  EXPECT_EQ(FirstDifference(*outcome.canvas, CanvasWith(c.width, c.height, c.blocks, background)),
            "");
}

INSTANTIATE_TEST_SUITE_P(Legends, CaptionTest, ::testing::ValuesIn(kCaptionCases),
                         [](const auto& info) { return info.param.name; });

// The caption is black at alpha 128 and 4 pixels wide, so it starts at x = 10 + (30 - 4) / 2 = 23
// and y = 10 + 20 + 10 = 40. Over white each channel becomes 255 * (255 - 128) / 255 = 127, while
// the strip's own alpha stays 255. An engine that copied the caption's pixels would leave 0 with
// alpha 128.
TEST(CaptionTest, CaptionsAreBlendedByTheirCoverage) {
  StripPlan plan = PlanOf({"a"}, 10, kH);
  plan.pictures[0].legend = "ab";
  StripRequest request;
  request.open = SourcesFromLoader(LoadSolid);
  request.caption = [](const std::string&, int64_t, const CaptionStyle&) {
    return std::optional<Image>(SolidImage(4, 12, {0, 0, 0, 128}));
  };

  StripOutcome outcome = ComposeStripCanvas(plan, request);

  ASSERT_EQ(outcome.kind, StripOutcome::Kind::kDone);
  EXPECT_EQ(PixelAt(*outcome.canvas, 23, 40), (Bgra{127, 127, 127, 255}));
}

// Without legends, or without a renderer, the strip is the one made before
// legends printed: byte for byte, in every format.
TEST(CaptionTest, NoLegendOrNoRendererGivesTheSameFile) {
  const fs::path dir = testing::MakeTempDir();
  // The output names below carry no extension, so the format argument alone decides the encoding.
  // The three files are overwritten in each round, and the name from this list is used just to
  // label a failure.
  for (const auto& [name, format] :
       {std::pair{"s.jpg", ImageFormat::Jpeg}, std::pair{"s.png", ImageFormat::Png},
        std::pair{"s.bmp", ImageFormat::Bmp}}) {
    StripPlan plan = PlanOf({"a", "b", "c"}, 10, kH);
    StripRequest plain;
    plain.open = SourcesFromLoader(LoadSolid);
    ASSERT_EQ(WriteStripFile(plan, (dir / "plain").string(), format, plain).kind,
              StripOutcome::Kind::kDone);
    // Copied from the plain request so that the two differ in the renderer and nothing else.
    StripRequest with_renderer = plain;
    with_renderer.caption = BlockCaptions();
    ASSERT_EQ(WriteStripFile(plan, (dir / "renderer").string(), format, with_renderer).kind,
              StripOutcome::Kind::kDone);
    // The legend is added after the first two files are written, because both of those need a plan
    // without one. The plain request has no renderer, so this legend must leave no trace, not even
    // an empty band.
    plan.pictures[1].legend = "legend";
    ASSERT_EQ(WriteStripFile(plan, (dir / "no_renderer").string(), format, plain).kind,
              StripOutcome::Kind::kDone);

    EXPECT_EQ(testing::ReadBytes(dir / "renderer"), testing::ReadBytes(dir / "plain")) << name;
    EXPECT_EQ(testing::ReadBytes(dir / "no_renderer"), testing::ReadBytes(dir / "plain")) << name;
  }
}

// Real files of every kind the engine reads by rows or whole, heights
// around the bands and widths off the JPEG blocks.
std::vector<std::string> MakeFiles(const fs::path& dir, const std::vector<std::string>& exts) {
  const std::vector<std::pair<int, int>> sizes = {{37, 61}, {50, 16}, {23, 100}, {64, 33}};
  std::vector<std::string> files;
  for (size_t i = 0; i < exts.size(); ++i) {
    // Sizes repeat after four files: with six extensions, the fifth and sixth files are 37 x 61
    // and 50 x 16 again.
    const auto [w, h] = sizes[i % sizes.size()];
    const std::string path = (dir / ("in" + std::to_string(i) + "." + exts[i])).string();
    const ImageFormat format = exts[i] == "jpg"   ? ImageFormat::Jpeg
                               : exts[i] == "png" ? ImageFormat::Png
                                                  : ImageFormat::Bmp;
    // EXPECT is used because an ASSERT returns without a value, which a function returning a
    // vector does not allow.
    EXPECT_TRUE(SaveImageFile(PatternImage(w, h), path, format));
    files.push_back(path);
  }
  return files;
}

// Pairs a format with the extension used in output names and in failure messages.
struct FormatName {
  const char* ext;
  ImageFormat format;
};
constexpr FormatName kFormats[] = {
    {"jpg", ImageFormat::Jpeg}, {"png", ImageFormat::Png}, {"bmp", ImageFormat::Bmp}};

// What the file sink writes is what saving the canvas sink's strip writes.
TEST(StreamedFileTest, IsByteIdenticalToTheCanvasInBothOrientations) {
  const fs::path dir = testing::MakeTempDir();
  const std::vector<std::string> files = MakeFiles(dir, {"jpg", "png", "jpg", "bmp", "png", "jpg"});
  for (StripOrientation orientation : {kH, kV}) {
    for (int64_t margin : {0, 10, 37}) {
      StripPlan plan = PlanOf(files, margin, orientation);
      // The three channel bytes all differ, so a sink that swapped channels while filling the
      // margins would be caught; white would hide it.
      plan.background = 0x408020;
      // One canvas serves all three formats, as it depends on the plan and not on the encoding.
      StripOutcome canvas = ComposeStripCanvas(plan, {});
      ASSERT_EQ(canvas.kind, StripOutcome::Kind::kDone);
      for (const FormatName& f : kFormats) {
        const fs::path expected = dir / (std::string("canvas.") + f.ext);
        const fs::path streamed = dir / (std::string("streamed.") + f.ext);
        ASSERT_TRUE(SaveImageFile(*canvas.canvas, expected.string(), f.format));

        const StripOutcome outcome = WriteStripFile(plan, streamed.string(), f.format, {});

        ASSERT_EQ(outcome.kind, StripOutcome::Kind::kDone);
        EXPECT_EQ(testing::ReadBytes(streamed), testing::ReadBytes(expected))
            << f.ext << (orientation == kV ? " vertical" : " horizontal") << ", margin " << margin;
      }
    }
  }
}

// A picture decoded whole and large (a BMP of 2400 x 2400) waits in a scratch
// file while a file is written, and is read back a band at a time: the
// file is still what saving the canvas writes.
TEST(StreamedFileTest, LargeWholeDecodeReadBackFromDiskIsByteIdentical) {
  const fs::path dir = testing::MakeTempDir();
  const std::string large = (dir / "large.bmp").string();
  ASSERT_TRUE(SaveImageFile(PatternImage(2400, 2400), large, ImageFormat::Bmp));
  std::vector<std::string> files = MakeFiles(dir, {"jpg", "png"});
  // Placed between the two small pictures, so the large one has a neighbour on both sides:
  // "in0.jpg", "large.bmp", "in1.png". Horizontally, the strip goes on for more than 2000 rows
  // after both neighbours have ended.
  files.insert(files.begin() + 1, large);
  for (StripOrientation orientation : {kH, kV}) {
    const StripPlan plan = PlanOf(files, 10, orientation);
    const StripOutcome canvas = ComposeStripCanvas(plan, {});
    ASSERT_EQ(canvas.kind, StripOutcome::Kind::kDone);
    for (const FormatName& f : kFormats) {
      const fs::path expected = dir / (std::string("canvas.") + f.ext);
      const fs::path streamed = dir / (std::string("streamed.") + f.ext);
      ASSERT_TRUE(SaveImageFile(*canvas.canvas, expected.string(), f.format));

      ASSERT_EQ(WriteStripFile(plan, streamed.string(), f.format, {}).kind,
                StripOutcome::Kind::kDone);
      EXPECT_EQ(testing::ReadBytes(streamed), testing::ReadBytes(expected))
          << f.ext << (orientation == kV ? " vertical" : " horizontal");
    }
  }
}

// A file that fails only in its last rows is found while the strip is
// being written: the strip is made again without it.
TEST(StreamedFileTest, FileFailingMidwayIsLeftOutAndNamed) {
  const fs::path dir = testing::MakeTempDir();
  const std::vector<std::string> files = MakeFiles(dir, {"jpg", "png", "jpg"});
  std::vector<uint8_t> png = testing::ReadBytes(files[1]);
  // The PNG loses its closing 12-byte IEND chunk and the 8 bytes before it. The header is
  // untouched, so the file still opens and reports its size, and gets a place in the first layout.
  png.resize(png.size() - 20);
  const std::string cut = (dir / "cut.png").string();
  // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
  // before the engine opens the file.
  std::ofstream(cut, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  for (const FormatName& f : kFormats) {
    const fs::path expected = dir / (std::string("without.") + f.ext);
    const fs::path streamed = dir / (std::string("streamed.") + f.ext);
    // The reference is a strip of the two good files alone. Equal bytes then prove that nothing is
    // left of the first attempt: no gap, no changed size and no rows already written.
    ASSERT_EQ(
        WriteStripFile(PlanOf({files[0], files[2]}, 10, kH), expected.string(), f.format, {}).kind,
        StripOutcome::Kind::kDone);

    const StripOutcome outcome =
        WriteStripFile(PlanOf({files[0], cut, files[2]}, 10, kH), streamed.string(), f.format, {});

    EXPECT_EQ(outcome.kind, StripOutcome::Kind::kDone);
    // The file is named once, although the strip is begun twice.
    EXPECT_EQ(outcome.failed, std::vector<std::string>{cut});
    EXPECT_EQ(testing::ReadBytes(streamed), testing::ReadBytes(expected)) << f.ext;
  }
}

// quillon-strip's rule: nothing is written, and every failing file is named.
TEST(StreamedFileTest, AllOrNothingWritesNothingAndNamesEveryFailure) {
  const fs::path dir = testing::MakeTempDir();
  const std::vector<std::string> files = MakeFiles(dir, {"jpg", "png"});
  std::vector<uint8_t> png = testing::ReadBytes(files[1]);
  png.resize(png.size() - 20);
  const std::string cut = (dir / "cut.png").string();
  std::ofstream(cut, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  StripRequest request;
  request.all_or_nothing = true;

  // The plan mixes two kinds of failure: "missing" cannot be opened, while the cut file opens and
  // breaks in its rows. Both must be reported, in plan order, and the cut file twice because it
  // fills two slots. Finding the first failure must therefore not end the search.
  const StripOutcome outcome =
      WriteStripFile(PlanOf({cut, files[0], "missing", cut}, 10, kH), (dir / "out.png").string(),
                     ImageFormat::Png, request);

  EXPECT_EQ(outcome.kind, StripOutcome::Kind::kFailedFiles);
  EXPECT_EQ(outcome.failed, (std::vector<std::string>{cut, "missing", cut}));
  // The good JPEG does not lead to a partial strip, and no unfinished file is left under the
  // output name.
  EXPECT_FALSE(fs::exists(dir / "out.png"));
}

// Slot 3 of 8 throws as a reader's container does when memory runs out.
std::optional<LoadedImage> ThrowInThird(const std::string& path) {
  if (path == "3") throw std::bad_alloc();
  // Paths must begin with a digit: "1" is 21 wide and "8" is 28. As the widths all differ, leaving
  // out the wrong slot would change the strip's total width.
  return SolidImage(20 + static_cast<int>(path[0] - '0'), 30, kGreen);
}

TEST(FaultTest, LoaderThatThrowsFailsItsFileOnly) {
  const StripPlan plan = PlanOf({"1", "2", "3", "4", "5", "6", "7", "8"}, 10, kH);
  StripRequest request;
  request.open = SourcesFromLoader(ThrowInThird);
  const fs::path dir = testing::MakeTempDir();

  // The same plan and request go through both sinks, so both have to contain the exception and
  // carry on with the other seven files.
  const StripOutcome canvas = ComposeStripCanvas(plan, request);
  const StripOutcome file =
      WriteStripFile(plan, (dir / "out.bmp").string(), ImageFormat::Bmp, request);

  ASSERT_EQ(canvas.kind, StripOutcome::Kind::kDone);
  EXPECT_EQ(canvas.failed, std::vector<std::string>{"3"});
  // 10 + (21 + 10) + (22 + 10) + (24 + 10) + ... + (28 + 10).
  EXPECT_EQ(canvas.canvas->width(), 10 + 21 + 22 + 24 + 25 + 26 + 27 + 28 + 7 * 10);
  // Slot 4 starts at x = 73, right after the margin that follows slot 2. Had slot 3 kept its room,
  // this pixel would not be the start of a picture.
  EXPECT_EQ(PixelAt(*canvas.canvas, 10 + 21 + 10 + 22 + 10, 10), kGreen);  // slot 4
  EXPECT_EQ(file.kind, StripOutcome::Kind::kDone);
  EXPECT_EQ(file.failed, std::vector<std::string>{"3"});
  // The written file is read back to show that it is a complete image, with the canvas's width of
  // 253.
  std::optional<LoadedImage> written = LoadImageFile((dir / "out.bmp").string());
  ASSERT_TRUE(written);
  EXPECT_EQ(written->width(), canvas.canvas->width());
}

// Rows from a source that throws after its first band.
class ThrowingRows : public PictureSource {
 public:
  int width() const override { return 10; }
  int height() const override { return 100; }
  bool DrawNextRows(Image&, int64_t, int, int) override {
    if (++calls_ > 1) throw std::bad_alloc();
    return true;
  }

 private:
  int calls_ = 0;
};

TEST(FaultTest, RowsThatThrowMidwayAreLeftOut) {
  const StripPlan plan = PlanOf({"a", "throws", "c"}, 10, kV);
  StripRequest request;
  // One path gets the throwing source and the others go through the usual loader, so good and bad
  // pictures meet in one strip.
  request.open = [](const std::string& path) -> std::unique_ptr<PictureSource> {
    if (path == "throws") return std::make_unique<ThrowingRows>();
    return SourcesFromLoader(LoadSolid)(path);
  };

  const StripOutcome outcome = ComposeStripCanvas(plan, request);

  ASSERT_EQ(outcome.kind, StripOutcome::Kind::kDone);
  EXPECT_EQ(outcome.failed, std::vector<std::string>{"throws"});
  // The result is laid out as if the picture had not been there: 10 + (20 + 10) + (40 + 10) = 90
  // high. Its 100 rows and their margin would have added 110.
  EXPECT_EQ(FirstDifference(
                *outcome.canvas,
                CanvasWith(40, 90, {{10, 10, 30, 20, kRed}, {10, 40, 20, 40, kBlue}}, kWhite)),
            "");
}

// A decoder that counts every row it is asked for.
class CountedRows : public PictureSource {
 public:
  CountedRows(int height, std::atomic<int>* rows) : height_(height), rows_(rows) {}
  int width() const override { return 40; }
  int height() const override { return height_; }
  bool DrawNextRows(Image&, int64_t, int, int count) override {
    *rows_ += count;
    return true;
  }

 private:
  int height_;
  std::atomic<int>* rows_;
};

// One sink and one orientation; files is the number of equal pictures in the strip.
struct StopCase {
  std::string name;
  StripOrientation orientation;
  int files;
  bool to_file;
};

class StopTest : public ::testing::TestWithParam<StopCase> {};

// The stop comes once 100 rows have been decoded; after it, no more than
// one band of rows of every picture the band crosses is decoded.
TEST_P(StopTest, EndsWithinOneBand) {
  const StopCase& c = GetParam();
  // The same name is repeated, but the opener makes a separate source for each slot, all adding to
  // one counter.
  std::vector<std::string> paths(static_cast<size_t>(c.files), "f");
  const StripPlan plan = PlanOf(paths, 10, c.orientation);
  std::atomic<int> rows = 0;
  int rows_at_stop = -1;
  StripRequest request;
  // With 2000 rows a picture, the strip is far from finished when the stop comes, so a late stop
  // shows up as a large count.
  request.open = [&rows](const std::string&) { return std::make_unique<CountedRows>(2000, &rows); };
  // Returning false asks the engine to stop. The row count is kept from the first call that sees
  // 100 or more, and later calls go on returning false without changing it.
  request.progress = [&](double) {
    if (rows_at_stop < 0 && rows >= 100) rows_at_stop = rows;
    return rows_at_stop < 0;
  };
  const fs::path out = testing::MakeTempDir() / "out.jpg";

  const StripOutcome outcome = c.to_file
                                   ? WriteStripFile(plan, out.string(), ImageFormat::Jpeg, request)
                                   : ComposeStripCanvas(plan, request);

  EXPECT_EQ(outcome.kind, StripOutcome::Kind::kStopped);
  // If no call ever asked for a stop, the value would still be -1 and the difference below would
  // mean nothing.
  ASSERT_GE(rows_at_stop, 100);
  // In a horizontal strip a band runs through all the pictures side by side, so four files allow 4
  // * kBandRows more rows. In a vertical one the stop falls early in the first picture, so the
  // band lies in that one alone.
  const int crossing = c.orientation == kH ? c.files : 1;
  EXPECT_LE(rows - rows_at_stop, kBandRows * crossing);
  // For the file sink this shows that a stopped strip leaves no partial file; the canvas sink is
  // not given the path at all.
  EXPECT_FALSE(fs::exists(out));
}

INSTANTIATE_TEST_SUITE_P(Sinks, StopTest,
                         ::testing::Values(StopCase{"CanvasHorizontal", kH, 4, false},
                                           StopCase{"CanvasVertical", kV, 2, false},
                                           StopCase{"FileHorizontal", kH, 4, true},
                                           StopCase{"FileVertical", kV, 2, true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quillon
