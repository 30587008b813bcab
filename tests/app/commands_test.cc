// Which handler each event reaches, and the window commands themselves.
#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QWindow>

#include "app/preview.h"
#include "app/window_commands.h"
#include "tests/app/app_fixture.h"
#include "tests/support/compose.h"

namespace quillon::testing {
namespace {

struct RouteCase {
  const char* name;
  ProgramEvent event;
  // What the event led to, as Effects() writes it; "" when nothing.
  const char* effect;
};

// What handlers did to a prepared page, for the tables of events and actions.
class EffectTest : public AppTest {
 protected:
  // A page whose every handler leaves a trace: slot 2 holds a file, so the
  // strip is not empty, a right click chose slot 1, and the board stands at
  // a place no layout gives it.
  void Prepare() {
    // The order matters: starting and dropping a file can change the flag, the status line and the
    // log, so these are cleared or recorded only afterwards.
    Start();
    two_ = MakePng("two.png", 30, 20);
    DropOnSlot(2, two_);
    // With nothing unsaved, the quit and close rows end the program without a question, so their
    // effect is "ended" alone.
    app().page.unsaved_flag = 0;
    app().page.context_slot = 1;
    // Slot 2's view is the source of the drag, so an internal drop on slot 1 moves the file of
    // slot 2 there.
    app().page.drag_source = kFirstSlotViewHandle + 1;
    window().slot_board()->setGeometry(sentinel_);
    status_before_ = Status();
    desktop_.log.clear();
  }

  // Turns what changed since Prepare into one line of words, first the desktop calls in their
  // order, then the state checks in the fixed order below. A table row must list its words in that
  // same order, as in "reset unsaved status" for a deleted slot 2.
  std::string Effects() {
    std::string effects;
    auto add = [&effects](const std::string& what) {
      effects += (effects.empty() ? "" : " ") + what;
    };
    // Just the word before the first space is kept: "message About...|..." gives "message", and an
    // entry without a space, such as "save", is kept whole.
    for (const std::string& call : desktop_.log) add(call.substr(0, call.find(' ')));
    if (StripNow().images.empty()) add("reset");
    // A move need not change the strip (slot 2 onto empty slot 1 does not),
    // so the move shows in the slots and the flag is a trace of its own.
    if (app().page.Slot(1).path == two_) add("moved");
    if (app().page.unsaved_flag != 0) add("unsaved");
    if (window().menu_action(kCmdStayOnTop)->isChecked()) add("top");
    if (end_calls_ > 0) add("ended");
    if (app().preview) add("preview");
    if (window().slot_board()->geometry() != sentinel_) add("layout");
    if (Status() != status_before_) add("status");
    return effects;
  }

