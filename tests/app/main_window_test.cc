// The main window as start-up leaves it: places, texts, menus, shortcuts,
// status bar, and its layout after a resize.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTest>
#include <QWindow>

#include "app/window_commands.h"
#include "tests/app/app_fixture.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

using MainWindowTest = AppTest;

// The widget comes from a function because the table is built before a window exists; the
// captureless lambdas below become plain function pointers and are called once Start has run. The
// geometry is x, y, width and height within the content area.
struct ControlCase {
  const char* name;
  QWidget* (*get)(MainWindow&);
  QRect geometry;
  const char* text;  // button, label, box or frame caption; "" for none
};

// QAbstractButton is the common base of push buttons, check boxes and radio buttons, so one cast
// serves them; a group box is not derived from it and needs its own branch. A spin box answers
// with the text it displays, "10" for the margin. A widget of none of these classes gives the
// empty string.
QString TextOf(QWidget* widget) {
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
  if (auto* frame = qobject_cast<QGroupBox*>(widget)) return frame->title();
  if (auto* spin = qobject_cast<QSpinBox*>(widget)) return spin->text();
  return "";
}

// Positions count from the content area's corner even for controls that appear inside a frame,
// since frames and controls are siblings. SaveButton at x 250, y 30 thus lies within StripFrame,
// which covers x 5 to 365 and y 5 to 105; OptionsFrame begins 10 pixels further right, at 375.
const ControlCase kControls[] = {
    {"MarginSpin",
     [](MainWindow& w) -> QWidget* { return w.margin_spin(); },
     {525, 60, 40, 25},
     "10"},
    {"MarginLabel",
     [](MainWindow& w) -> QWidget* { return w.margin_label(); },
     {525, 35, 50, 20},
     "Margins"},
    {"BackgroundButton",
     [](MainWindow& w) -> QWidget* { return w.background_button(); },
     {605, 30, 110, 25},
     "Background Color"},
    {"SaveButton",
     [](MainWindow& w) -> QWidget* { return w.save_button(); },
     {250, 30, 100, 25},
     "Save"},
    {"PreviewButton",
     [](MainWindow& w) -> QWidget* { return w.preview_button(); },
     {135, 30, 100, 25},
     "Preview"},
    {"NewButton",
     [](MainWindow& w) -> QWidget* { return w.new_button(); },
     {20, 30, 100, 25},
     "New"},
    {"ShowCheck",
     [](MainWindow& w) -> QWidget* { return w.show_check(); },
     {260, 55, 75, 25},
     "and Show."},
    {"CornerIcon",
     [](MainWindow& w) -> QWidget* { return w.corner_icon(); },
     {755, 15, 32, 32},
     ""},
    {"StripFrame",
     [](MainWindow& w) -> QWidget* { return w.strip_frame(); },
     {5, 5, 360, 100},
     "Image Strip"},
    {"OptionsFrame",
     [](MainWindow& w) -> QWidget* { return w.options_frame(); },
     {375, 5, 360, 100},
     "Options"},
    {"HorizontalOption",
     [](MainWindow& w) -> QWidget* { return w.horizontal_option(); },
     {415, 35, 100, 25},
     "Horizontal"},
    {"VerticalOption",
     [](MainWindow& w) -> QWidget* { return w.vertical_option(); },
     {415, 60, 100, 25},
     "Vertical"},
    {"ViewerLabel",
     [](MainWindow& w) -> QWidget* { return w.viewer_label(); },
     {250, 80, 100, 20},
     "(Default Viewer)"},
    {"ColorSwatch",
     [](MainWindow& w) -> QWidget* { return w.color_swatch(); },
     {605, 65, 110, 20},
     ""},
};

