#include "tests/support/compose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "image/worker_pool.h"
#include "imagefiles/image_format.h"
#include "imagefiles/image_writing.h"
#include "page/strip_engine.h"
#include "tests/support/test_paths.h"
#include "tests/writing/test_images.h"

namespace quillon {
namespace {

using testing::Bgra;
using testing::FirstDifference;
using testing::PixelAt;
using testing::SolidImage;

struct FakeFile {
  int width;
  int height;
  Bgra pixel;
};
using FakeDisk = std::map<std::string, FakeFile>;

// Decodes from a map of path to solid image, counting its calls (which may
// come from several threads).
struct FakeLoader {
  const FakeDisk* disk;
  std::atomic<int>* calls;
  std::optional<LoadedImage> operator()(const std::string& path) const {
    ++*calls;
    auto it = disk->find(path);
    if (it == disk->end()) return std::nullopt;
    return SolidImage(it->second.width, it->second.height, it->second.pixel);
  }
};

constexpr Bgra kRed = {0, 0, 255, 255};
constexpr Bgra kGreen = {0, 200, 0, 255};
constexpr Bgra kBlue = {220, 10, 10, 255};
constexpr Bgra kWhite = {255, 255, 255, 255};

// Where an image is expected on the canvas: columns from x, rows from the
// margin, cut off at the canvas edges.
struct Placement {
  int x;
  int width;
  int height;
  Bgra pixel;
};

struct Drop {
  int64_t slot;
  std::string path;
};

struct ComposeCase {
  std::string name;
  int64_t margin;
  Color background;
  FakeDisk disk_at_drop;
  std::vector<Drop> drops;
  FakeDisk disk_at_compose;
  int canvas_width;
  int canvas_height;
  std::vector<Placement> placements;
};

Image ExpectedCanvas(const ComposeCase& c) {
  const Bgra background = {BlueOf(c.background), GreenOf(c.background), RedOf(c.background), 255};
  Image canvas = SolidImage(c.canvas_width, c.canvas_height, background);
  for (const Placement& p : c.placements) {
    for (int y = c.margin; y < c.margin + p.height && y < c.canvas_height; ++y) {
      for (int x = p.x; x < p.x + p.width && x < c.canvas_width; ++x) {
        std::copy(p.pixel.begin(), p.pixel.end(), canvas.Row(y) + 4 * x);
      }
    }
  }
  return canvas;
}

const FakeDisk kTwoFiles = {{"a", {300, 200, kRed}}, {"b", {100, 400, kGreen}}};
const FakeDisk kThreeFiles = {
    {"a", {300, 200, kRed}}, {"b", {250, 100, kGreen}}, {"c", {100, 50, kBlue}}};

const ComposeCase kComposeCases[] = {
    {"EmptyPageIsMarginSquare", 10, 0xFFFFFF, {}, {}, {}, 10, 10, {}},
    {"WorkedExample",
     10,
     0xFFFFFF,
     kTwoFiles,
     {{1, "a"}, {2, "b"}},
     kTwoFiles,
     430,
     410,
     {{10, 300, 200, kRed}, {320, 100, 400, kGreen}}},
    {"EmptySlotsTakeNoRoom",
     10,
     0xFFFFFF,
     kTwoFiles,
     {{1, "a"}, {5, "b"}},
     kTwoFiles,
     430,
     410,
     {{10, 300, 200, kRed}, {320, 100, 400, kGreen}}},
    // The strip is sized from the files as they decode now, not from what
    // was loaded before: the cases below once kept a canvas that only grew
    // with each load and left background or cut images off.
    // Slot 2's file was deleted since it was loaded: it takes no space.
    {"DeletedFileTakesNoSpace",
     10,
     0xFFFFFF,
     kThreeFiles,
     {{1, "a"}, {2, "b"}, {3, "c"}},
     {{"a", {300, 200, kRed}}, {"c", {100, 50, kBlue}}},
     430,
     210,
     {{10, 300, 200, kRed}, {320, 100, 50, kBlue}}},
    // Loaded twice, drawn once: no spare width at the right.
    {"SlotLoadedTwiceDrawsOnce",
     10,
     0xFFFFFF,
     kTwoFiles,
     {{1, "a"}, {1, "a"}},
     kTwoFiles,
     320,
     210,
     {{10, 300, 200, kRed}}},
    // Files that failed at the drop and still fail take no space.
    {"OneFailedDropTakesNoSpace",
     10,
     0xFFFFFF,
     kThreeFiles,
     {{1, "a"}, {2, "missing"}, {3, "c"}},
     kThreeFiles,
     430,
     210,
     {{10, 300, 200, kRed}, {320, 100, 50, kBlue}}},
    {"TwoFailedDropsTakeNoSpace",
     10,
     0xFFFFFF,
     kThreeFiles,
     {{1, "a"}, {2, "missing"}, {3, "gone"}, {4, "c"}},
     kThreeFiles,
     430,
     210,
     {{10, 300, 200, kRed}, {320, 100, 50, kBlue}}},
    // A file that grew is drawn whole, and the strip grows with it.
    {"GrownFileGrowsTheStrip",
     10,
     0xFFFFFF,
     kThreeFiles,
     {{1, "a"}, {2, "c"}},
     {{"a", {320, 230, kRed}}, {"c", {100, 50, kBlue}}},
     450,
     240,
     {{10, 320, 230, kRed}, {340, 100, 50, kBlue}}},
    {"RedBackground",
     10,
     0x0000FF,
     kThreeFiles,
     {{1, "c"}},
     kThreeFiles,
     120,
     60,
     {{10, 100, 50, kBlue}}},
    // Five slots so that several workers decode at once: slot 2 fails now
    // and takes no space (it once took a margin).
    {"FileFailingNowInSlotTwoOfFive",
     10,
     0xFFFFFF,
     {{"a", {30, 20, kRed}},
      {"b", {40, 10, kGreen}},
      {"c", {20, 30, kBlue}},
      {"d", {10, 10, kGreen}},
      {"e", {25, 5, kRed}}},
     {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}},
     {{"a", {30, 20, kRed}}, {"c", {20, 30, kBlue}}, {"d", {10, 10, kGreen}}, {"e", {25, 5, kRed}}},
     135,
     40,
     {{10, 30, 20, kRed}, {50, 20, 30, kBlue}, {80, 10, 10, kGreen}, {100, 25, 5, kRed}}},
    // Slot 2 shrank and slot 4 grew since they were dropped: the images
    // after slot 2 move left, and the strip is as wide and as tall as the
    // files are now (it once kept the size the page promised).
    {"ChangedFilesAmongFive",
     10,
     0x00FF00,
     {{"a", {30, 20, kRed}},
      {"b", {40, 10, kGreen}},
      {"c", {20, 30, kBlue}},
      {"d", {10, 10, kRed}},
      {"e", {25, 5, kBlue}}},
     {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}},
     {{"a", {30, 20, kRed}},
      {"b", {15, 12, kGreen}},
      {"c", {20, 30, kBlue}},
      {"d", {12, 45, kRed}},
      {"e", {25, 5, kBlue}}},
     162,
     55,
     {{10, 30, 20, kRed},
      {50, 15, 12, kGreen},
      {75, 20, 30, kBlue},
      {105, 12, 45, kRed},
      {127, 25, 5, kBlue}}},
    {"ZeroMarginPacksImages",
     0,
     0x00FF00,
     kTwoFiles,
     {{1, "b"}, {2, "a"}},
     kTwoFiles,
     400,
     400,
     {{0, 100, 400, kGreen}, {100, 300, 200, kRed}}},
};

