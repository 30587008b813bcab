// Undo and Redo over every change of the page, moves that keep every image,
// and Add Images around full slots.
#include "app/page_history.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QUndoStack>
#include <functional>

#include "tests/app/app_fixture.h"

namespace quillon::testing {
namespace {

// Slots count from 1 and their view handles follow one another, so slot n has the handle kSlot1 +
// n - 1; slot 4, for example, is kSlot1 + 3.
constexpr ViewHandle kSlot1 = kFirstSlotViewHandle;

// The using-declarations make the fixture's members public here, because the change lambdas and
// Shown are not members of the class and reach them through a PageHistoryTest reference.
class PageHistoryTest : public AppTest {
 public:
  using AppTest::app;
  using AppTest::desktop_;
  using AppTest::DropOnSlot;
  using AppTest::Route;
  using AppTest::SlotView;
  using AppTest::window;

  // Slots 1 and 2 hold files with legends, slot 3 is empty; the page is
  // saved as it stands, so that it is clean.
  void Prepare() {
    // Leaves three changes in the history: two loads and one legend. The legend's answer is queued
    // before EditLegend, which uses it up. The page is made clean in two places: the flag on the
    // page itself, and the mark by which Undo and Redo later tell whether they are back at the
    // saved page.
    Start();
    one_ = MakePng("one.png", 30, 20, 0x0000FF);
    two_ = MakePng("two.png", 40, 50, 0x00FF00);
    three_ = MakePng("three.png", 60, 10, 0xFF0000);
    DropOnSlot(1, one_);
    DropOnSlot(2, two_);
    desktop_.text_answers.push_back("first");
    EditLegend(1);
    app().page.unsaved_flag = 0;
    MarkPageClean(app());
  }
  // Sets the slot the legend command acts on, then sends the command. A text answer must already
  // be queued in desktop_.text_answers.
  void EditLegend(int slot) {
    app().page.context_slot = slot;
    Route(MenuCommandEvent{kCmdLegend});
  }
  // The source is kept in the page as a view handle and the target travels in the event; moving 1
  // to 4 gives kSlot1 and kSlot1 + 3. The text is empty, as no files are dropped.
  void DragSlot(int from, int to) {
    app().page.drag_source = kSlot1 + from - 1;
    Route(DropEvent{kSlot1 + to - 1, DropKind::kInternalDrag, ""});
  }
  QUndoStack& history() { return *app().history; }
  std::string UndoItem() { return window().menu_action(kCmdUndo)->text().toStdString(); }

  std::string one_, two_, three_;
};

struct ChangeCase {
  const char* name;
  std::function<void(PageHistoryTest&)> change;
  const char* undo_item;  // the Edit menu's Undo item after the change
};

class UndoRedoTest : public PageHistoryTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(UndoRedoTest, UndoGivesThePageBeforeAndRedoThePageAfter) {
  Prepare();
  const PageSnapshot before = TakeSnapshot(app());
  const int16_t flag_before = app().page.unsaved_flag;
  GetParam().change(*this);
  const PageSnapshot after = TakeSnapshot(app());
  const int16_t flag_after = app().page.unsaved_flag;
  // The test stops if the change did nothing, since the page would then equal both snapshots and
  // the checks after Undo would prove nothing.
  ASSERT_FALSE(after.SamePage(before));
  EXPECT_EQ(UndoItem(), GetParam().undo_item);

  Route(MenuCommandEvent{kCmdUndo});
  // The same thumbnails come back (the very images, so no file was decoded
  // again), with their files, legends, tooltips and options.
  EXPECT_TRUE(TakeSnapshot(app()).SamePage(before));
  EXPECT_EQ(app().page.unsaved_flag, flag_before);
  EXPECT_EQ(window().margin_spin()->value(), before.margin);
  EXPECT_EQ(window().vertical_option()->isChecked(),
            before.orientation == StripOrientation::kVertical);
  EXPECT_EQ(window().blend_check()->isChecked(), before.blend_transparency);