TEST_F(MainWindowTest, ControlsStandAtTheirPlacesWithTheirTexts) {
  Start();
  for (const ControlCase& control : kControls) {
    SCOPED_TRACE(control.name);
    QWidget* widget = control.get(window());
    // pos() is relative to the parent, so with another parent the place checked below would be
    // measured from a different corner.
    EXPECT_EQ(widget->parentWidget(), window().content());
    // Each control stands at its place and has its size, unless the
    // toolkit's font needs more room for its text: then it grows to fit.
    EXPECT_EQ(widget->pos(), control.geometry.topLeft());
    // The width may lie between the table's value and the larger of that value and the size hint.
    // SaveButton is listed as 100 wide: with a hint of 90 it must be exactly 100, with a hint of
    // 120 it may be 100 to 120. The height has a lower bound alone.
    const QSize hint = widget->sizeHint();
    EXPECT_GE(widget->width(), control.geometry.width());
    EXPECT_LE(widget->width(), std::max(control.geometry.width(), hint.width()));
    EXPECT_GE(widget->height(), control.geometry.height());
    EXPECT_EQ(TextOf(widget).toStdString(), control.text);
    EXPECT_TRUE(widget->isVisible());
  }
}

// With a wide font every text shows whole, and the controls keep their
// places.
TEST_F(MainWindowTest, ControlsGrowToFitTheirTextsInAWideFont) {
  // The application font is shared by the whole process, so the old one is kept for the end. The
  // wide font is set before Start, so that start-up already measures the texts with it.
  const QFont before = QApplication::font();
  QFont wide = before;
  wide.setPixelSize(20);
  QApplication::setFont(wide);
  Start();
  MainWindow& w = window();
  for (QWidget* control :
       std::initializer_list<QWidget*>{w.show_check(), w.background_button(), w.save_button(),
                                       w.preview_button(), w.new_button(), w.horizontal_option(),
                                       w.vertical_option(), w.margin_label(), w.viewer_label()}) {
    SCOPED_TRACE(TextOf(control).toStdString());
    EXPECT_GE(control->width(), control->sizeHint().width());
    EXPECT_GE(control->height(), control->sizeHint().height());
  }
  EXPECT_EQ(w.show_check()->pos(), QPoint(260, 55));
  EXPECT_GT(w.show_check()->width(), 75);
  EXPECT_GE(w.status_field(0)->contentsRect().width(),
            w.status_field(0)->fontMetrics().horizontalAdvance(kDropHint));
  // A failed EXPECT does not leave the function, so the font is put back in that case too and
  // later tests see the usual one. An ASSERT added above would skip this line.
  QApplication::setFont(before);
}

TEST_F(MainWindowTest, ControlsStartInTheirInitialStates) {
  Start();
  MainWindow& w = window();
  EXPECT_TRUE(w.show_check()->isChecked());
  EXPECT_TRUE(w.horizontal_option()->isChecked());
  EXPECT_FALSE(w.vertical_option()->isChecked());
  EXPECT_TRUE(w.vertical_option()->isEnabled());
  EXPECT_EQ(w.margin_spin()->minimum(), 0);
  EXPECT_EQ(w.margin_spin()->maximum(), 100);
  EXPECT_EQ(w.margin_spin()->singleStep(), 1);
  EXPECT_TRUE(w.margin_spin()->alignment() & Qt::AlignRight);
  // family() and pointSize() return what was asked for, not what the system found, so this holds
  // on a machine without Verdana. For a font sized in pixels, pointSize() would be -1.
  EXPECT_EQ(w.margin_spin()->font().family(), "Verdana");
  EXPECT_EQ(w.margin_spin()->font().pointSize(), 10);
  EXPECT_TRUE(w.margin_label()->alignment() & Qt::AlignLeft);
  EXPECT_TRUE(w.viewer_label()->alignment() & Qt::AlignHCenter);
  EXPECT_EQ(w.color_swatch()->palette().color(QPalette::Window), QColor(255, 255, 255));
  EXPECT_EQ(w.board_inner()->palette().color(QPalette::Window), QColor(255, 255, 255));
}