  // A place no layout gives the board.
  QRect sentinel_{1, 2, 3, 4};
  std::string status_before_;
  std::string two_;
};

class RouteTest : public EffectTest, public ::testing::WithParamInterface<RouteCase> {};

// Compares the whole line, so a second handler that leaves a trace fails the row just as a missing
// one does. A row with "" demands that no trace is left.
TEST_P(RouteTest, EventReachesItsHandlerOnly) {
  Prepare();
  Route(GetParam().event);
  EXPECT_EQ(Effects(), GetParam().effect);
}

ControlEvent Click(ViewHandle control) { return ControlEvent{control, ControlKind::kClick}; }
// Slot views have consecutive handles, so kSlot1 + 1 in the rows below is slot 2's view.
constexpr ViewHandle kSlot1 = kFirstSlotViewHandle;

// No answer is queued for a dialog, so the rows that open one expect its call alone and no change
// to the page. The name of a row becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Events, RouteTest,
    ::testing::Values(
        RouteCase{"CmdNewPage", MenuCommandEvent{kCmdNewPage}, "reset"},
        RouteCase{"CmdSavePage", MenuCommandEvent{kCmdSavePage}, "save"},
        RouteCase{"CmdColorBackground", MenuCommandEvent{kCmdColorBackground}, "color"},
        RouteCase{"CmdStayOnTop", MenuCommandEvent{kCmdStayOnTop}, "top"},
        RouteCase{"CmdQuit", MenuCommandEvent{kCmdQuit}, "ended"},
        RouteCase{"CmdAbout", MenuCommandEvent{kCmdAbout}, "message"},
        RouteCase{"Cmd6", MenuCommandEvent{kCmdNone}, ""},
        RouteCase{"CmdInformations", MenuCommandEvent{kCmdInformations}, "message"},
        RouteCase{"CmdLegend", MenuCommandEvent{kCmdLegend}, "text"},
        RouteCase{"CmdDelete", MenuCommandEvent{kCmdDelete}, ""},
        RouteCase{"CmdAddImages", MenuCommandEvent{kCmdAddImages}, "open"},
        RouteCase{"CmdLoadImages", MenuCommandEvent{kCmdLoadImages}, "open"},
        // Undo takes back the load of slot 2's file; nothing is left to redo.
        RouteCase{"CmdUndo", MenuCommandEvent{kCmdUndo}, "reset"},
        RouteCase{"CmdRedo", MenuCommandEvent{kCmdRedo}, ""},
        RouteCase{"Cmd14", MenuCommandEvent{14}, ""},
        RouteCase{"CmdNegative", MenuCommandEvent{-1}, ""},
        RouteCase{"ClickSlotBoard", Click(kSlotBoard), ""},
        RouteCase{"ClickMarginSpin", Click(kMarginSpin), ""},
        RouteCase{"ClickBackgroundButton", Click(kBackgroundButton), "color"},
        RouteCase{"ClickSaveButton", Click(kSaveButton), "save"},
        RouteCase{"ClickPreviewButton", Click(kPreviewButton), "preview"},
        RouteCase{"ClickNewButton", Click(kNewButton), "reset"},
        RouteCase{"ClickShowCheck", Click(kShowCheck), ""},
        RouteCase{"ClickCornerIcon", Click(kCornerIcon), ""},
        RouteCase{"ClickHorizontalOption", Click(kHorizontalOption), ""},
        RouteCase{"ClickColorSwatch", Click(kColorSwatch), ""},
        RouteCase{"ClickPreviewSaveButton", Click(kPreviewSaveButton), "save"},
        RouteCase{"ClickPreviewCloseWithoutPreview", Click(kPreviewCloseButton), ""},
        RouteCase{"ClickSlotView", Click(kSlot1), ""},
        RouteCase{"OtherKindOnSaveButton", ControlEvent{kSaveButton, ControlKind::kOther}, ""},
        RouteCase{"RightClickSaveButton", ControlEvent{kSaveButton, ControlKind::kRightClick}, ""},
        RouteCase{"RightClickSlot", ControlEvent{kSlot1, ControlKind::kRightClick}, "menu"},
        RouteCase{"RightClickCornerIcon", ControlEvent{kCornerIcon, ControlKind::kRightClick}, ""},
        RouteCase{"DragStartSlot", ControlEvent{kSlot1, ControlKind::kDragStart}, "drag"},
        RouteCase{"DragStartCornerIcon", ControlEvent{kCornerIcon, ControlKind::kDragStart}, ""},
        RouteCase{"MenuKeySlot", ControlEvent{kSlot1, ControlKind::kMenuKey}, "menu"},
        RouteCase{"MenuKeyCornerIcon", ControlEvent{kCornerIcon, ControlKind::kMenuKey}, ""},
        // Slot 2's file moves onto slot 1, as a drag there would move it.
        RouteCase{"MovePreviousSlot2", ControlEvent{kSlot1 + 1, ControlKind::kMovePrevious},
                  "moved"},
        RouteCase{"MovePreviousSlot1", ControlEvent{kSlot1, ControlKind::kMovePrevious}, ""},
        RouteCase{"FocusNextSlot", ControlEvent{kSlot1, ControlKind::kFocusNext}, ""},
        RouteCase{"FocusLastSlot", ControlEvent{kSlot1, ControlKind::kFocusLast}, ""},
        // Slot 2's file leaves the page, and its status says so.
        RouteCase{"DeleteKeySlot2", ControlEvent{kSlot1 + 1, ControlKind::kDeleteKey},
                  "reset unsaved status"},
        RouteCase{"DeleteKeyEmptySlot", ControlEvent{kSlot1, ControlKind::kDeleteKey}, ""},
        RouteCase{"LegendKeySlot", ControlEvent{kSlot1, ControlKind::kLegendKey}, "text"},
        RouteCase{"CloseMainWindow", CloseRequestEvent{kMainWindowNumber}, "ended"},
        RouteCase{"CloseAbsentPreview", CloseRequestEvent{kPreviewWindowNumber}, ""},
        RouteCase{"CloseWindow2", CloseRequestEvent{2}, ""},
        RouteCase{"SizeMainWindow", SizeEvent{kMainWindowNumber}, "layout"},
        RouteCase{"SizeAbsentPreview", SizeEvent{kPreviewWindowNumber}, ""},
        // The failed file in slot 1 shifts slot 2's image by a margin.
        // The failed file takes no space, so the strip stays as it was.
        RouteCase{"DropFiles", DropEvent{kSlot1, DropKind::kFiles, "/no/such/file.png"}, "status"},
        RouteCase{"DropFilesOnButton", DropEvent{kSaveButton, DropKind::kFiles, "/x.png"}, ""},
        RouteCase{"DropInternal", DropEvent{kSlot1, DropKind::kInternalDrag, ""}, "moved"},
        RouteCase{"DropInternalOnCorner", DropEvent{kCornerIcon, DropKind::kInternalDrag, ""}, ""}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

using CommandsTest = AppTest;

// Goes through both ways out of the preview, its close button and a close request for its window,
// and reopens it in between. Saving from it and resizing it must leave it open, and closing it
// must not end the program.
TEST_F(CommandsTest, PreviewButtonsReachThePreview) {
  Start();
  Route(Click(kPreviewButton));
  ASSERT_TRUE(app().preview);
  Route(Click(kPreviewSaveButton));
  EXPECT_EQ(desktop_.log, std::vector<std::string>{"save"});
  Route(SizeEvent{kPreviewWindowNumber});
  EXPECT_TRUE(app().preview);
  Route(Click(kPreviewCloseButton));
  EXPECT_FALSE(app().preview);
  Route(Click(kPreviewButton));
  Route(CloseRequestEvent{kPreviewWindowNumber});
  EXPECT_FALSE(app().preview);
  EXPECT_EQ(end_calls_, 0);
}

// A Color holds red in its lowest byte, so 0x0000FF becomes QColor(255, 0, 0). The colour has to
// reach the swatch, the board's inner widget and the board's viewport, each checked by its own
// palette.
TEST_F(CommandsTest, ChosenColourPaintsBoardAndSwatch) {
  Start();
  desktop_.colors.push_back(Color{0x0000FF});  // pure red
  Route(MenuCommandEvent{kCmdColorBackground});
  EXPECT_EQ(desktop_.color_initial, 0xFFFFFFu);
  EXPECT_EQ(app().page.background_color, 0x0000FFu);
  EXPECT_EQ(app().page.unsaved_flag, 1);
  const QColor red(255, 0, 0);
  EXPECT_EQ(window().color_swatch()->palette().color(QPalette::Window), red);
  EXPECT_EQ(window().board_inner()->palette().color(QPalette::Window), red);
  EXPECT_EQ(window().slot_board()->viewport()->palette().color(QPalette::Window), red);
  // The next chooser starts from the colour now in use.
  Route(Click(kBackgroundButton));
  EXPECT_EQ(desktop_.color_initial, 0x0000FFu);
}

// An empty colors queue makes the fake chooser answer as if cancelled. The call is still logged,
// but neither the colour nor the unsaved flag may change.
TEST_F(CommandsTest, CancelledColourChangesNothing) {
  Start();
  Route(MenuCommandEvent{kCmdColorBackground});
  EXPECT_EQ(desktop_.log, std::vector<std::string>{"color"});
  EXPECT_EQ(app().page.background_color, 0xFFFFFFu);
  EXPECT_EQ(app().page.unsaved_flag, 0);
  EXPECT_EQ(window().color_swatch()->palette().color(QPalette::Window), QColor(255, 255, 255));
}

TEST_F(CommandsTest, StayOnTopTwiceGivesAnOrdinaryWindowAgain) {
  Start();
  const QRect before = window().geometry();
  QWindow* native = window().windowHandle();
  ASSERT_NE(native, nullptr);
  Route(MenuCommandEvent{kCmdStayOnTop});
  EXPECT_TRUE(window().menu_action(kCmdStayOnTop)->isChecked());
  EXPECT_TRUE(native->flags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window().windowHandle(), native);  // not re-created
  // QWidget::setWindowFlags hides the window, so a switch made that way without showing it again
  // fails here.
  EXPECT_TRUE(window().isVisible());
  EXPECT_EQ(window().geometry(), before);
  Route(MenuCommandEvent{kCmdStayOnTop});
  EXPECT_FALSE(window().menu_action(kCmdStayOnTop)->isChecked());
  EXPECT_FALSE(native->flags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window().geometry(), before);
}

// A checkable QAction flips its own mark when triggered, before the command runs. A handler that
// flipped it again would leave it as it was, so this test goes through trigger() while the one
// above sends the command alone.
TEST_F(CommandsTest, MenuItemClickTogglesStayOnTopOnce) {
  Start();
  window().menu_action(kCmdStayOnTop)->trigger();
  EXPECT_TRUE(window().menu_action(kCmdStayOnTop)->isChecked());
  window().menu_action(kCmdStayOnTop)->trigger();
  EXPECT_FALSE(window().menu_action(kCmdStayOnTop)->isChecked());
}

TEST_F(CommandsTest, AboutShowsThreeLines) {
  Start();
  Route(MenuCommandEvent{kCmdAbout});
  EXPECT_EQ(desktop_.log,
            std::vector<std::string>{"message About...|Quillon GFX - v0.3\r\n" +
                                     std::string(kTestNotice) + "\r\n" + kTestContact});
}

TEST_F(CommandsTest, QuitWithoutChangesAsksNothing) {
  Start();
  Route(MenuCommandEvent{kCmdQuit});
  EXPECT_TRUE(desktop_.log.empty());
  EXPECT_EQ(end_calls_, 1);
  EXPECT_FALSE(window().isVisible());
  // Nothing runs once the program has ended.
  Route(MenuCommandEvent{kCmdAbout});
  EXPECT_TRUE(desktop_.log.empty());
}

constexpr char kQuitQuestion[] = "yesno Attention|A file was created but not saved\r\nSauve now ?";

// One way through the quit question and what must hold afterwards. save_name comes without an
// extension while written has one, because the save is expected to add .png.
struct QuitCase {
  const char* name;
  YesNoAnswer answer;
  // What the save dialog answers after Yes: a name in `dir_`, or nothing
  // for Cancel.
  std::optional<std::string> save_name;
  bool still_running;
  std::optional<std::string> written;  // the file that must exist afterwards
};

// With unsaved work, every way out of the question but a plain No, or Yes
// and a save that reached the disk, leaves the program running.
TEST_F(CommandsTest, QuitQuestionEndsOnlyOnNoOrASavedStrip) {
  // The names are more than labels: the loop sends a close request for the row named "close box"
  // and the quit command for every other row, so renaming that row changes what it tests.
  const QuitCase cases[] = {
      {"Escape", YesNoAnswer::kDismissed, std::nullopt, true, std::nullopt},
      {"close box", YesNoAnswer::kDismissed, std::nullopt, true, std::nullopt},
      {"No", YesNoAnswer::kNo, std::nullopt, false, std::nullopt},
      {"Yes then Cancel", YesNoAnswer::kYes, std::nullopt, true, std::nullopt},
      {"Yes then a failed save", YesNoAnswer::kYes, "no-such-folder/kept", true, std::nullopt},
      {"Yes then saved", YesNoAnswer::kYes, "kept", false, "kept.png"},
  };
  for (const QuitCase& c : cases) {
    SCOPED_TRACE(c.name);
    end_calls_ = 0;
    desktop_.log.clear();
    Start({MakePng("one.png", 40, 30)});
    ASSERT_EQ(app().page.unsaved_flag, 1);
    desktop_.dismissable_answers.push_back(c.answer);
    // Without a queued answer the save dialog counts as cancelled, as in "Yes then Cancel". The
    // failing row names a folder that does not exist, and a later check shows that the save did
    // not create it.
    if (c.save_name)
      desktop_.save_answers.push_back(SaveDialogAnswer{(dir_ / *c.save_name).string(), 1});
    // The close box of the main window and Ctrl+Q ask the same question.
    Route(std::string(c.name) == "close box" ? ProgramEvent{CloseRequestEvent{kMainWindowNumber}}
                                             : ProgramEvent{MenuCommandEvent{kCmdQuit}});
    EXPECT_EQ(desktop_.log.front(), kQuitQuestion);
    EXPECT_EQ(end_calls_, c.still_running ? 0 : 1);
    EXPECT_EQ(app().ended, !c.still_running);
    EXPECT_EQ(window().isVisible(), c.still_running);
    if (c.written) {
      EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / *c.written));
      // Removed at once, so that the check below can hold for every row and the next row starts
      // without the file.
      std::filesystem::remove(dir_ / *c.written);
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "kept.png"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "no-such-folder"));
    if (c.still_running) {
      // Still answering: the unsaved work is there, and a second quit asks
      // again.
      EXPECT_EQ(app().page.unsaved_flag, 1);
      // end_calls_ is still 0 here, so the count of 1 can come only from this second quit.
      desktop_.dismissable_answers.push_back(YesNoAnswer::kNo);
      Route(MenuCommandEvent{kCmdQuit});
      EXPECT_EQ(end_calls_, 1);
    }
    // The old program goes before the next Start, which would otherwise build the new one while
    // the old one still existed.
    app_.reset();
    FlushDeletes();
  }
}

