// UnsavedFlag follows the strip that a save would write: a change that
// alters it raises the flag, one that leaves it as it was does not.
#include <QRadioButton>
#include <QSpinBox>
#include <fstream>
#include <functional>

#include "tests/app/app_fixture.h"

namespace quillon::testing {
namespace {

class UnsavedFlagTest : public AppTest {
 public:
  using AppTest::DropOnSlot;
  using AppTest::MakePng;
  using AppTest::Route;
  using AppTest::window;

  // Slot 2 holds a loaded file, slot 4 a file that fails to decode, slot 6
  // another loaded file; the flag starts cleared.
  void Prepare() {
    Start();
    DropOnSlot(2, MakePng("two.png", 30, 20, 0x0000FF));
    bad_ = (dir_ / "bad.png").string();
    std::ofstream(bad_) << "not an image";
    DropOnSlot(4, bad_);
    DropOnSlot(6, MakePng("six.png", 20, 30, 0x00FF00));
    app().page.unsaved_flag = 0;
  }
  void Move(int from, int to) {
    Route(ControlEvent{kFirstSlotViewHandle + from - 1, ControlKind::kDragStart});
    Route(DropEvent{kFirstSlotViewHandle + to - 1, DropKind::kInternalDrag, ""});
  }
  void PickColour(Color color) {
    desktop_.colors.push_back(color);
    Route(MenuCommandEvent{kCmdColorBackground});
  }
  // Through the slot menu, as the user does it.
  void SlotMenu(int slot, const std::string& entry, const std::string& answer = "") {
    desktop_.menu_choices.push_back(entry);
    desktop_.text_answers.push_back(answer);
    Route(ControlEvent{kFirstSlotViewHandle + slot - 1, ControlKind::kRightClick});
  }
  void SetMarginBox(int value) { window().margin_spin()->setValue(value); }

  std::string bad_;
};

struct FlagCase {
  const char* name;
  std::function<void(UnsavedFlagTest&)> act;
  int flag;
};

void PrintTo(const FlagCase& c, std::ostream* out) { *out << c.name; }

class UnsavedFlagCaseTest : public UnsavedFlagTest,
                            public ::testing::WithParamInterface<FlagCase> {};

TEST_P(UnsavedFlagCaseTest, FlagFollowsTheStrip) {
  Prepare();
  GetParam().act(*this);
  EXPECT_EQ(app().page.unsaved_flag, GetParam().flag);
}

// A failed file takes no space in the strip (it once took a margin's width
// and shifted what followed it): dropping, moving or emptying it changes the
// strip only where it replaces a file that loaded.
INSTANTIATE_TEST_SUITE_P(
    Changes, UnsavedFlagCaseTest,
    ::testing::Values(
        FlagCase{"FailedDropOverALoadedFile", [](auto& t) { t.DropOnSlot(2, t.bad_); }, 1},
        FlagCase{"FailedDropOverAFailedFile", [](auto& t) { t.DropOnSlot(4, t.bad_ + "x"); }, 0},
        FlagCase{"FailedDropBeforeALoadedFile", [](auto& t) { t.DropOnSlot(5, t.bad_); }, 0},
        FlagCase{"FailedDropAfterEveryFile", [](auto& t) { t.DropOnSlot(9, t.bad_); }, 0},
        FlagCase{"LoadedDrop", [](auto& t) { t.DropOnSlot(9, t.MakePng("n.png", 5, 5)); }, 1},
        FlagCase{"EmptyOntoEmpty", [](auto& t) { t.Move(10, 12); }, 0},
        FlagCase{"EmptyOntoLoaded", [](auto& t) { t.Move(10, 6); }, 1},
        FlagCase{"EmptyOntoFailed", [](auto& t) { t.Move(10, 4); }, 0},
        FlagCase{"LoadedPastEmptySlotsOnly", [](auto& t) { t.Move(6, 9); }, 0},
        FlagCase{"LoadedPastAFailedFile", [](auto& t) { t.Move(2, 5); }, 0},
        FlagCase{"LoadedOntoLoaded", [](auto& t) { t.Move(2, 6); }, 1},
        FlagCase{"OntoItself", [](auto& t) { t.Move(2, 2); }, 0},
        FlagCase{"SameColour", [](auto& t) { t.PickColour(0xFFFFFF); }, 0},
        FlagCase{"OtherColour", [](auto& t) { t.PickColour(0xFFFFFE); }, 1},
        FlagCase{"ColourCancelled", [](auto& t) { t.Route(MenuCommandEvent{kCmdColorBackground}); },
                 0},
        FlagCase{"SameMargin", [](auto& t) { t.SetMarginBox(10); }, 0},
        FlagCase{"OtherMargin", [](auto& t) { t.SetMarginBox(0); }, 1},
        FlagCase{"Vertical", [](auto& t) { t.window().vertical_option()->click(); }, 1},
        FlagCase{"HorizontalAgain", [](auto& t) { t.window().horizontal_option()->click(); }, 0},
        // A legend prints only under an image that is drawn.
        FlagCase{"LegendOnALoadedFile", [](auto& t) { t.SlotMenu(2, "Legend", "Harbour"); }, 1},
        FlagCase{"LegendOnAFailedFile", [](auto& t) { t.SlotMenu(4, "Legend", "Broken"); }, 0},
        FlagCase{"LegendOnAnEmptySlot", [](auto& t) { t.SlotMenu(8, "Legend", "Later"); }, 0},
        FlagCase{"LegendCancelled", [](auto& t) { t.SlotMenu(2, "Legend", ""); }, 0},
        FlagCase{"DeleteALoadedFile", [](auto& t) { t.SlotMenu(6, "Delete"); }, 1},
        FlagCase{"DeleteAFailedFile", [](auto& t) { t.SlotMenu(4, "Delete"); }, 1},
        FlagCase{"DeleteOnAnEmptySlot", [](auto& t) { t.SlotMenu(8, "Delete"); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnsavedFlagTest, VerticalOnAnEmptyPageChangesNothing) {
  Start();
  window().vertical_option()->click();
  EXPECT_EQ(app().page.orientation, StripOrientation::kVertical);
  EXPECT_EQ(app().page.unsaved_flag, 0);
}

TEST_F(UnsavedFlagTest, MovedFailedFileShiftsNothing) {
  Prepare();
  // The failed file travels with its slot, but takes no space wherever it
  // goes (it once took its margin away from before slot 6's image).
  Move(4, 8);
  EXPECT_EQ(app().page.unsaved_flag, 0);
  app().page.unsaved_flag = 0;
  Move(8, 7);
  EXPECT_EQ(app().page.unsaved_flag, 0);
}

}  // namespace
}  // namespace quillon::testing