TEST_F(MainWindowTest, WindowHasItsTitleSizeAndBounds) {
  Start();
  MainWindow& w = window();
  EXPECT_EQ(w.windowTitle().toStdString(), "Quillon GFX - v0.3");
  EXPECT_EQ(w.size(), QSize(800, 400));
  EXPECT_EQ(w.minimumSize(), QSize(700, 400));
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(w.isMinimized() || w.isMaximized());
  // The content area lies below the menu bar; the controls count from it.
  EXPECT_EQ(w.content()->y(), w.menuBar()->height());
}

TEST_F(MainWindowTest, SlotBoardScrollsAcrossAllSlotsOnly) {
  Start();
  QScrollArea* board = window().slot_board();
  EXPECT_EQ(board->widget()->size(), QSize(5260, kSlotBoardInnerHeight));
  EXPECT_EQ(board->horizontalScrollBar()->singleStep(), 1);
  EXPECT_EQ(board->frameShadow(), QFrame::Sunken);
  QCoreApplication::processEvents();
  EXPECT_TRUE(board->horizontalScrollBar()->isVisible());
  // A page step is one viewport width, and the largest scroll value brings the inner widget's
  // right edge to the viewport's. A viewport 786 wide, for example, gives a maximum of 5260 - 786
  // = 4474.
  EXPECT_EQ(board->horizontalScrollBar()->pageStep(), board->viewport()->width());
  EXPECT_EQ(board->horizontalScrollBar()->maximum(), 5260 - board->viewport()->width());
}

TEST_F(MainWindowTest, StatusBarShowsDropHintAndBuildText) {
  // The clock is set before Start because the build text takes the time at start-up. Month, day,
  // hour and minute are padded to two digits, so 3, 5, 9, 7 shows as 03/05 09:07; the 30 seconds
  // are dropped.
  desktop_.now = LocalDateTime{2024, 3, 5, 9, 7, 30};
  Start();
  EXPECT_EQ(Status(),
            "Drop files on the blue squares. Accepted Formats: JPG, JPG2000, PNG, BMP, TGA, TIFF");
  EXPECT_EQ(window().StatusText(1), "Quillon GFX - v0.3 Build: 2024/03/05 09:07");
  // 500 wide, or wider when the drop hint needs it in the toolkit's font.
  QLabel* field = window().status_field(0);
  EXPECT_GE(field->width(), 500);
  EXPECT_GE(field->contentsRect().width(), field->fontMetrics().horizontalAdvance(kDropHint));
  // The second field takes the rest of the bar.
  EXPECT_GT(window().status_field(1)->width(), 200);
}

TEST_F(MainWindowTest, BuildTextKeepsTheStartTime) {
  Start();
  // The clock moves on after start-up and New is pressed, so a text made afresh would read
  // 2030/01/01 00:00. The time expected below is the fixture's own, as this test sets none before
  // Start.
  desktop_.now = LocalDateTime{2030, 1, 1, 0, 0, 0};
  Route(ControlEvent{kNewButton, ControlKind::kClick});
  EXPECT_EQ(window().StatusText(1), "Quillon GFX - v0.3 Build: 2017/08/21 15:30");
}

struct MenuCase {
  int command;
  const char* menu;
  const char* text;
};

const MenuCase kMenuItems[] = {
    {kCmdNewPage, "&File", "&New Page\tControl + N"},
    {kCmdSavePage, "&File", "&Save Page...\tControl + S"},
    {kCmdAddImages, "&File", "&Add Images...\tControl + O"},
    {kCmdColorBackground, "&File", "&Color Background\tControl + L"},
    {kCmdStayOnTop, "&File", "Stay on &Top\tControl + T"},
    {kCmdQuit, "&File", "&Quit\tControl + Q"},
    {kCmdAbout, "&Help", "&About...\tF1"},
};