// Follows the desktop calls in order: the question, the save dialog, then an open call with the
// full path of the saved file.
TEST_F(CommandsTest, QuitQuestionYesSavesThenEnds) {
  Start({MakePng("one.png", 40, 30)});
  desktop_.yes_no_answers.push_back(true);
  desktop_.save_answers.push_back(SaveDialogAnswer{(dir_ / "kept").string(), 1});
  Route(MenuCommandEvent{kCmdQuit});
  ASSERT_EQ(desktop_.log.size(), 3u);
  EXPECT_EQ(desktop_.log[0], kQuitQuestion);
  EXPECT_EQ(desktop_.log[1], "save");
  EXPECT_EQ(desktop_.log[2], "open " + (dir_ / "kept.png").string());
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "kept.png"));
  EXPECT_EQ(end_calls_, 1);
}

TEST_F(CommandsTest, QuitClosesAnOpenPreview) {
  Start();
  Route(Click(kPreviewButton));
  ASSERT_TRUE(app().preview);
  Route(MenuCommandEvent{kCmdQuit});
  EXPECT_FALSE(app().preview);
  EXPECT_EQ(end_calls_, 1);
}

// Reads the pixel at (x, y) of a 32-bit strip as 0xRRGGBB.
uint32_t PixelAt(const Image& image, int x, int y) {
  // A pixel takes four bytes, blue first, so the bytes 00 00 FF give 0xFF0000; the fourth byte is
  // ignored. This is the reverse of Color, where red is 0x0000FF.
  const uint8_t* p = image.Row(y) + 4 * x;
  return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

TEST_F(CommandsTest, MarginBoxSetsTheMarginOfTheNextStrip) {
  Start({MakePng("one.png", 40, 30, 0x0000FF)});
  app().page.unsaved_flag = 0;
  const QRect second_view = SlotView(2).geometry();
  window().margin_spin()->setValue(30);
  EXPECT_EQ(app().page.margin, 30);
  EXPECT_EQ(app().page.unsaved_flag, 1);
  // The board keeps its own spacing.
  EXPECT_EQ(SlotView(2).geometry(), second_view);
  std::optional<StripImage> strip = ComposeStrip(app().page);
  ASSERT_TRUE(strip);
  // A margin stands left and right of the image but only above it, hence 100 by 60. The image
  // fills x 30 to 69 and y 30 to 59, and the four pixels read are its first and last and two just
  // outside it.
  EXPECT_EQ(strip->width(), 30 + 40 + 30);
  EXPECT_EQ(strip->height(), 30 + 30);
  EXPECT_EQ(PixelAt(*strip, 29, 29), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(*strip, 30, 30), 0xFF0000u);
  EXPECT_EQ(PixelAt(*strip, 69, 59), 0xFF0000u);
  EXPECT_EQ(PixelAt(*strip, 70, 30), 0xFFFFFFu);
}

// A spin box clamps a value to its range, so 250 becomes 100 and -3 becomes 0. The 100 in between
// matters: setting a value that the box already holds sends no signal, and the last step would
// then prove nothing.
TEST_F(CommandsTest, MarginBoxStaysWithinItsRange) {
  Start();
  window().margin_spin()->setValue(0);
  EXPECT_EQ(app().page.margin, 0);
  window().margin_spin()->setValue(250);
  EXPECT_EQ(app().page.margin, 100);
  window().margin_spin()->setValue(-3);
  EXPECT_EQ(app().page.margin, 0);
}

// A disabled button ignores clicks, so that is ruled out first. The two options exclude each
// other: choosing one must clear the other as well as set the page's orientation.
TEST_F(CommandsTest, OptionButtonsChooseTheOrientation) {
  Start();
  ASSERT_TRUE(window().vertical_option()->isEnabled());
  EXPECT_EQ(app().page.orientation, StripOrientation::kHorizontal);
  QTest::mouseClick(window().vertical_option(), Qt::LeftButton);
  EXPECT_EQ(app().page.orientation, StripOrientation::kVertical);
  EXPECT_FALSE(window().horizontal_option()->isChecked());
  QTest::mouseClick(window().horizontal_option(), Qt::LeftButton);
  EXPECT_EQ(app().page.orientation, StripOrientation::kHorizontal);
  EXPECT_FALSE(window().vertical_option()->isChecked());
}

// Real input on the real widgets, through Qt's event delivery and the
// program's dispatch.
struct WidgetActionCase {
  const char* name;
  void (*act)(MainWindow&);
  const char* effect;  // as Effects() writes it; "" when nothing
};

class WidgetActionTest : public EffectTest,
                         public ::testing::WithParamInterface<WidgetActionCase> {};

// Opens the menu from the bar, waits until it is on screen, then clicks the item. The menu is
// found as the item's parent, so the item must have been created with it as parent. A failed
// ASSERT leaves this helper only, and the test goes on to compare the effects.
void ClickMenuItem(MainWindow& w, int command) {
  QAction* item = w.menu_action(command);
  auto* menu = qobject_cast<QMenu*>(item->parent());
  ASSERT_NE(menu, nullptr);
  QMenuBar* bar = w.menuBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
}

void TypeIntoMarginBox(MainWindow& w) {
  QSpinBox* spin = w.margin_spin();
  spin->setFocus();
  // Ctrl+A selects the present number, so that 50 replaces it instead of being added to its
  // digits.
  QTest::keyClick(spin, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(spin, "50");
  QTest::keyClick(spin, Qt::Key_Return);
  EXPECT_EQ(spin->value(), 50);
}

void StepMarginBox(MainWindow& w) {
  QSpinBox* spin = w.margin_spin();
  QTest::keyClick(spin, Qt::Key_Up);
  EXPECT_EQ(spin->value(), 11);
}

void MinimiseAndRestore(MainWindow& w) {
  w.showMinimized();
  QCoreApplication::processEvents();
  w.showNormal();
  QCoreApplication::processEvents();
}

TEST_P(WidgetActionTest, ActionHasItsEffectOnly) {
  Prepare();
  // The board stands where the layout puts it, so that only a layout that
  // gives it another place counts.
  LayOutMainWindow(app());
  // The sentinel moves to the board rather than the other way round, since a real layout may run
  // during these actions and must not count unless it changes something.
  sentinel_ = window().slot_board()->geometry();
  window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  GetParam().act(window());
  QCoreApplication::processEvents();
  EXPECT_EQ(Effects(), GetParam().effect);
  // The margin the box shows is the strip's margin.
  const int64_t margin = window().margin_spin()->value();
  EXPECT_EQ(app().page.margin, margin);
  std::optional<StripImage> strip = ComposeStrip(app().page);
  ASSERT_TRUE(strip);
  const bool reset = StripNow().images.empty();
  // The page holds only the 30 by 20 image of slot 2. With a margin of 50 the strip is 130 by 70;
  // an emptied page gives a square one margin wide.
  EXPECT_EQ(strip->width(), reset ? margin : 30 + margin + margin);
  EXPECT_EQ(strip->height(), reset ? margin : 20 + margin);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, WidgetActionTest,
    ::testing::Values(
        WidgetActionCase{"MenuItemQuitClicked", [](MainWindow& w) { ClickMenuItem(w, kCmdQuit); },
                         "ended"},
        WidgetActionCase{"MenuItemNewPageClicked",
                         [](MainWindow& w) { ClickMenuItem(w, kCmdNewPage); }, "reset"},
        WidgetActionCase{"CloseBox", [](MainWindow& w) { w.windowHandle()->close(); }, "ended"},
        WidgetActionCase{"MarginBoxTyped", TypeIntoMarginBox, "unsaved"},
        WidgetActionCase{"MarginBoxStepped", StepMarginBox, "unsaved"},

        WidgetActionCase{"MinimiseAndRestore", MinimiseAndRestore, ""}),
    [](const ::testing::TestParamInfo<WidgetActionCase>& info) {
      return std::string(info.param.name);
    });

// Counts the deliveries of queued calls to one object.
class QueuedCallCounter : public QObject {
 public:
  int calls = 0;

 protected:
  // MetaCall is the event type by which Qt delivers queued signals and queued method calls. The
  // filter only counts: the base class returns false, so the event still reaches its object.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MetaCall) ++calls;
    return QObject::eventFilter(watched, event);
  }
};

// Events that arrive while a box is open must be held and not posted again on each pass of the
// event loop, which would keep the processor busy. The counter would show such posting as queued
// calls to the window.
TEST_F(CommandsTest, EventsDuringADialogWaitWithoutSpinning) {
  Start();
  QueuedCallCounter counter;
  window().installEventFilter(&counter);
  const EventSink sink = MakeSink(app());
  // The fake desktop runs this while the About box below counts as open, so the events sent here
  // arrive in the middle of another command.
  desktop_.while_open = [&] {
    window().resize(900, 500);
    sink(SizeEvent{kMainWindowNumber});
    sink(MenuCommandEvent{kCmdStayOnTop});
    // A dialog's loop takes many passes while the user reads it.
    for (int pass = 0; pass < 20; ++pass) QCoreApplication::processEvents();
    // Still the width from before the resize, although the window is already 900 wide; after the
    // box has closed it becomes 890, 10 less than the window.
    EXPECT_EQ(window().slot_board()->width(), 790);
    EXPECT_FALSE(window().menu_action(kCmdStayOnTop)->isChecked());
    desktop_.while_open = nullptr;
  };
  sink(MenuCommandEvent{kCmdAbout});
  // Read after the box has closed, so the held events must also be run without a queued call to
  // the window.
  EXPECT_EQ(counter.calls, 0);
  // Once the box has closed, what waited runs, in order.
  EXPECT_EQ(window().slot_board()->width(), 890);
  EXPECT_TRUE(window().menu_action(kCmdStayOnTop)->isChecked());
  EXPECT_TRUE(app().held_events.empty());
  window().removeEventFilter(&counter);
}

// Real key presses through Qt's shortcut machinery.
class ShortcutKeyTest : public AppTest {
 protected:
  // Qt matches shortcuts against the active window, so a test body must not start before the
  // window is active.
  void SetUp() override {
    Start();
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window()));
  }
};

