// The program by keyboard alone, and what assistive technology reads of it:
// real key events on the real widgets, the open dialog answered through the
// desktop, and names read back through QAccessible.
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QWindow>

#include "image/fill.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/image_writing.h"
#include "tests/app/app_fixture.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

// Counts every mouse event the application delivers.
class MouseCounter : public QObject {
 public:
  // A filter on the application object sees an event before its receiver does, whichever widget
  // that is. One click can pass here more than once, for the window and then for the widget, so a
  // count of zero is the figure to rely on.
  MouseCounter() { qApp->installEventFilter(this); }
  ~MouseCounter() override { qApp->removeEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
        ++count;
        break;
      default:
        break;
    }
    // False lets the event go on to its receiver; true would swallow it and change the behaviour
    // under test.
    return false;
  }
};

class KeyboardTest : public AppTest {
 protected:
  // Activation is asynchronous, and QApplication::focusWidget() gives null until the window is
  // active. Keys sent before that would miss the focused slot, so the tests wait here, and a
  // timeout fails the test before its body runs.
  void SetUp() override {
    Start();
    window().windowHandle()->requestActivate();
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return QGuiApplication::focusWindow() == window().windowHandle(); }));
  }
  QWidget* Focused() { return QApplication::focusWidget(); }
  // The receiver is looked up at each press, so after a key that moves the focus the next key goes
  // to the new widget, as on a real keyboard. With no focus the window itself gets the key.
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(Focused() ? Focused() : &window(), static_cast<Qt::Key>(key), mods);
  }
};

TEST_F(KeyboardTest, LoadMoveAndSaveWithoutTheMouse) {
  MouseCounter mouse;
  const std::string a = MakePng("a.png", 300, 200, 0x0000FF);
  const std::string b = MakePng("b.png", 100, 400, 0x00FF00);
  // Tab reaches the first slot.
  for (int i = 0; i < 40 && Focused() != &SlotView(1); ++i) Key(Qt::Key_Tab);
  // The loop above gives up after 40 Tabs, so a broken Tab order fails here instead of hanging.
  ASSERT_EQ(Focused(), &SlotView(1));
  // Enter opens the slot's menu; its new entry loads both files from here.
  desktop_.menu_choices.push_back("Load Images...");
  // Both answers must be queued before the key press, because the menu and the dialog run inside
  // it. This is one dialog returning two files, which fill slot 1 and the slot after it.
  desktop_.open_answers.push_back({a, b});
  Key(Qt::Key_Return);
  EXPECT_EQ(desktop_.log[0], "menu");
  EXPECT_EQ(desktop_.log[1], "open files Load Images");
  // A menu opened by key has no pointer position to use, so it stands at the slot's top left
  // corner.
  EXPECT_EQ(desktop_.menu_pos, SlotView(1).mapToGlobal(QPoint(0, 0)));
  EXPECT_EQ(app().page.Slot(1).path, a);
  EXPECT_EQ(app().page.Slot(2).path, b);
  // Right goes to slot 2, Ctrl+Right moves its image to slot 3 and the
  // focus goes with it.
  Key(Qt::Key_Right);
  ASSERT_EQ(Focused(), &SlotView(2));
  Key(Qt::Key_Right, Qt::ControlModifier);
  EXPECT_TRUE(app().page.Slot(2).path.empty());
  EXPECT_EQ(app().page.Slot(3).path, b);
  // The 100 x 400 picture is halved to fit the 200 x 200 tile, giving 50 x 200, while the slot it
  // left returns to the full empty size.
  EXPECT_EQ(SlotView(3).size(), QSize(50, 200));
  EXPECT_EQ(SlotView(2).size(), QSize(200, 200));
  EXPECT_EQ(Focused(), &SlotView(3));
  // Ctrl+S saves; the strip holds both images in their new order.
  const std::filesystem::path out = MakeTempDir();
  // The answer has no extension; entry 1 of the filters makes the file keys.png, which is read
  // back below.
  desktop_.save_answers.push_back(SaveDialogAnswer{(out / "keys").string(), 1});
  Key(Qt::Key_S, Qt::ControlModifier);
  std::optional<Image> strip = LoadImageFile((out / "keys.png").string());
  ASSERT_TRUE(strip);
  // Margins of 10 stand before, between and after the pictures, 430 in all. The height is the top
  // margin of 10 plus the taller picture's 400.
  EXPECT_EQ(strip->width(), 10 + 300 + 10 + 100 + 10);
  EXPECT_EQ(strip->height(), 410);
  // The second picture starts at x = 10 + 300 + 10 = 320, so 330 lies inside it. Row 300 is below
  // the end of the first picture at 10 + 200 = 210.
  const uint8_t* second = strip->Row(300) + 330 * strip->bytes_per_pixel();
  EXPECT_EQ(second[1], 0xFF);  // green, in B, G, R order
  EXPECT_EQ(app().page.unsaved_flag, 0);
  EXPECT_EQ(mouse.count, 0);
}