TEST_F(MainWindowTest, MenusHoldTheirItemsInOrderWithIcons) {
  Start();
  const QList<QAction*> menus = window().menuBar()->actions();
  ASSERT_EQ(menus.size(), 3);
  EXPECT_EQ(menus[0]->text(), "&File");
  EXPECT_EQ(menus[1]->text(), "&Edit");
  EXPECT_EQ(menus[2]->text(), "&Help");
  // The menu is flattened to one list with "-" for a separator, so a single comparison covers
  // texts, order and grouping.
  std::vector<std::string> file;
  for (QAction* item : menus[0]->menu()->actions()) {
    file.push_back(item->isSeparator() ? "-" : item->text().toStdString());
  }
  EXPECT_EQ(file, (std::vector<std::string>{
                      "&New Page\tControl + N", "&Save Page...\tControl + S",
                      "&Add Images...\tControl + O", "-", "&Color Background\tControl + L",
                      "Stay on &Top\tControl + T", "-", "&Quit\tControl + Q"}));
  for (const MenuCase& item : kMenuItems) {
    SCOPED_TRACE(item.text);
    QAction* action = window().menu_action(item.command);
    EXPECT_EQ(action->text().toStdString(), item.text);
    // Add Images... is ours, not one of the six with a picture.
    EXPECT_EQ(action->icon().isNull(), item.command == kCmdAddImages);
    EXPECT_TRUE(action->isEnabled());
    EXPECT_TRUE(action->isIconVisibleInMenu());
    // The keys are bound by the window's shortcuts alone.
    EXPECT_TRUE(action->shortcut().isEmpty());
  }
  EXPECT_TRUE(window().menu_action(kCmdStayOnTop)->isCheckable());
  EXPECT_FALSE(window().menu_action(kCmdStayOnTop)->isChecked());
  // Nothing to undo or redo yet.
  std::vector<std::string> edit;
  for (QAction* item : menus[1]->menu()->actions()) {
    edit.push_back(item->text().toStdString() + (item->isEnabled() ? "" : " (disabled)"));
  }
  EXPECT_EQ(edit, (std::vector<std::string>{"&Undo\tControl + Z (disabled)",
                                            "&Redo\tControl + Shift + Z (disabled)"}));
}

// A screen reader hears the item's words; the keys shown after the tab are
// its accelerator, as Qt writes key sequences.
TEST_F(MainWindowTest, MenuItemsAreReadWithoutTheirKeys) {
  Start();
  // The history is empty here, so the call names the Undo item directly and leaves Redo without a
  // name; both forms are then read below.
  window().SetEditItems("Move Image", "");
  struct ReadCase {
    int command;
    const char* name;
    const char* keys;
  };
  const ReadCase kRead[] = {
      {kCmdNewPage, "New Page", "Ctrl+N"},      {kCmdSavePage, "Save Page...", "Ctrl+S"},
      {kCmdStayOnTop, "Stay on Top", "Ctrl+T"}, {kCmdUndo, "Undo Move Image", "Ctrl+Z"},
      {kCmdRedo, "Redo", "Ctrl+Shift+Z"},       {kCmdAbout, "About...", "F1"},
  };
  for (const ReadCase& item : kRead) {
    SCOPED_TRACE(item.name);
    QAction* action = window().menu_action(item.command);
    // An action is a QObject but not a widget, and Qt returns null for an object that no
    // accessibility factory handles. The check after it must stop the test, as the pointer is used
    // at once.
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(action);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->role(), QAccessible::MenuItem);
    EXPECT_EQ(read->text(QAccessible::Name).toStdString(), item.name);
    EXPECT_EQ(read->text(QAccessible::Accelerator).toStdString(), item.keys);
    ASSERT_NE(read->actionInterface(), nullptr);
    EXPECT_EQ(
        read->actionInterface()->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
        QStringList{item.keys});
    EXPECT_EQ(read->parent()->object(), action->associatedObjects().value(0));
    EXPECT_EQ(read->state().disabled, !action->isEnabled());
  }
  // Pressing it through the reader runs the command, as a click does.
  QAction* top = window().menu_action(kCmdStayOnTop);
  QAccessible::queryAccessibleInterface(top)->actionInterface()->doAction(
      QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(top->isChecked());
}