class ComposeTableTest : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(ComposeTableTest, GivesTheExpectedPixels) {
  const ComposeCase& c = GetParam();
  PageState page = InitPage();
  page.margin = c.margin;
  page.background_color = c.background;
  std::atomic<int> calls = 0;
  for (const Drop& drop : c.drops) {
    LoadFileIntoSlot(page, drop.slot, drop.path, FakeLoader{&c.disk_at_drop, &calls});
  }

  calls = 0;
  std::optional<StripImage> strip = ComposeStrip(page, FakeLoader{&c.disk_at_compose, &calls});

  ASSERT_TRUE(strip);
  EXPECT_EQ(FirstDifference(*strip, ExpectedCanvas(c)), "");
  int assigned = 0;
  for (const SlotRecord& slot : page.slots) assigned += slot.path.empty() ? 0 : 1;
  EXPECT_EQ(calls, assigned);
}

INSTANTIATE_TEST_SUITE_P(Pages, ComposeTableTest, ::testing::ValuesIn(kComposeCases),
                         [](const auto& info) { return info.param.name; });

// A page whose slot 1 holds "a", whatever that decodes to.
PageState PageWithOneFile() {
  PageState page = InitPage();
  page.Slot(1).path = "a";
  return page;
}

TEST(ComposeStripTest, TransparentPixelsKeepTheirStoredColours) {
  PageState page = PageWithOneFile();
  Image image = SolidImage(2, 2, {10, 20, 30, 0});
  image.Row(1)[3] = 128;
  ImageLoader load = [&](const std::string&) { return image.Clone(); };

  std::optional<StripImage> strip = ComposeStrip(page, load);

  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->width(), 22);
  EXPECT_EQ(strip->height(), 12);
  EXPECT_EQ(PixelAt(*strip, 10, 10), (Bgra{10, 20, 30, 255}));
  EXPECT_EQ(PixelAt(*strip, 11, 11), (Bgra{10, 20, 30, 255}));
  EXPECT_EQ(PixelAt(*strip, 9, 10), kWhite);
}

