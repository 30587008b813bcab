// UnsavedFlag follows the strip that a save would write: a change that
// alters it raises the flag, one that leaves it as it was does not.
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
                 0}),
    [](const auto& info) { return std::string(info.param.name); });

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