// At 2x the pictures are resampled to the device's pixels: a picture blown
// up pixel by pixel would consist of 2 x 2 blocks of one colour only.
bool AllTwoByTwoBlocks(const QImage& image) {
  // Steps over whole 2 x 2 blocks and compares three pixels with the upper left one; a 64 x 64
  // image has 32 x 32 = 1024 blocks. The "+ 1" in the conditions keeps the reads inside the image,
  // so an odd last row or column is left out. A blank image gives true, so a caller expecting
  // false also notices when nothing was drawn.
  for (int y = 0; y + 1 < image.height(); y += 2) {
    for (int x = 0; x + 1 < image.width(); x += 2) {
      const QRgb c = image.pixel(x, y);
      if (image.pixel(x + 1, y) != c || image.pixel(x, y + 1) != c ||
          image.pixel(x + 1, y + 1) != c) {
        return false;
      }
    }
  }
  return true;
}

TEST_F(MainWindowTest, PicturesAreDrawnForTheDevicePixelRatio) {
  Start();
  ImageView* corner = window().corner_icon();
  // At a ratio of 2 the 64 x 64 pixels stand for 32 x 32 logical units, the corner icon's size. A
  // new QImage has undefined contents, hence the fill before drawing.
  QImage at_2x(64, 64, QImage::Format_ARGB32);
  at_2x.setDevicePixelRatio(2.0);
  at_2x.fill(Qt::transparent);
  corner->render(&at_2x);
  EXPECT_FALSE(AllTwoByTwoBlocks(at_2x));
  // The menu items carry a 2x picture as well.
  const QPixmap menu_2x = window().menu_action(kCmdNewPage)->icon().pixmap(QSize(16, 16), 2.0);
  EXPECT_EQ(menu_2x.size(), QSize(32, 32));
  EXPECT_FALSE(AllTwoByTwoBlocks(menu_2x.toImage()));
}

TEST_F(MainWindowTest, MissingAssetLeavesItsIconsEmpty) {
  // An empty directory takes the place of the asset directory. Start-up must still succeed: the
  // icons read from there stay null, while New Page keeps its icon, which therefore does not
  // depend on that directory.
  Start({}, MakeTempDir().string());
  EXPECT_TRUE(window().menu_action(kCmdSavePage)->icon().isNull());
  EXPECT_TRUE(window().menu_action(kCmdStayOnTop)->icon().isNull());
  EXPECT_EQ(window().corner_icon()->image(), nullptr);
  EXPECT_FALSE(window().menu_action(kCmdNewPage)->icon().isNull());
}

TEST_F(MainWindowTest, StoredAndAssetIconsAreLoadedAtTheirSizes) {
  Start();
  for (int i = 0; i < kIconCount; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(app().icons[i].has_value());
    EXPECT_EQ(app().icons[i]->depth(), 32);
  }
  // This relies on the constants from kIconNewPage to kIconAbout being consecutive; an icon of
  // another size placed between them would fail here.
  for (int i = kIconNewPage; i <= kIconAbout; ++i) {
    EXPECT_EQ(app().icons[i]->width(), 16);
    EXPECT_EQ(app().icons[i]->height(), 16);
  }
  ASSERT_NE(window().corner_icon()->image(), nullptr);
  EXPECT_EQ(window().corner_icon()->size(), QSize(32, 32));
}

struct KeyCase {
  const char* name;
  QKeyCombination keys;
  int command;
};

const KeyCase kShortcutKeys[] = {
    {"Ctrl+N", Qt::CTRL | Qt::Key_N, kCmdNewPage},
    {"Ctrl+O", Qt::CTRL | Qt::Key_O, kCmdAddImages},
    {"Ctrl+S", Qt::CTRL | Qt::Key_S, kCmdSavePage},
    {"Ctrl+L", Qt::CTRL | Qt::Key_L, kCmdColorBackground},
    {"Ctrl+T", Qt::CTRL | Qt::Key_T, kCmdStayOnTop},
    {"Ctrl+Q", Qt::CTRL | Qt::Key_Q, kCmdQuit},
    {"F1", QKeyCombination(Qt::Key_F1), kCmdAbout},
    {"Ctrl+Z", Qt::CTRL | Qt::Key_Z, kCmdUndo},
    {"Ctrl+Y", Qt::CTRL | Qt::Key_Y, kCmdRedo},
};