  // Undo has just set the spin box and options back. Had that been taken for a new change, the
  // undo stack would have dropped what could be redone, and the page could not return to its later
  // state here.
  Route(MenuCommandEvent{kCmdRedo});
  EXPECT_TRUE(TakeSnapshot(app()).SamePage(after));
  EXPECT_EQ(app().page.unsaved_flag, flag_after);
  EXPECT_EQ(window().margin_spin()->value(), after.margin);
  EXPECT_EQ(window().blend_check()->isChecked(), after.blend_transparency);

  // A new change after an undo leaves nothing to redo.
  Route(MenuCommandEvent{kCmdUndo});
  EXPECT_TRUE(history().canRedo());
  // Slot 5 is touched by none of the listed changes, so this load is a new change in each case and
  // cuts off the redo branch.
  DropOnSlot(5, three_);
  EXPECT_FALSE(history().canRedo());
  EXPECT_FALSE(window().menu_action(kCmdRedo)->isEnabled());
}

// Each row runs as a test of its own, starting from a fresh Prepare. The row's name becomes part
// of the test's name, so it may hold only letters, digits and underscores and must not repeat.
INSTANTIATE_TEST_SUITE_P(
    Changes, UndoRedoTest,
    ::testing::Values(
        ChangeCase{"LoadOne", [](PageHistoryTest& t) { t.DropOnSlot(3, t.three_); },
                   "&Undo Load Image\tControl + Z"},
        ChangeCase{"LoadOntoFull", [](PageHistoryTest& t) { t.DropOnSlot(1, t.three_); },
                   "&Undo Load Image\tControl + Z"},
        ChangeCase{"LoadSeveral",
                   [](PageHistoryTest& t) { t.DropOnSlot(2, t.three_ + "\n" + t.one_); },
                   "&Undo Load Images\tControl + Z"},
        ChangeCase{"DragOntoEmpty", [](PageHistoryTest& t) { t.DragSlot(1, 4); },
                   "&Undo Move Image\tControl + Z"},
        ChangeCase{"DragOntoFull", [](PageHistoryTest& t) { t.DragSlot(1, 2); },
                   "&Undo Move Image\tControl + Z"},
        ChangeCase{"KeyMove",
                   [](PageHistoryTest& t) {
                     t.Route(ControlEvent{kSlot1, ControlKind::kMoveNext});
                   },
                   "&Undo Move Image\tControl + Z"},
        ChangeCase{"DeleteKey",
                   [](PageHistoryTest& t) {
                     t.Route(ControlEvent{kSlot1, ControlKind::kDeleteKey});
                   },
                   "&Undo Delete Image\tControl + Z"},
        ChangeCase{"Legend",
                   [](PageHistoryTest& t) {
                     // The answer goes into the queue first, because the command asks for the text
                     // while it runs; the background colour below works the same way.
                     t.desktop_.text_answers.push_back("second");
                     t.EditLegend(2);
                   },
                   "&Undo Edit Legend\tControl + Z"},
        ChangeCase{"NewPage", [](PageHistoryTest& t) { t.Route(MenuCommandEvent{kCmdNewPage}); },
                   "&Undo New Page\tControl + Z"},
        ChangeCase{"Margin", [](PageHistoryTest& t) { t.window().margin_spin()->setValue(25); },
                   "&Undo Change Margin\tControl + Z"},
        ChangeCase{"Orientation",
                   [](PageHistoryTest& t) { t.window().vertical_option()->setChecked(true); },
                   "&Undo Change Orientation\tControl + Z"},
        ChangeCase{"Background",
                   [](PageHistoryTest& t) {
                     t.desktop_.colors.push_back(Color{0x123456});
                     t.Route(MenuCommandEvent{kCmdColorBackground});
                   },
                   "&Undo Change Background Color\tControl + Z"},
        ChangeCase{"Blend", [](PageHistoryTest& t) { t.window().blend_check()->setChecked(true); },
                   "&Undo Change Blend Transparency\tControl + Z"}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

TEST_F(PageHistoryTest, UndoingToTheSavedPageClearsTheUnsavedFlag) {
  Prepare();
  DropOnSlot(3, three_);
  EXPECT_EQ(app().page.unsaved_flag, 1);
  // The page was marked clean after three changes and the load is the fourth. This Undo returns to
  // three, the saved page; the next one goes to two, before the legend, which differs from the
  // saved page again.
  Route(MenuCommandEvent{kCmdUndo});
  EXPECT_EQ(app().page.unsaved_flag, 0);
  // Undone past the saved page, the page is unsaved again.
  Route(MenuCommandEvent{kCmdUndo});
  EXPECT_EQ(app().page.Slot(1).legend, "");
  EXPECT_EQ(app().page.unsaved_flag, 1);
  EXPECT_EQ(window().menu_action(kCmdRedo)->text().toStdString(),
            "&Redo Edit Legend\tControl + Shift + Z");
}

TEST_F(PageHistoryTest, NewPageIsCleanAndItsUndoBringsThePageBackUnsaved) {
  Prepare();
  DropOnSlot(3, three_);
  Route(MenuCommandEvent{kCmdNewPage});
  // A new page has nothing to save, even though the page it replaced was unsaved. Undo has to
  // bring back that page's own state, with the load into slot 3 still unsaved.
  EXPECT_EQ(app().page.unsaved_flag, 0);
  Route(MenuCommandEvent{kCmdUndo});
  EXPECT_EQ(app().page.Slot(3).path, three_);
  EXPECT_EQ(app().page.unsaved_flag, 1);
}

TEST_F(PageHistoryTest, TypedMarginIsOneChange) {
  Prepare();
  // Typing 25 passes through 2, so the spin box reports two values in a row. They must merge into
  // one history entry that keeps the value from before the first, so one Undo leads to 10, not to
  // 2.
  window().margin_spin()->setValue(2);
  window().margin_spin()->setValue(25);
  EXPECT_EQ(history().count(), 4);  // two loads, the legend and one margin
  Route(MenuCommandEvent{kCmdUndo});
  EXPECT_EQ(app().page.margin, 10);
  EXPECT_EQ(window().margin_spin()->value(), 10);
}

struct SlotShown {
  std::string path;
  std::string legend;
  std::string tooltip;
  QSize view_size;
};

SlotShown Shown(PageHistoryTest& t, int slot) {
  const SlotRecord& record = t.app().page.Slot(slot);
  return SlotShown{record.path, record.legend, t.SlotView(slot).toolTip().toStdString(),
                   t.SlotView(slot).size()};
}

TEST_F(PageHistoryTest, CtrlRightAndLeftSwapNeighboursWithEverything) {
  Prepare();
  Route(ControlEvent{kSlot1, ControlKind::kMoveNext});
  SlotShown first = Shown(*this, 1);
  SlotShown second = Shown(*this, 2);
  EXPECT_EQ(first.path, two_);
  EXPECT_EQ(first.legend, "");
  EXPECT_EQ(first.tooltip, two_);
  // The view takes the picture's shape scaled to fit 200 x 200: 40 x 50 grows by 4 to 160 x 200,
  // and 30 x 20 becomes 200 x 133, with the fraction of 133.3 dropped. The record's width stays
  // that of the file, 30.
  EXPECT_EQ(first.view_size, QSize(160, 200));
  EXPECT_EQ(second.path, one_);
  EXPECT_EQ(second.legend, "first");
  EXPECT_EQ(second.tooltip, one_);
  EXPECT_EQ(second.view_size, QSize(200, 133));
  EXPECT_EQ(app().page.Slot(2).width, 30);
  // The focus goes along with the moved image, so pressing the key again moves the same image on.
  EXPECT_EQ(QApplication::focusWidget(), &SlotView(2));
  // Back again, and on past the empty slot 3: nothing is lost on the way.
  Route(ControlEvent{kSlot1 + 1, ControlKind::kMovePrevious});
  EXPECT_EQ(app().page.Slot(1).path, one_);
  EXPECT_EQ(app().page.Slot(2).path, two_);
  // The neighbour is the empty slot 3, so the swap leaves slot 2 empty, and its view returns to
  // the full 200 x 200.
  Route(ControlEvent{kSlot1 + 1, ControlKind::kMoveNext});
  EXPECT_EQ(app().page.Slot(2).path, "");
  EXPECT_EQ(app().page.Slot(3).path, two_);
  EXPECT_EQ(SlotView(2).size(), QSize(200, 200));
}

TEST_F(PageHistoryTest, DragOntoAFullSlotReplacesItAndUndoBringsItBack) {
  Prepare();
  // Comparing pointers later shows that Undo brings back the same image object, not an equal one
  // decoded again. Holding it here also keeps it alive, so its address cannot be reused by another
  // image.
  const std::shared_ptr<const Image> two_picture = SlotView(2).owned_image();
  DragSlot(1, 2);
  EXPECT_EQ(app().page.Slot(2).path, one_);
  EXPECT_EQ(app().page.Slot(2).legend, "first");
  EXPECT_EQ(app().page.Slot(1).path, "");
  Route(MenuCommandEvent{kCmdUndo});
  EXPECT_EQ(app().page.Slot(1).path, one_);
  EXPECT_EQ(app().page.Slot(2).path, two_);
  EXPECT_EQ(SlotView(2).owned_image(), two_picture);
  EXPECT_EQ(SlotView(2).toolTip().toStdString(), two_);
}

TEST_F(PageHistoryTest, AddImagesFillsOnlyTheEmptySlots) {
  Start();
  for (int slot : {1, 3, 5})
    DropOnSlot(slot, MakePng("full" + std::to_string(slot) + ".png", 9, 9));
  std::vector<std::string> chosen;
  for (const char* name : {"a.png", "b.png", "c.png", "d.png"})
    chosen.push_back(MakePng(name, 8, 8));
  // One answer is a whole list, as if four files were chosen in one dialog. With slots 1, 3 and 5
  // full, they go in order to 2, 4, 6 and 7, and the focus to the first one filled.
  desktop_.open_answers.push_back(chosen);
  Route(MenuCommandEvent{kCmdAddImages});
  const std::vector<std::pair<int, std::string>> expected = {
      {1, "full1.png"}, {2, "a.png"}, {3, "full3.png"}, {4, "b.png"},
      {5, "full5.png"}, {6, "c.png"}, {7, "d.png"},     {8, ""}};
  for (const auto& [slot, name] : expected) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(app().page.Slot(slot).path, name.empty() ? "" : (dir_ / name).string());
  }
  EXPECT_EQ(QApplication::focusWidget(), &SlotView(2));
  // One Undo takes the whole choice back.
  Route(MenuCommandEvent{kCmdUndo});
  EXPECT_EQ(app().page.Slot(2).path, "");
  EXPECT_EQ(app().page.Slot(7).path, "");
  EXPECT_EQ(app().page.Slot(3).path, (dir_ / "full3.png").string());
}

TEST_F(PageHistoryTest, AddImagesWithTooFewEmptySlotsLeavesTheRestOut) {
  Start();
  std::vector<std::string> full;
  for (int slot = 1; slot <= 25; ++slot) {
    if (slot != 4 && slot != 20)
      full.push_back(MakePng("f" + std::to_string(slot) + ".png", 4, 4));
    else
      full.push_back("");
  }
  for (int slot = 1; slot <= 25; ++slot) {
    if (!full[slot - 1].empty()) DropOnSlot(slot, full[slot - 1]);
  }
  // Three files meet two empty slots, 4 and 20. The first two fill them in order and z.png is left
  // out; the full slots in between, such as 5, stay as they are.
  desktop_.open_answers.push_back(
      {MakePng("x.png", 5, 5), MakePng("y.png", 5, 5), MakePng("z.png", 5, 5)});
  Route(MenuCommandEvent{kCmdAddImages});
  EXPECT_EQ(app().page.Slot(4).path, (dir_ / "x.png").string());
  EXPECT_EQ(app().page.Slot(20).path, (dir_ / "y.png").string());
  EXPECT_EQ(app().page.Slot(5).path, full[4]);
  // The message counts the files left out, with "image" for one and "images" for the two of the
  // next round.
  EXPECT_EQ(Status(), "Error - 1 image left out: no slot after slot 25");
  // With no empty slot at all, nothing is loaded and all are left out.
  desktop_.open_answers.push_back({MakePng("w.png", 5, 5), MakePng("v.png", 5, 5)});
  Route(MenuCommandEvent{kCmdAddImages});
  EXPECT_EQ(Status(), "Error - 2 images left out: no slot after slot 25");
  EXPECT_EQ(app().page.Slot(4).path, (dir_ / "x.png").string());
}

}  // namespace
}  // namespace quillon::testing