struct MenuKeyCase {
  const char* name;
  int key;
  Qt::KeyboardModifiers mods;
};

// No menu choice is queued, so each menu is dismissed and no command runs. The log is cleared for
// each case, and comparing it whole shows that one key opens exactly one menu.
TEST_F(KeyboardTest, EachMenuKeyOpensTheFocusedSlotsMenu) {
  const MenuKeyCase cases[] = {{"Enter", Qt::Key_Return, Qt::NoModifier},
                               {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
                               {"Menu", Qt::Key_Menu, Qt::NoModifier},
                               {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier}};
  for (const MenuKeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    desktop_.log.clear();
    SlotView(7).setFocus(Qt::TabFocusReason);
    Key(c.key, c.mods);
    EXPECT_EQ(desktop_.log, std::vector<std::string>{"menu"});
    EXPECT_EQ(app().page.context_slot, 7);
  }
}

TEST_F(KeyboardTest, FocusWalksTheSlotsAndTheBoardFollows) {
  SlotView(1).setFocus(Qt::TabFocusReason);
  QScrollBar* bar = window().slot_board()->horizontalScrollBar();
  EXPECT_EQ(bar->value(), 0);
  // 24 presses lead from slot 1 to slot 25.
  for (int n = 2; n <= 25; ++n) Key(Qt::Key_Right);
  EXPECT_EQ(Focused(), &SlotView(25));
  // The last slot is in view.
  const QRect view(QPoint(bar->value(), 0), window().slot_board()->viewport()->size());
  // The rectangle is the visible part of the board: its left edge is the scroll value and its size
  // that of the viewport. The slot's right edge must lie within it, not just its left.
  EXPECT_TRUE(view.contains(SlotView(25).geometry().topRight()));
  Key(Qt::Key_Right);  // no slot after the last
  EXPECT_EQ(Focused(), &SlotView(25));
  for (int n = 24; n >= 1; --n) Key(Qt::Key_Left);
  EXPECT_EQ(Focused(), &SlotView(1));
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(KeyboardTest, TheFocusStartsOnSlot1AndTabFollowsTheScreen) {
  EXPECT_EQ(Focused(), &SlotView(1));
  // The board is one stop: Tab leaves it for the controls, in the order
  // they stand on screen, and comes back to the slot it left.
  Key(Qt::Key_Right);
  Key(Qt::Key_Right);
  ASSERT_EQ(Focused(), &SlotView(3));
  MainWindow& w = window();
  // One full round of Tab, ending on the slot it started from. Of the two orientation buttons only
  // Horizontal is listed, since Tab stops once in a group of exclusive radio buttons, at the
  // checked one.
  const std::vector<QWidget*> order = {
      w.new_button(),        w.preview_button(),    w.save_button(),
      w.show_check(),        w.horizontal_option(), w.margin_spin(),
      w.background_button(), w.blend_check(),       &SlotView(3)};
  std::vector<QWidget*> reached;
  for (size_t i = 0; i < order.size(); ++i) {
    Key(Qt::Key_Tab);
    QWidget* now = Focused();
    // The spin box's focus lies in its line edit.
    reached.push_back(now && now->parentWidget() == w.margin_spin() ? w.margin_spin() : now);
  }
  EXPECT_EQ(reached, order);
  // Going backwards the board is a single stop too: from slot 3 the focus goes to the last
  // control, not to slot 2.
  Key(Qt::Key_Backtab);
  EXPECT_EQ(Focused(), w.blend_check());
  Key(Qt::Key_Tab);
  EXPECT_EQ(Focused(), &SlotView(3));
  Key(Qt::Key_End);
  EXPECT_EQ(Focused(), &SlotView(25));
  Key(Qt::Key_Home);
  EXPECT_EQ(Focused(), &SlotView(1));
}

TEST_F(KeyboardTest, DeleteF2AndUndoRedoKeys) {
  const std::string a = MakePng("a.png", 30, 20);
  DropOnSlot(2, a);
  // The drop itself gives slot 2 the focus, so the keys below act on it without a click.
  EXPECT_EQ(Focused(), &SlotView(2));
  desktop_.text_answers.push_back("Harbour");
  Key(Qt::Key_F2);
  // Nothing follows the last bar because the slot has no legend yet, so the prompt starts empty.
  EXPECT_EQ(desktop_.log.back(), "text Text to print|Write Text to print below for this image|");
  EXPECT_EQ(app().page.Slot(2).legend, "Harbour");
  // Deleting takes the image and its legend as one step, so a single undo must bring both back.
  Key(Qt::Key_Delete);
  EXPECT_EQ(app().page.Slot(2).path, "");
  EXPECT_EQ(Status(), "Image #2 deleted");
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(app().page.Slot(2).path, a);
  EXPECT_EQ(app().page.Slot(2).legend, "Harbour");
  Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(app().page.Slot(2).path, "");
  // The redo above deleted the image again. The first undo here restores it and the second takes
  // back the legend, so Ctrl+Y then redoes the legend alone.
  Key(Qt::Key_Z, Qt::ControlModifier);
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(app().page.Slot(2).legend, "");
  Key(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(app().page.Slot(2).legend, "Harbour");
}

TEST_F(KeyboardTest, AddImagesFillsFromTheFirstEmptySlot) {
  DropOnSlot(1, MakePng("first.png", 30, 20));
  // Slot 1 is taken, so the two files go to slots 2 and 3, and the status names the last one.
  desktop_.open_answers.push_back({MakePng("x.png", 20, 20), MakePng("y.png", 20, 20)});
  Key(Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(app().page.Slot(2).path, (dir_ / "x.png").string());
  EXPECT_EQ(app().page.Slot(3).path, (dir_ / "y.png").string());
  EXPECT_EQ(Status(), "Image: " + (dir_ / "y.png").string() + " Loaded");
  // Cancelling the dialog changes nothing.
  Key(Qt::Key_O, Qt::ControlModifier);
  // The queue of open answers is used up, so the second dialog returns no files, which counts as
  // cancelling. Slot 4 is where another file would have gone.
  EXPECT_TRUE(app().page.Slot(4).path.empty());
}

// Qt owns the interface it returns, so it must not be deleted here. An object without one reads as
// "(none)", which shows up plainly in a failed comparison.
std::string NameOf(QObject* object) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
  return accessible ? accessible->text(QAccessible::Name).toStdString() : "(none)";
}

std::string DescriptionOf(QObject* object) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(object);
  return accessible ? accessible->text(QAccessible::Description).toStdString() : "(none)";
}

using AccessibilityTest = AppTest;

TEST_F(AccessibilityTest, SlotsReadTheirNumberFileAndSize) {
  Start();
  EXPECT_EQ(NameOf(&SlotView(3)), "Slot 3: empty");
  EXPECT_FALSE(DescriptionOf(&SlotView(3)).empty());
  DropOnSlot(3, MakePng("holiday.png", 400, 300));
  // The size read out is that of the file, not of the thumbnail, which would be 200 x 150.
  EXPECT_EQ(NameOf(&SlotView(3)), "Slot 3: holiday.png, 400 x 300");
  // The drop is routed directly, with no drag started before it, so the source slot has to be set
  // by hand.
  app().page.drag_source = SlotView(3).handle();
  Route(DropEvent{SlotView(5).handle(), DropKind::kInternalDrag, ""});
  EXPECT_EQ(NameOf(&SlotView(3)), "Slot 3: empty");
  EXPECT_EQ(NameOf(&SlotView(5)), "Slot 5: holiday.png, 400 x 300");
  Route(ControlEvent{kNewButton, ControlKind::kClick});
  EXPECT_EQ(NameOf(&SlotView(5)), "Slot 5: empty");
}

TEST_F(AccessibilityTest, SlotsAreItemsOfAListNamedSlotsAndNameTheirLegend) {
  Start();
  QAccessibleInterface* slot = QAccessible::queryAccessibleInterface(&SlotView(2));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->role(), QAccessible::ListItem);
  QAccessibleInterface* list = slot->parent();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::List);
  EXPECT_EQ(list->text(QAccessible::Name).toStdString(), "Slots");
  // The list holds one child for each slot and nothing else, so a reader's item count matches the
  // slot numbers.
  EXPECT_EQ(list->childCount(), 25);
  DropOnSlot(2, MakePng("pier.png", 40, 30));
  desktop_.text_answers.push_back("Old pier");
  // The command acts on the slot whose menu was opened last. No menu opens here, so the test names
  // the slot itself.
  app().page.context_slot = 2;
  Route(MenuCommandEvent{kCmdLegend});
  EXPECT_EQ(NameOf(&SlotView(2)), "Slot 2: pier.png, 40 x 30, legend: Old pier");
  // The legend goes with its image when the image moves.
  Route(ControlEvent{SlotView(2).handle(), ControlKind::kMovePrevious});
  EXPECT_EQ(NameOf(&SlotView(1)), "Slot 1: pier.png, 40 x 30, legend: Old pier");
  EXPECT_EQ(NameOf(&SlotView(2)), "Slot 2: empty");
}