TEST_F(MainWindowTest, ShortcutsAreBoundToTheMainWindowWithExactKeys) {
  Start();
  for (const KeyCase& key : kShortcutKeys) {
    SCOPED_TRACE(key.name);
    QShortcut* shortcut = window().shortcut(key.command);
    EXPECT_EQ(shortcut->key(), QKeySequence(key.keys));
    // A window shortcut fires while the window its parent belongs to is active, so this check and
    // the next together tie the keys to the main window.
    EXPECT_EQ(shortcut->context(), Qt::WindowShortcut);
    EXPECT_EQ(shortcut->parent(), &window());
  }
}

TEST_F(MainWindowTest, LayoutFollowsTheWindowSize) {
  Start();
  MainWindow& w = window();
  const int status = w.statusBar()->height();
  const int content = w.height() - w.menuBar()->height();
  // The board leaves 5 pixels free at the left, right and bottom and starts at y 115, so its width
  // is 800 - 10 = 790 and its height loses 115 + 5 = 120. With a menu bar of 22 and a status bar
  // of 23, that is 378 - 23 - 120 = 235.
  EXPECT_EQ(w.slot_board()->geometry(), QRect(5, 115, 790, content - status - 120));
  w.resize(900, 500);
  Route(SizeEvent{kMainWindowNumber});
  const int taller = w.height() - w.menuBar()->height() - w.statusBar()->height();
  EXPECT_EQ(w.slot_board()->geometry(), QRect(5, 115, 890, taller - 120));
  // The icon's left edge stays 45 pixels from the window's right edge: 900 - 45 = 855 here, 755 at
  // the start and 655 at the smallest width.
  EXPECT_EQ(w.corner_icon()->geometry(), QRect(855, 15, 32, 32));
  EXPECT_EQ(w.save_button()->geometry(), QRect(250, 30, 100, 25));
  EXPECT_EQ(w.options_frame()->geometry(), QRect(375, 5, 360, 100));
  // The smallest window: the icon overlaps the colour button by rule.
  w.resize(700, 400);
  Route(SizeEvent{kMainWindowNumber});
  EXPECT_EQ(w.corner_icon()->geometry(), QRect(655, 15, 32, 32));
  EXPECT_EQ(w.slot_board()->width(), 690);
}

// The File menu as it is drawn, shown where it opens.
QImage DrawnFileMenu(MainWindow& w) {
  // The menu is found as the action's parent, so the caller has to make sure that this is a QMenu.
  // It is hidden again at the end so that the next call opens it afresh.
  auto* menu = qobject_cast<QMenu*>(w.menu_action(kCmdStayOnTop)->parent());
  menu->popup(QPoint(0, 0));
  EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
  QImage drawn = menu->grab().toImage();
  menu->hide();
  return drawn;
}

TEST_F(MainWindowTest, StayOnTopShowsItsCheckMarkBesideItsIcon) {
  Start();
  QAction* item = window().menu_action(kCmdStayOnTop);
  auto* menu = qobject_cast<QMenu*>(item->parent());
  ASSERT_NE(menu, nullptr);
  const QImage unchecked = DrawnFileMenu(window());
  Route(MenuCommandEvent{kCmdStayOnTop});
  ASSERT_TRUE(item->isChecked());
  const QImage checked = DrawnFileMenu(window());
  const QRect row = menu->actionGeometry(item);
  // The icon, at the row's start, is drawn alike; the check mark stands in
  // the next icon-wide column, between the icon and the text.
  const int icon = menu->style()->pixelMetric(QStyle::PM_SmallIconSize) + 6;
  // With a small icon size of 16 the icon column is 16 + 6 = 22 wide. The icon is then compared in
  // x 0 to 22 of the row and the check mark in x 22 to 48.
  const QRect icon_place(row.left(), row.top(), icon, row.height());
  const QRect check_place(row.left() + icon, row.top(), icon + 4, row.height());
  EXPECT_EQ(checked.copy(icon_place), unchecked.copy(icon_place));
  EXPECT_NE(checked.copy(check_place), unchecked.copy(check_place));
  Route(MenuCommandEvent{kCmdStayOnTop});
  EXPECT_EQ(DrawnFileMenu(window()), unchecked);
}