TEST_F(ShortcutKeyTest, EachShortcutRaisesItsCommand) {
  QTest::keyClick(&window(), Qt::Key_L, Qt::ControlModifier);
  QTest::keyClick(&window(), Qt::Key_S, Qt::ControlModifier);
  QTest::keyClick(&window(), Qt::Key_F1);
  // Sent to the margin box, to show that the command also works from a child with its own key
  // handling. It opens no dialog, so the log has three entries for four keys.
  QTest::keyClick(window().margin_spin(), Qt::Key_T, Qt::ControlModifier);
  ASSERT_EQ(desktop_.log.size(), 3u);
  EXPECT_EQ(desktop_.log[0], "color");
  EXPECT_EQ(desktop_.log[1], "save");
  EXPECT_EQ(desktop_.log[2].substr(0, 14), "message About.");
  EXPECT_TRUE(window().menu_action(kCmdStayOnTop)->isChecked());
  // New page needs something to clear, or the empty strip would prove nothing.
  DropOnSlot(1, MakePng("a.png", 30, 20));
  QTest::keyClick(&window(), Qt::Key_N, Qt::ControlModifier);
  EXPECT_TRUE(StripNow().images.empty());
  QTest::keyClick(&window(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(end_calls_, 1);
}

TEST_F(ShortcutKeyTest, OtherModifiersDoNothing) {
  const std::string a = MakePng("a.png", 30, 20);
  DropOnSlot(1, a);
  // With the flag clear, a quit fired by mistake would end at once and be counted; the image in
  // slot 1 would give away a new page in the same way.
  app().page.unsaved_flag = 0;
  QTest::keyClick(&window(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(&window(), Qt::Key_S, Qt::AltModifier | Qt::ControlModifier);
  QTest::keyClick(&window(), Qt::Key_Q);
  QTest::keyClick(&window(), Qt::Key_F1, Qt::ShiftModifier);
  EXPECT_EQ(app().page.Slot(1).path, a);
  EXPECT_EQ(StripNow().images.size(), 1u);
  EXPECT_TRUE(desktop_.log.empty());
  EXPECT_EQ(end_calls_, 0);
}

// The shortcuts belong to the main window and must stay silent while the preview has the keyboard,
// both for the preview itself and for a button inside it.
TEST_F(ShortcutKeyTest, NothingFiresWhileThePreviewIsActive) {
  Route(Click(kPreviewButton));
  ASSERT_TRUE(app().preview);
  // The preview is transient for the main window, and Qt counts such a
  // window as active with its parent; what matters is where the keys go.
  app().preview->windowHandle()->requestActivate();
  ASSERT_TRUE(QTest::qWaitFor(
      [this] { return QGuiApplication::focusWindow() == app().preview->windowHandle(); }));
  QTest::keyClick(app().preview.get(), Qt::Key_S, Qt::ControlModifier);
  QTest::keyClick(app().preview.get(), Qt::Key_Q, Qt::ControlModifier);
  QTest::keyClick(app().preview->close_button(), Qt::Key_F1);
  EXPECT_TRUE(desktop_.log.empty());
  EXPECT_EQ(end_calls_, 0);
}

}  // namespace
}  // namespace quillon::testing