TEST_F(AccessibilityTest, ADamagedFileSaysSoOnItsSlot) {
  Start();
  // A JPEG cut short still decodes, with grey rows for the missing part.
  const std::string whole = MakePng("unused.png", 1, 1);
  const std::string cut = (dir_ / "cut.jpg").string();
  std::optional<Image> photo = CreateFilledImage(800, 800, 0x3366CC);
  ASSERT_TRUE(photo && SaveImageFile(*photo, cut, ImageFormat::Jpeg));
  // Keeping three quarters of the bytes leaves the header and the first rows readable, so the load
  // succeeds with a warning instead of failing.
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) * 3 / 4);
  DropOnSlot(2, cut);
  // The status keeps its text; the slot tells of the damage.
  EXPECT_EQ(Status(), "Image: " + cut + " Loaded");
  // The tooltip holds the path and, on a second line, the decoder's own message.
  EXPECT_EQ(SlotView(2).toolTip().toStdString(), cut + "\ndamaged: Premature end of JPEG file");
  EXPECT_NE(DescriptionOf(&SlotView(2)).find("damaged: Premature end of JPEG file"),
            std::string::npos);
  // A sound file in the same slot is not called damaged.
  DropOnSlot(2, whole);
  // The tooltip is compared whole, so a damage note left over from the previous file would fail
  // here.
  EXPECT_EQ(SlotView(2).toolTip().toStdString(), whole);
  EXPECT_EQ(DescriptionOf(&SlotView(2)).find("damaged"), std::string::npos);
}