// Lets posted layout requests and the resizes they cause run.
void SettleLayouts() {
  // Handling one event can post the next, as when a status bar's new height makes the window lay
  // out again, so the queue is run more than once.
  for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
}

TEST_F(MainWindowTest, StatusBarStaysOneLineHighWhateverTheTextAndFont) {
  Start();
  MainWindow& w = window();
  const std::string several = (dir_ / "a.png").string() + "\n" + (dir_ / "b.png").string();
  // 0 keeps the font as it is and has to come first, because the 30 pixel font stays on the status
  // bar once it is set.
  for (int pixels : {0, 30}) {
    SCOPED_TRACE(pixels);
    if (pixels != 0) {
      QFont big = w.statusBar()->font();
      big.setPixelSize(pixels);
      w.statusBar()->setFont(big);
    }
    w.SetStatusText(0, kDropHint);
    SettleLayouts();
    const int one_line = w.statusBar()->height();
    EXPECT_GE(one_line, pixels);
    w.SetStatusText(0, "Error - Can't load image " + several);
    SettleLayouts();
    EXPECT_EQ(Status(), "Error - Can't load image " + several);
    EXPECT_EQ(w.statusBar()->height(), one_line);
    // The board ends 5 pixels above the status bar.
    const QRect board = w.slot_board()->geometry();
    // bottomLeft() is the last row inside the rectangle, so + 1 gives the first row below it and +
    // 5 the gap. The board counts from the content area and the status bar from the window, hence
    // the mapping.
    EXPECT_EQ(w.content()->mapTo(&w, board.bottomLeft()).y() + 1 + 5, w.statusBar()->y());
  }
}

TEST_F(MainWindowTest, StatusFieldsShowMarkupAsText) {
  Start();
  for (int field : {0, 1}) {
    window().SetStatusText(field, "<b>bold</b> <img src=x.png>");
    // By default a QLabel guesses whether its text is rich text and would show this string in bold
    // without its tags. Status texts carry file paths, so characters that look like markup must
    // appear as they are.
    EXPECT_EQ(window().status_field(field)->textFormat(), Qt::PlainText);
    EXPECT_EQ(window().StatusText(field), "<b>bold</b> <img src=x.png>");
  }
}

// The outer rectangle, frame included, that centring must give.
QRect CentredFrame(QWidget& window) {
  // Uses the whole screen, not just the part free of panels. On a 1920 x 1080 screen an outer size
  // of 804 x 424 goes to x (1920 - 804) / 2 = 558 and y (1080 - 424) / 2 = 328. The max with 0
  // keeps a window larger than the screen from starting beyond its top or left edge.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QSize outer = window.frameGeometry().size();
  return QRect(QPoint(std::max(0, (screen.width() - outer.width()) / 2),
                      std::max(0, (screen.height() - outer.height()) / 2)),
               outer);
}

TEST_F(MainWindowTest, CentredByItsOuterSizeOnceFramed) {
  Start();
  // The frame's size is not known until the window is on screen, so the wait comes before the
  // frame is measured.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
  SettleLayouts();
  // Qt's offscreen platform gives windows a frame as a window manager would.
  ASSERT_NE(window().frameGeometry().size(), window().size());
  EXPECT_EQ(window().frameGeometry(), CentredFrame(window()));
}

}  // namespace
}  // namespace quillon::testing