TEST(ComposeStripTest, IconImagesAreBlendedByTheirAlpha) {
  PageState page = PageWithOneFile();
  page.background_color = 0x000000;
  ImageLoader load = [](const std::string&) {
    std::optional<LoadedImage> icon = SolidImage(1, 1, {200, 100, 50, 128});
    icon->set_blend_by_alpha(true);
    return icon;
  };

  std::optional<StripImage> strip = ComposeStrip(page, load);

  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->width(), 21);
  EXPECT_EQ(strip->height(), 11);
  // (value * 128 + 0 * 127) / 255, rounded down.
  EXPECT_EQ(PixelAt(*strip, 10, 10), (Bgra{100, 50, 25, 255}));
}

TEST(ComposeStripTest, TwoCallsGiveDistinctEqualImages) {
  const FakeDisk disk = kTwoFiles;
  std::atomic<int> calls = 0;
  PageState page = InitPage();
  LoadFileIntoSlot(page, 1, "a", FakeLoader{&disk, &calls});
  LoadFileIntoSlot(page, 2, "b", FakeLoader{&disk, &calls});

  std::optional<StripImage> first = ComposeStrip(page, FakeLoader{&disk, &calls});
  std::optional<StripImage> second = ComposeStrip(page, FakeLoader{&disk, &calls});

  ASSERT_TRUE(first && second);
  EXPECT_NE(first->data(), second->data());
  EXPECT_EQ(FirstDifference(*first, *second), "");
  // Composing changes nothing in the page.
  EXPECT_EQ(page.Slot(1).path, "a");
  EXPECT_EQ(page.Slot(2).width, 100);
  EXPECT_EQ(page.Slot(2).height, 400);
  EXPECT_EQ(first->width(), 430);
  EXPECT_EQ(first->height(), 410);
}

// A picture that claims a size and counts the rows asked of it, so that
// refused strips of any size cost no memory.
class ClaimedSize : public PictureSource {
 public:
  ClaimedSize(int width, int height, std::atomic<int>* rows)
      : width_(width), height_(height), rows_(rows) {}
  int width() const override { return width_; }
  int height() const override { return height_; }
  bool DrawNextRows(Image&, int64_t, int, int count) override {
    *rows_ += count;
    return true;
  }

 private:
  int width_;
  int height_;
  std::atomic<int>* rows_;
};

struct RefusedCanvas {
  int image_width;
  int image_height;
};

class RefusedCanvasTest : public ::testing::TestWithParam<RefusedCanvas> {};

// The strip's size comes from the files, so the files are opened, but no row
// of them is decoded.
TEST_P(RefusedCanvasTest, GivesNothingAndDecodesNoRow) {
  StripPlan plan;
  plan.pictures.push_back({1, "a", ""});
  std::atomic<int> rows = 0;
  StripRequest request;
  request.open = [&](const std::string&) -> std::unique_ptr<PictureSource> {
    return std::make_unique<ClaimedSize>(GetParam().image_width, GetParam().image_height, &rows);
  };

  const StripOutcome outcome = ComposeStripCanvas(plan, request);

  EXPECT_EQ(outcome.kind, StripOutcome::Kind::kRefused);
  EXPECT_FALSE(outcome.canvas);
  EXPECT_EQ(rows, 0);
}

INSTANTIATE_TEST_SUITE_P(TooLarge, RefusedCanvasTest,
                         ::testing::Values(RefusedCanvas{65481, 10},  // a side over 65500
                                           RefusedCanvas{10, 65491},
                                           RefusedCanvas{60000, 9000}));  // 2 GiB or more

TEST(ComposeStripTest, StripsWiderThan32767PixelsAreComposed) {
  PageState page = PageWithOneFile();
  ImageLoader load = [](const std::string&) {
    return std::optional<LoadedImage>(SolidImage(39990, 2, kBlue));
  };

  std::optional<StripImage> strip = ComposeStrip(page, load);

  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->width(), 40010);
  EXPECT_EQ(PixelAt(*strip, 39999, 11), kBlue);
  EXPECT_EQ(PixelAt(*strip, 40000, 11), kWhite);
}

