/*
 * These tests drive the page's slots through loading, moving, deleting and resetting, then check
 * both the slot fields and the strip that a save would lay out from them. Files are mostly
 * replaced by names such as "300x200", which FakeLoad turns into images of that size, so no
 * fixtures are needed. A layout is a snapshot: LayOutNow must be called again after each change to
 * the page. Slot numbers start at 1, which leaves 0 free to mean no slot.
 */
#include "page/page_state.h"

#include <gtest/gtest.h>

#include <string>

#include "page/strip_layout.h"

namespace quillon {
namespace {

// Stands in for the decoder: "WxH" paths decode to an image of that size
// (a trailing "i" marks it as an icon, a trailing "a" gives 32 bits); any
// other path fails.
std::optional<LoadedImage> FakeLoad(const std::string& path) {
  int w = 0, h = 0;
  char kind = 0;
  // Two matches are enough, as the suffix is optional: "300x200" gives 2 and "32x32i" gives 3.
  // "broken.png" gives 0 and an empty path gives EOF, so both fail to load.
  if (std::sscanf(path.c_str(), "%dx%d%c", &w, &h, &kind) < 2) return std::nullopt;
  std::optional<Image> image = Image::Create(w, h, kind == 'i' || kind == 'a' ? 32 : 24);
  // Just "i" sets the blend flag; "a" gives the same 32 bits without it, so the two kinds can be
  // told apart.
  if (image && kind == 'i') image->set_blend_by_alpha(true);
  return image;
}

// The strip a save of `page` lays out now: each slot's file is decoded again,
// and one that fails takes no space.
StripLayout LayOutNow(const PageState& page) {
  // The decoded image serves just to answer whether the file loads. The sizes come from what the
  // slots recorded, so a stale size matters only if the slot's current path still decodes.
  return LayOutStrip(StripPlanOf(page), RecordedExtents(page, [&page](int64_t n) {
                       return FakeLoad(page.Slot(n).path).has_value();
                     }));
}

// Each placed image's left edge, in slot order.
std::vector<int64_t> Columns(const StripLayout& layout) {
  std::vector<int64_t> columns;
  for (const PlacedImage& placed : layout.images) columns.push_back(placed.image.x);
  return columns;
}

// Gives slot n the view 1000 + n, so the default 25 slots have the distinct views 1001 to 1025 and
// a view that strays to another slot shows up.
PageState PageWithViews() {
  PageState page = InitPage();
  for (int64_t n = 1; n <= page.slot_count; ++n) page.Slot(n).view = 1000 + n;
  return page;
}

TEST(PageStateTest, InitPageGivesTheDefaults) {
  PageState page = InitPage();
  EXPECT_EQ(page.slot_count, 25);
  EXPECT_EQ(page.slots.size(), 25u);
  EXPECT_EQ(page.tile_size, 200);
  EXPECT_EQ(page.margin, 10);
  EXPECT_EQ(page.background_color, 0xFFFFFFu);
  EXPECT_EQ(page.unsaved_flag, 0);
  // An empty page lays out as one margin square.
  const StripLayout layout = LayOutNow(page);
  EXPECT_EQ(layout.width, 10);
  EXPECT_EQ(layout.height, 10);
  EXPECT_TRUE(layout.images.empty());
  EXPECT_EQ(page.drag_source + page.drop_target + page.context_slot, 0);
  ASSERT_TRUE(page.blank_tile);
  EXPECT_EQ(page.blank_tile->width(), 200);
  EXPECT_EQ(page.blank_tile->height(), 200);
  // The bottom right pixel shows that the fill reaches the tile's far corner. Its bytes are blue
  // 250, green 206, red 135 and full alpha.
  const uint8_t* last = page.blank_tile->Row(199) + 199 * 4;
  EXPECT_EQ((std::array<uint8_t, 4>{last[0], last[1], last[2], last[3]}),
            (std::array<uint8_t, 4>{250, 206, 135, 255}));
}

TEST(PageStateTest, FindSlotByViewLooksAtSlotViewsOnly) {
  PageState page = PageWithViews();
  EXPECT_EQ(FindSlotByView(page, 1001), 1);
  EXPECT_EQ(FindSlotByView(page, 1025), 25);
  // 1026 is one past the last view given out; the answer 0 can't be mistaken for a slot.
  EXPECT_EQ(FindSlotByView(page, 1026), 0);
  PageState fewer = PageWithViews();
  fewer.slot_count = 3;  // only slots 1 to slot_count are looked at
  EXPECT_EQ(FindSlotByView(fewer, 1004), 0);
}

// The path carries the source size; width and height are those wanted after scaling to a tile of
// 200.
struct ThumbnailCase {
  const char* path;
  int width, height;
};

class ThumbnailTest : public ::testing::TestWithParam<ThumbnailCase> {};

TEST_P(ThumbnailTest, FitsTheLongerSideIntoTheTile) {
  std::optional<LoadedImage> image = FakeLoad(GetParam().path);
  ASSERT_TRUE(image);
  // The image is scaled in place, so the checks below read the same object.
  MakeThumbnail(*image, 200);
  EXPECT_EQ(image->width(), GetParam().width);
  EXPECT_EQ(image->height(), GetParam().height);
}

// The longer side becomes 200 and the other follows in proportion, enlarging small pictures too:
// 300x200 gives 200 * 200 / 300 = 133.3, so 133. Halves go to the even number: 1080 * 200 / 1920 =
// 112.5 gives 112. An icon larger than the tile is still shrunk.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ThumbnailTest,
    ::testing::Values(ThumbnailCase{"300x200", 200, 133}, ThumbnailCase{"100x50", 200, 100},
                      ThumbnailCase{"1000x1000", 200, 200}, ThumbnailCase{"50x50", 200, 200},
                      ThumbnailCase{"200x120", 200, 120},
                      ThumbnailCase{"400x301", 200, 150},  // 150.5 goes to the even 150
                      ThumbnailCase{"640x480", 200, 150}, ThumbnailCase{"1920x1080", 200, 112},
                      ThumbnailCase{"1080x1920a", 112, 200},
                      ThumbnailCase{"401x1", 200, 1},   // would be 0: no image is 0 wide
                      ThumbnailCase{"32x32i", 32, 32},  // a small icon keeps its size
                      ThumbnailCase{"256x128i", 200, 100}));

TEST(LoadFileIntoSlotTest, RecordsTheSizeAndTheStripFollowsIt) {
  PageState page = InitPage();
  LoadOutcome outcome = LoadFileIntoSlot(page, 4, "300x200", FakeLoad);
  ASSERT_TRUE(outcome.loaded());
  ASSERT_TRUE(outcome.thumbnail);
  EXPECT_EQ(outcome.thumbnail->width(), 200);
  EXPECT_EQ(outcome.thumbnail->height(), 133);
  EXPECT_EQ(page.Slot(4).path, "300x200");
  // The slot records the file's full size, not the thumbnail's, because the strip is laid out from
  // it.
  EXPECT_EQ(page.Slot(4).width, 300);
  EXPECT_EQ(page.Slot(4).height, 200);
  StripLayout layout = LayOutNow(page);
  // Width is 10 + 300 + 10, with a margin on both sides; height is 10 + 200, with a margin above
  // only.
  EXPECT_EQ(layout.width, 320);
  EXPECT_EQ(layout.height, 210);

  // A replacement takes the first file's place: nothing of its width stays.
  ASSERT_TRUE(LoadFileIntoSlot(page, 4, "100x400", FakeLoad).loaded());
  layout = LayOutNow(page);
  EXPECT_EQ(layout.width, 120);
  EXPECT_EQ(layout.height, 410);
  ASSERT_TRUE(LoadFileIntoSlot(page, 5, "50x50", FakeLoad).loaded());
  layout = LayOutNow(page);
  // 10 + 100 + 10 + 50 + 10 = 180, and the second image starts at 10 + 100 + 10 = 120. The height
  // stays with the taller image, 10 + 400.
  EXPECT_EQ(layout.width, 180);
  EXPECT_EQ(layout.height, 410);
  EXPECT_EQ(Columns(layout), (std::vector<int64_t>{10, 120}));
}

// After a failed load the slot holds the new path beside the old file's size, so a recorded size
// does not prove that the path loads.
TEST(LoadFileIntoSlotTest, FailureSetsThePathAndKeepsEverythingElse) {
  PageState page = InitPage();
  ASSERT_TRUE(LoadFileIntoSlot(page, 2, "300x200", FakeLoad).loaded());
  LoadOutcome outcome = LoadFileIntoSlot(page, 2, "broken.png", FakeLoad);
  EXPECT_FALSE(outcome.loaded());
  EXPECT_FALSE(outcome.thumbnail);
  EXPECT_EQ(page.Slot(2).path, "broken.png");
  EXPECT_EQ(page.Slot(2).width, 300);
  EXPECT_EQ(page.Slot(2).height, 200);
  // The file that failed takes no space, whatever size the slot remembers.
  const StripLayout layout = LayOutNow(page);
  EXPECT_EQ(layout.width, 10);
  EXPECT_EQ(layout.height, 10);
  EXPECT_TRUE(layout.images.empty());
}

TEST(LoadFileIntoSlotTest, SeveralDroppedPathsAreOneInvalidPath) {
  PageState page = InitPage();
  const std::string dropped = "/nonexistent/a.png\n/nonexistent/b.png";
  // With no loader passed, the default one is used here. The text is not split at the line break
  // but kept whole as one path.
  EXPECT_FALSE(LoadFileIntoSlot(page, 1, dropped).loaded());
  EXPECT_EQ(page.Slot(1).path, dropped);
  EXPECT_EQ(page.Slot(1).width, 0);
  EXPECT_EQ(page.Slot(1).height, 0);
}

TEST(MoveSlotTest, MovesEverythingAndEmptiesTheSource) {
  PageState page = PageWithViews();
  LoadFileIntoSlot(page, 2, "300x200", FakeLoad);
  LoadFileIntoSlot(page, 5, "100x400", FakeLoad);
  SetLegend(page, 2, "harbour");
  SetLegend(page, 5, "tower");
  MoveSlot(page, 2, 5);
  EXPECT_EQ(page.Slot(5).path, "300x200");
  EXPECT_EQ(page.Slot(5).legend, "harbour");
  EXPECT_EQ(page.Slot(5).width, 300);
  EXPECT_EQ(page.Slot(5).height, 200);
  // The view belongs to the slot and stays behind when the contents move; FindSlotByView depends
  // on that.
  EXPECT_EQ(page.Slot(5).view, 1005);
  EXPECT_EQ(page.Slot(2).path, "");
  EXPECT_EQ(page.Slot(2).legend, "");
  EXPECT_EQ(page.Slot(2).width, 0);
  EXPECT_EQ(page.Slot(2).height, 0);
  EXPECT_EQ(page.Slot(2).view, 1002);
  // The file moved over is gone from the strip.
  const StripLayout layout = LayOutNow(page);
  EXPECT_EQ(layout.width, 320);
  EXPECT_EQ(layout.height, 210);
  ASSERT_EQ(layout.images.size(), 1u);
  // The placed image keeps its slot number, 5, although it is the first and only one in the strip.
  EXPECT_EQ(layout.images[0].number, 5);
  EXPECT_EQ(layout.images[0].image, (Rect{10, 10, 300, 200}));
}

// Emptying the source after copying would wipe the slot when source and target are the same.
TEST(MoveSlotTest, ASlotMovedOntoItselfKeepsItsImage) {
  PageState page = InitPage();
  LoadFileIntoSlot(page, 3, "300x200", FakeLoad);
  SetLegend(page, 3, "kept");
  MoveSlot(page, 3, 3);
  EXPECT_EQ(page.Slot(3).path, "300x200");
  EXPECT_EQ(page.Slot(3).legend, "kept");
  EXPECT_EQ(page.Slot(3).width, 300);
}

// The strip is empty despite the remembered 300x200, because an empty path does not load.
// Background and unsaved flag are left for the caller to change.
TEST(ResetPageTest, EmptiesPathsAndLegendsButKeepsSizes) {
  PageState page = PageWithViews();
  LoadFileIntoSlot(page, 1, "300x200", FakeLoad);
  SetLegend(page, 1, "first");
  SetLegend(page, 9, "never loaded");
  page.background_color = 0x0000FF;
  page.unsaved_flag = 1;
  ResetPage(page);
  EXPECT_EQ(page.Slot(1).path, "");
  EXPECT_EQ(page.Slot(9).legend, "");
  const StripLayout layout = LayOutNow(page);
  EXPECT_EQ(layout.width, 10);
  EXPECT_EQ(layout.height, 10);
  EXPECT_TRUE(layout.images.empty());
  EXPECT_EQ(page.background_color, 0x0000FFu);
  EXPECT_EQ(page.unsaved_flag, 1);
  EXPECT_EQ(SlotInformation(page, 1), "Image #1(ID: 1001)\r\nFile: \r\nSize: 300x200\r\nLegend: ");
}

TEST(DeleteSlotTest, EmptiesOneSlotAndTheStripClosesUp) {
  PageState page = PageWithViews();
  LoadFileIntoSlot(page, 2, "300x200", FakeLoad);
  LoadFileIntoSlot(page, 3, "100x400", FakeLoad);
  SetLegend(page, 2, "harbour");
  SetLegend(page, 3, "tower");
  DeleteSlot(page, 2);
  // Unlike ResetPage, deleting a slot also clears its size, while its view stays.
  EXPECT_EQ(SlotInformation(page, 2), "Image #2(ID: 1002)\r\nFile: \r\nSize: 0x0\r\nLegend: ");
  EXPECT_EQ(page.Slot(3).path, "100x400");
  EXPECT_EQ(page.Slot(3).legend, "tower");
  const StripLayout layout = LayOutNow(page);
  EXPECT_EQ(layout.width, 120);
  ASSERT_EQ(layout.images.size(), 1u);
  // Slot 3 now starts at the left margin, x 10; slot 2 leaves no gap behind.
  EXPECT_EQ(layout.images[0].image, (Rect{10, 10, 100, 400}));
  DeleteSlot(page, 0);  // no such slot: nothing happens
  DeleteSlot(page, 26);
  EXPECT_EQ(page.Slot(3).path, "100x400");
}

// The legend belongs to the slot rather than the file, so it outlasts both a successful load and a
// failed one.
TEST(LoadFileIntoSlotTest, KeepsTheSlotsLegend) {
  PageState page = InitPage();
  SetLegend(page, 4, "caption first");
  ASSERT_TRUE(LoadFileIntoSlot(page, 4, "300x200", FakeLoad).loaded());
  EXPECT_EQ(page.Slot(4).legend, "caption first");
  LoadFileIntoSlot(page, 4, "broken.png", FakeLoad);
  EXPECT_EQ(page.Slot(4).legend, "caption first");
}

// A new margin counts once before the first image and once after each drawn
// one: a replaced file and a failing one add none.
TEST(MarginTest, TheStripFollowsTheMargin) {
  PageState page = InitPage();
  LoadFileIntoSlot(page, 1, "300x200", FakeLoad);
  LoadFileIntoSlot(page, 1, "100x50", FakeLoad);
  LoadFileIntoSlot(page, 2, "broken.png", FakeLoad);
  StripLayout layout = LayOutNow(page);
  ASSERT_EQ(layout.width, 120);
  page.margin = 30;
  layout = LayOutNow(page);
  // 30 + 100 + 30 wide and 30 + 50 high: the margin is read at layout time, so no file has to be
  // loaded again.
  EXPECT_EQ(layout.width, 160);
  EXPECT_EQ(layout.height, 80);
  page.margin = 0;
  layout = LayOutNow(page);
  EXPECT_EQ(layout.width, 100);
  EXPECT_EQ(layout.height, 50);
  LoadFileIntoSlot(page, 3, "50x50", FakeLoad);
  EXPECT_EQ(LayOutNow(page).width, 150);
  page.margin = 100;
  layout = LayOutNow(page);
  // 100 + 100 + 100 + 50 + 100 = 450, with the second image at 100 + 100 + 100 = 300. The failing
  // slot 2 between them adds neither width nor margin.
  EXPECT_EQ(layout.width, 450);
  EXPECT_EQ(Columns(layout), (std::vector<int64_t>{100, 300}));
}

// A non-empty text replaces the legend, but an empty one is ignored; emptying it takes DeleteSlot,
// ResetPage or moving the slot away.
TEST(SetLegendTest, EmptyTextNeverClearsALegend) {
  PageState page = InitPage();
  SetLegend(page, 7, "sunset");
  SetLegend(page, 7, "");
  EXPECT_EQ(page.Slot(7).legend, "sunset");
  SetLegend(page, 7, "dawn");
  EXPECT_EQ(page.Slot(7).legend, "dawn");
}

// An empty slot still gives all four lines, with 0x0 as its size, and no line break follows the
// legend. Accented letters must come through unchanged.
TEST(SlotInformationTest, JoinsThePiecesWithCarriageReturnLineFeed) {
  PageState page = PageWithViews();
  EXPECT_EQ(SlotInformation(page, 12), "Image #12(ID: 1012)\r\nFile: \r\nSize: 0x0\r\nLegend: ");
  LoadFileIntoSlot(page, 3, "1920x1080", FakeLoad);
  SetLegend(page, 3, "Été à Brest");
  EXPECT_EQ(SlotInformation(page, 3),
            "Image #3(ID: 1003)\r\nFile: 1920x1080\r\nSize: 1920x1080\r\nLegend: Été à Brest");
}

}  // namespace
}  // namespace quillon