TEST_F(AccessibilityTest, EveryControlHasANameAndADescription) {
  Start();
  MainWindow& w = window();
  // The controls have different classes, so each is cast to QWidget* to fit one pair type. The
  // margin label and its spin box share a name, and the status field reads as the drop hint
  // because nothing has been loaded yet.
  const std::vector<std::pair<QWidget*, std::string>> controls{
      {static_cast<QWidget*>(w.slot_board()), "Slots"},
      {static_cast<QWidget*>(w.margin_spin()), "Margins"},
      {static_cast<QWidget*>(w.margin_label()), "Margins"},
      {static_cast<QWidget*>(w.background_button()), "Background Color"},
      {static_cast<QWidget*>(w.save_button()), "Save"},
      {static_cast<QWidget*>(w.preview_button()), "Preview"},
      {static_cast<QWidget*>(w.new_button()), "New"},
      {static_cast<QWidget*>(w.show_check()), "and Show."},
      {static_cast<QWidget*>(w.corner_icon()), "Quillon GFX"},
      {static_cast<QWidget*>(w.strip_frame()), "Image Strip"},
      {static_cast<QWidget*>(w.options_frame()), "Options"},
      {static_cast<QWidget*>(w.horizontal_option()), "Horizontal"},
      {static_cast<QWidget*>(w.vertical_option()), "Vertical"},
      {static_cast<QWidget*>(w.viewer_label()), "(Default Viewer)"},
      {static_cast<QWidget*>(w.color_swatch()), "Background colour sample"},
      {static_cast<QWidget*>(w.status_field(0)), kDropHint},
  };
  for (const auto& [control, name] : controls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(NameOf(control), name);
    EXPECT_FALSE(DescriptionOf(control).empty());
  }
}

}  // namespace
}  // namespace quillon::testing