TEST(ComposeStripTest, DecodesTheSlotsFilesFromDisk) {
  const std::filesystem::path dir = testing::MakeTempDir();
  const std::string first = (dir / "first.bmp").string();
  const std::string gone = (dir / "gone.bmp").string();
  const std::string last = (dir / "last.png").string();
  ASSERT_TRUE(SaveImageFile(SolidImage(30, 20, kRed), first, ImageFormat::Bmp));
  ASSERT_TRUE(SaveImageFile(SolidImage(25, 40, kGreen), gone, ImageFormat::Bmp));
  ASSERT_TRUE(SaveImageFile(SolidImage(10, 5, kBlue), last, ImageFormat::Png));
  PageState page = InitPage();
  ASSERT_TRUE(LoadFileIntoSlot(page, 1, first).loaded());
  ASSERT_TRUE(LoadFileIntoSlot(page, 3, gone).loaded());
  ASSERT_TRUE(LoadFileIntoSlot(page, 4, last).loaded());
  std::filesystem::remove(gone);

  std::optional<StripImage> strip = ComposeStrip(page);

  ASSERT_TRUE(strip);
  // The deleted file takes no space (the strip once kept its place).
  const ComposeCase expected = {
      "", 10, 0xFFFFFF, {}, {}, {}, 70, 30, {{10, 30, 20, kRed}, {50, 10, 5, kBlue}}};
  EXPECT_EQ(FirstDifference(*strip, ExpectedCanvas(expected)), "");
}

// Photos before and after an icon, so that they are decoded beside it.
TEST(ComposeStripTest, IconAmongPhotosIsBlendedWhereThePhotosAreCopied) {
  PageState page = InitPage();
  page.background_color = 0x000000;
  for (int64_t n = 1; n <= 5; ++n) page.Slot(n).path = n == 3 ? "icon" : "photo";
  ImageLoader load = [](const std::string& path) {
    std::optional<LoadedImage> image;
    if (path == "icon") {
      image = SolidImage(1, 1, {200, 100, 50, 128});
      image->set_blend_by_alpha(true);
    } else {
      image = SolidImage(2, 2, {200, 100, 50, 0});
    }
    return image;
  };

  std::optional<StripImage> strip = ComposeStrip(page, load);

  ASSERT_TRUE(strip);
  EXPECT_EQ(PixelAt(*strip, 10, 10), (Bgra{200, 100, 50, 255}));
  EXPECT_EQ(PixelAt(*strip, 12, 10), (Bgra{0, 0, 0, 255}));
  EXPECT_EQ(PixelAt(*strip, 34, 10), (Bgra{100, 50, 25, 255}));  // the icon, blended
  EXPECT_EQ(PixelAt(*strip, 34, 11), (Bgra{0, 0, 0, 255}));
  EXPECT_EQ(PixelAt(*strip, 45, 11), (Bgra{200, 100, 50, 255}));
  EXPECT_EQ(PixelAt(*strip, 58, 11), (Bgra{200, 100, 50, 255}));
  EXPECT_EQ(strip->width(), 69);
}

// Ten slots of different sizes, all loaded.
PageState TenSlotPage(const FakeDisk& disk, std::atomic<int>* calls) {
  PageState page = InitPage();
  for (int64_t n = 1; n <= 10; ++n) {
    LoadFileIntoSlot(page, n, std::string(1, static_cast<char>('a' + (n - 1) % 3)),
                     FakeLoader{&disk, calls});
  }
  return page;
}

TEST(ComposeProgressTest, ValuesRiseAtLeastOncePerSlotAndEndAtOne) {
  const FakeDisk disk = kThreeFiles;
  std::atomic<int> calls = 0;
  const PageState page = TenSlotPage(disk, &calls);
  std::vector<double> heard;

  std::optional<StripImage> strip = ComposeStrip(page, FakeLoader{&disk, &calls}, [&](double f) {
    heard.push_back(f);
    return true;
  });

  ASSERT_TRUE(strip);
  // Once per slot opened, then once per band of rows drawn.
  ASSERT_GE(heard.size(), 10u);
  EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
  EXPECT_GT(heard.front(), 0.0);
  EXPECT_EQ(heard.back(), 1.0);
}

TEST(ComposeProgressTest, AnEmptyPageEndsAtOne) {
  std::vector<double> heard;
  EXPECT_TRUE(ComposeStrip(InitPage(), [&](double f) {
    heard.push_back(f);
    return true;
  }));
  EXPECT_EQ(heard, std::vector<double>{1.0});
}

TEST(ComposeProgressTest, StopAfterTheFirstSlotGivesNothingAndDecodesNoMore) {
  const FakeDisk disk = kThreeFiles;
  std::atomic<int> calls = 0;
  const PageState page = TenSlotPage(disk, &calls);
  calls = 0;
  int heard = 0;

  std::optional<StripImage> strip = ComposeStrip(page, FakeLoader{&disk, &calls}, [&](double) {
    ++heard;
    return false;
  });

  EXPECT_FALSE(strip);
  EXPECT_EQ(heard, 1);
  // Each worker may have begun one slot before the stop; none begins another.
  EXPECT_LE(calls, static_cast<int>(WorkerCount()));
}

}  // namespace
}  // namespace quillon
