// Drops, moves, the slot menu, New Page and the start-up file, through the
// routed events and through real Qt drop and mouse events on the views.
#include "app/slot_board.h"

#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QUrl>
#include <fstream>

#include "tests/app/app_fixture.h"
#include "tests/support/compose.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

using SlotBoardTest = AppTest;

// Compares the image by address, not by pixels: a blank view points at the page's one shared tile,
// so an own copy with the same content fails. The size check catches a view still at an earlier
// thumbnail's size, such as 200x133.
bool ShowsBlank(App& app, ImageView& view) {
  return view.image() == &*app.page.blank_tile && view.size() == QSize(200, 200);
}

TEST_F(SlotBoardTest, ViewsStandInARowShowingTheBlankTile) {
  Start();
  ASSERT_EQ(app().slot_views.size(), 25u);
  for (int n = 1; n <= 25; ++n) {
    SCOPED_TRACE(n);
    ImageView& view = SlotView(n);
    EXPECT_EQ(view.parentWidget(), window().board_inner());
    // Views are 200 wide with 10 between them, so slot n starts at 10 + 210 * (n - 1): slot 1 at
    // 10, slot 4 at 640, slot 25 at 5050.
    EXPECT_EQ(view.pos(), QPoint(10 + 210 * (n - 1), 10));
    EXPECT_TRUE(ShowsBlank(app(), view));
    EXPECT_TRUE(view.acceptDrops());
    // The slot's stored handle and the search by handle must agree in both directions, since
    // routed events name a view only by its handle.
    EXPECT_EQ(app().page.Slot(n).view, view.handle());
    EXPECT_EQ(FindSlotByView(app().page, view.handle()), n);
  }
  // QRect::right() is the last pixel inside, 5050 + 200 - 1 = 5249, hence the + 1 to get the row's
  // end.
  EXPECT_EQ(SlotView(25).geometry().right() + 1, 5250);
  EXPECT_FALSE(window().corner_icon()->acceptDrops());
}

// `width` and `height` are the size of the file to drop; `view` is the geometry expected
// afterwards, in the coordinates of the board's inner widget.
struct DropCase {
  int slot;
  int width, height;
  QRect view;
};

class DropSizeTest : public AppTest, public ::testing::WithParamInterface<DropCase> {};

// The longer side becomes 200 and the other follows in proportion, cut to a whole pixel: 300x200
// gives 200 * 200 / 300 = 133. Smaller files are enlarged, so 100x50 gives 200x100. The view's top
// left corner stays put whatever the size.
TEST_P(DropSizeTest, ViewTakesTheThumbnailSizeInPlace) {
  Start();
  const DropCase& c = GetParam();
  const std::string path = MakePng("dropped.png", c.width, c.height);
  DropOnSlot(c.slot, path);
  ImageView& view = SlotView(c.slot);
  EXPECT_EQ(view.geometry(), c.view);
  EXPECT_TRUE(view.owns_image());
  EXPECT_EQ(view.toolTip().toStdString(), path);
  EXPECT_EQ(Status(), "Image: " + path + " Loaded");
  EXPECT_EQ(app().page.unsaved_flag, 1);
  // The strip works with the file's full size, not the thumbnail's. One image has a margin of 10
  // on its left, right and top but none below, so 300x200 makes a strip of 320x210.
  const StripLayout strip = StripNow();
  EXPECT_EQ(strip.width, 10 + c.width + 10);
  EXPECT_EQ(strip.height, 10 + c.height);
  ASSERT_EQ(strip.images.size(), 1u);
  EXPECT_EQ(strip.images[0].image, (Rect{10, 10, c.width, c.height}));
}

INSTANTIATE_TEST_SUITE_P(Sizes, DropSizeTest,
                         ::testing::Values(DropCase{4, 300, 200, {640, 10, 200, 133}},
                                           DropCase{1, 1000, 1000, {10, 10, 200, 200}},
                                           DropCase{25, 100, 50, {5050, 10, 200, 100}},
                                           DropCase{2, 120, 400, {220, 10, 60, 200}}));

// The text a tooltip shows, read back from the tooltip Qt puts up when the
// pointer rests on `widget`.
std::string ShownTooltip(QWidget& widget) {
  // Sends the help event directly, which spares the test the hover delay. Qt wants the position
  // both in the widget's and in global coordinates.
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), widget.mapToGlobal(QPoint(5, 5)));
  QCoreApplication::sendEvent(&widget, &help);
  std::string shown = "(none)";
  // Qt shows a tooltip in a top-level QLabel named "qtooltip_label", so it is not among the
  // widget's children. Hidden labels are skipped because one may remain from an earlier tooltip.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* tip = qobject_cast<QLabel*>(top);
    if (!tip || top->objectName() != "qtooltip_label" || !top->isVisible()) continue;
    QTextDocument document;
    // Follows QLabel's own choice: with AutoText, text that looks like markup is drawn as rich
    // text. Only then is it parsed as HTML here, so the result is what a user would read rather
    // than the source string.
    if (tip->textFormat() == Qt::PlainText ||
        (tip->textFormat() == Qt::AutoText && !Qt::mightBeRichText(tip->text()))) {
      document.setPlainText(tip->text());
    } else {
      document.setHtml(tip->text());
    }
    shown = document.toPlainText().toStdString();
  }
  QToolTip::hideText();
  return shown;
}

TEST_F(SlotBoardTest, PathsShowAsTextNotMarkup) {
  Start();
  // Rendering this name as HTML would lose the tags, fold the double space into one and turn &lt;
  // into <. No closing tag is used, since its slash would split the name into two path parts.
  const std::string path = MakePng("<b>bold  <img src=x.png> &lt;.png", 30, 20);
  DropOnSlot(1, path);
  EXPECT_EQ(Status(), "Image: " + path + " Loaded");
  EXPECT_EQ(window().status_field(0)->textFormat(), Qt::PlainText);
  // The tooltip property keeps the plain path; the next check covers what appears on screen.
  // Escaping the path inside the property would pass that one and fail here.
  EXPECT_EQ(SlotView(1).toolTip().toStdString(), path);
  EXPECT_EQ(ShownTooltip(SlotView(1)), path);
}

TEST_F(SlotBoardTest, FailedDropKeepsPictureAndTooltip) {
  Start();
  const std::string good = MakePng("good.png", 300, 200);
  DropOnSlot(1, good);
  // Only the path is built; no file is created under it.
  const std::string bad = (dir_ / "missing.png").string();
  DropOnSlot(1, bad);
  EXPECT_EQ(Status(), "Error - Can't load image " + bad);
  EXPECT_EQ(SlotView(1).size(), QSize(200, 133));
  EXPECT_EQ(SlotView(1).toolTip().toStdString(), good);
  // After a failed drop the record and the view differ on purpose: the slot holds the new path
  // while picture and tooltip still belong to the old file.
  EXPECT_EQ(app().page.Slot(1).path, bad);
}

TEST_F(SlotBoardTest, DragMovesThePictureAndTheRecord) {
  Start();
  const std::string a = MakePng("a.png", 300, 200);
  const std::string b = MakePng("b.png", 100, 50);
  DropOnSlot(2, a);
  DropOnSlot(5, b);
  // Kept to show that the pixel buffer itself changes views: a copied thumbnail would look the
  // same but lie at another address.
  const uint8_t* thumbnail = SlotView(2).image()->data();
  // A move takes two events. The drag start stores the source view in `drag_source`, and the drop
  // names only the target and carries no path, so the order matters.
  Route(ControlEvent{SlotView(2).handle(), ControlKind::kDragStart});
  EXPECT_EQ(desktop_.log, std::vector<std::string>{"drag"});
  EXPECT_EQ(app().page.drag_source, SlotView(2).handle());
  Route(DropEvent{SlotView(5).handle(), DropKind::kInternalDrag, ""});
  EXPECT_EQ(SlotView(5).image()->data(), thumbnail);
  EXPECT_EQ(SlotView(5).size(), QSize(200, 133));
  EXPECT_TRUE(ShowsBlank(app(), SlotView(2)));
  EXPECT_EQ(app().page.Slot(5).path, a);
  // The record carries the file's width, 300, and not the thumbnail's 200.
  EXPECT_EQ(app().page.Slot(5).width, 300);
  EXPECT_TRUE(app().page.Slot(2).path.empty());
  // The file moved over is no longer on the page, nor in the strip.
  const StripLayout strip = StripNow();
  EXPECT_EQ(strip.width, 10 + 300 + 10);
  EXPECT_EQ(strip.height, 10 + 200);
  ASSERT_EQ(strip.images.size(), 1u);
  EXPECT_EQ(strip.images[0].path, a);
  EXPECT_EQ(strip.images[0].image, (Rect{10, 10, 300, 200}));
  EXPECT_EQ(app().page.drop_target, SlotView(5).handle());
  // Tooltips stay where they were.
  EXPECT_EQ(SlotView(2).toolTip().toStdString(), a);
  EXPECT_EQ(SlotView(5).toolTip().toStdString(), b);
}

TEST_F(SlotBoardTest, DragOfAnEmptySlotEmptiesTheTarget) {
  Start();
  DropOnSlot(5, MakePng("b.png", 100, 50));
  Route(ControlEvent{SlotView(1).handle(), ControlKind::kDragStart});
  // The source's empty record overwrites the target like any other would, so b.png leaves the
  // page.
  Route(DropEvent{SlotView(5).handle(), DropKind::kInternalDrag, ""});
  EXPECT_TRUE(ShowsBlank(app(), SlotView(5)));
  EXPECT_TRUE(app().page.Slot(5).path.empty());
}

TEST_F(SlotBoardTest, DragEndingOnItsOwnSlotChangesNothing) {
  Start();
  const std::string a = MakePng("a.png", 300, 200);
  DropOnSlot(3, a);
  // The drop has just raised the flag; clearing it lets the last check see whether the move raised
  // it again.
  app().page.unsaved_flag = 0;
  Route(ControlEvent{SlotView(3).handle(), ControlKind::kDragStart});
  Route(DropEvent{SlotView(3).handle(), DropKind::kInternalDrag, ""});
  EXPECT_EQ(SlotView(3).size(), QSize(200, 133));
  // Guards against moving the picture out and then blanking the source, which for one and the same
  // slot would lose it.
  EXPECT_TRUE(SlotView(3).owns_image());
  EXPECT_EQ(app().page.Slot(3).path, a);
  EXPECT_EQ(app().page.unsaved_flag, 0);
}

TEST_F(SlotBoardTest, OnlySlotViewsStartMoves) {
  Start();
  DropOnSlot(1, MakePng("a.png", 300, 200));
  Route(ControlEvent{kCornerIcon, ControlKind::kDragStart});
  EXPECT_TRUE(desktop_.log.empty());
  // 0 stands for no drag under way, which is what the following drop meets.
  EXPECT_EQ(app().page.drag_source, 0);
  // A drop with no drag of ours behind it moves nothing.
  Route(DropEvent{SlotView(1).handle(), DropKind::kInternalDrag, ""});
  EXPECT_EQ(SlotView(1).size(), QSize(200, 133));
  EXPECT_FALSE(app().page.Slot(1).path.empty());
  EXPECT_NE(window().corner_icon()->image(), nullptr);
}

TEST_F(SlotBoardTest, RightClickShowsTheSlotMenuAtThePointer) {
  Start();
  Route(ControlEvent{SlotView(3).handle(), ControlKind::kRightClick});
  EXPECT_EQ(desktop_.log, std::vector<std::string>{"menu"});
  // The menu opens one pixel up and left of the pointer.
  EXPECT_EQ(desktop_.menu_pos, QCursor::pos() - QPoint(1, 1));
  // In this record "-" is the separator and " (disabled)" marks an entry that cannot be chosen.
  EXPECT_EQ(desktop_.menu_entries,
            (std::vector<std::string>{"Informations", "Legend", "Load Images...", "Paste", "-",
                                      "Delete (disabled)"}));
  // Menu commands carry no slot of their own; they act on `context_slot`, which the right click
  // sets.
  EXPECT_EQ(app().page.context_slot, 3);
}

TEST_F(SlotBoardTest, InformationsOfANeverUsedSlot) {
  Start();
  // Answers are queued before the click because the menu is shown and its command carried out
  // within Route. The log then holds "menu" first and the message second.
  desktop_.menu_choices.push_back("Informations");
  Route(ControlEvent{SlotView(3).handle(), ControlKind::kRightClick});
  ASSERT_EQ(desktop_.log.size(), 2u);
  EXPECT_EQ(desktop_.log[1],
            "message Informations|Image #3(ID: 103)\r\nFile: \r\nSize: 0x0\r\nLegend: ");
}

TEST_F(SlotBoardTest, LegendBoxEditsAndCancelKeepsIt) {
  Start();
  // Each round takes one menu choice and one text answer, in order; the empty answer stands for
  // Cancel. A round logs "menu" and then "text", so the boxes are at 1, 3 and 5.
  desktop_.menu_choices = {"Legend", "Legend", "Legend"};
  desktop_.text_answers = {"Sunset", "", "Dawn"};
  for (int i = 0; i < 3; ++i) Route(ControlEvent{SlotView(2).handle(), ControlKind::kRightClick});
  EXPECT_EQ(desktop_.log[1], "text Text to print|Write Text to print below for this image|");
  EXPECT_EQ(desktop_.log[3], "text Text to print|Write Text to print below for this image|Sunset");
  // The third box opens with "Sunset" again, which shows that the cancelled second round did not
  // clear the legend.
  EXPECT_EQ(desktop_.log[5], "text Text to print|Write Text to print below for this image|Sunset");
  EXPECT_EQ(app().page.Slot(2).legend, "Dawn");
}

TEST_F(SlotBoardTest, RightClickOutsideTheSlotsShowsNothing) {
  Start();
  Route(ControlEvent{kCornerIcon, ControlKind::kRightClick});
  // Slot n has handle kFirstSlotViewHandle + n - 1, so + 25 is the first handle past slot 25.
  Route(ControlEvent{kFirstSlotViewHandle + 25, ControlKind::kRightClick});
  EXPECT_TRUE(desktop_.log.empty());
  EXPECT_EQ(app().page.context_slot, 0);
}

TEST_F(SlotBoardTest, NewPageBlanksViewsAndLegendsButKeepsTooltips) {
  Start();
  const std::string a = MakePng("a.png", 300, 200);
  DropOnSlot(4, a);
  // Set by hand so that the Informations command further down has a slot without a menu being
  // opened.
  app().page.context_slot = 4;
  SetLegend(app().page, 4, "harbour");
  window().slot_board()->horizontalScrollBar()->setValue(300);
  Route(ControlEvent{kNewButton, ControlKind::kClick});
  // Blanking 25 views must not make the board jump back to its start.
  EXPECT_EQ(window().slot_board()->horizontalScrollBar()->value(), 300);
  for (int n = 1; n <= 25; ++n) EXPECT_TRUE(ShowsBlank(app(), SlotView(n))) << n;
  EXPECT_EQ(SlotView(4).toolTip().toStdString(), a);
  const StripLayout strip = StripNow();
  EXPECT_TRUE(strip.images.empty());
  // Without images the strip is a square of one margin's width, not an empty size.
  EXPECT_EQ(strip.width, 10);
  EXPECT_EQ(strip.height, 10);
  EXPECT_EQ(app().page.unsaved_flag, 0);
  Route(MenuCommandEvent{kCmdInformations});
  // New Page clears path and legend but leaves the recorded size, so 300x200 still shows. Delete,
  // by contrast, brings the size back to 0x0.
  EXPECT_EQ(desktop_.log.back(),
            "message Informations|Image #4(ID: 104)\r\nFile: \r\nSize: 300x200\r\nLegend: ");
}

// 0xRRGGBB of the pixel at (x, y) of a 32-bit image.
uint32_t PixelAt(const Image& image, int x, int y) {
  // Pixels take four bytes in the order blue, green, red, alpha; alpha is ignored. Bytes 0, 255, 0
  // give 0x00FF00.
  const uint8_t* p = image.Row(y) + 4 * x;
  return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

TEST_F(SlotBoardTest, DeleteEmptiesTheSlot) {
  Start();
  const std::string a = MakePng("a.png", 300, 200);
  const std::string b = MakePng("b.png", 40, 30, 0x00FF00);
  DropOnSlot(3, a);
  DropOnSlot(5, b);
  SetLegend(app().page, 3, "harbour");
  app().page.unsaved_flag = 0;
  desktop_.menu_choices.push_back("Delete");
  Route(ControlEvent{SlotView(3).handle(), ControlKind::kRightClick});
  EXPECT_EQ(desktop_.menu_entries,
            (std::vector<std::string>{"Informations", "Legend", "Load Images...", "Paste", "-",
                                      "Delete"}));
  EXPECT_EQ(SlotInformation(app().page, 3), "Image #3(ID: 103)\r\nFile: \r\nSize: 0x0\r\nLegend: ");
  EXPECT_TRUE(ShowsBlank(app(), SlotView(3)));
  // Delete clears the tooltip too, unlike a move or New Page, which leave it standing.
  EXPECT_TRUE(SlotView(3).toolTip().isEmpty());
  EXPECT_EQ(Status(), "Image #3 deleted");
  EXPECT_EQ(app().page.unsaved_flag, 1);
  EXPECT_EQ(app().page.Slot(5).path, b);
  EXPECT_EQ(SlotView(5).toolTip().toStdString(), b);

  // The next strip holds slot 5's image alone, first in the row, on a
  // canvas just large enough for it.
  std::optional<StripImage> strip = ComposeStrip(app().page);
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->width(), 10 + 40 + 10);
  EXPECT_EQ(strip->height(), 10 + 30);
  // The 40x30 image covers x 10 to 49 and y 10 to 39. The four points are its first and last
  // pixel, the first column of the right margin and a point in the top left margin, which is
  // white.
  EXPECT_EQ(PixelAt(*strip, 10, 10), 0x00FF00u);
  EXPECT_EQ(PixelAt(*strip, 49, 39), 0x00FF00u);
  EXPECT_EQ(PixelAt(*strip, 50, 10), 0xFFFFFFu);
  EXPECT_EQ(PixelAt(*strip, 5, 5), 0xFFFFFFu);
}

TEST_F(SlotBoardTest, DeleteIsOfferedOnlyOnASlotHoldingAFile) {
  Start();
  DropOnSlot(1, MakePng("a.png", 30, 20));
  DropOnSlot(2, "/no/such/file.png");  // a failed file still holds its slot
  // Slot 1 comes twice, so that an entry left disabled by the empty slot 3 would be noticed.
  const std::vector<std::pair<int, const char*>> kSlotAndDelete = {
      {1, "Delete"}, {2, "Delete"}, {3, "Delete (disabled)"}, {1, "Delete"}};
  for (const auto& [slot, entry] : kSlotAndDelete) {
    Route(ControlEvent{SlotView(slot).handle(), ControlKind::kRightClick});
    ASSERT_EQ(desktop_.menu_entries.size(), 6u);
    EXPECT_EQ(desktop_.menu_entries[5], entry) << "slot " << slot;
  }
  // A Delete that reaches an empty slot anyway changes nothing.
  const std::string status = Status();
  // Goes round the disabled entry by setting the slot and routing the command directly.
  app().page.context_slot = 3;
  Route(MenuCommandEvent{kCmdDelete});
  EXPECT_EQ(Status(), status);
  desktop_.menu_choices.push_back("Delete");
  Route(ControlEvent{SlotView(2).handle(), ControlKind::kRightClick});
  EXPECT_EQ(app().page.Slot(2).path, "");
  EXPECT_EQ(Status(), "Image #2 deleted");
}

TEST_F(SlotBoardTest, ALoadedFileKeepsTheSlotsLegend) {
  Start();
  desktop_.menu_choices.push_back("Legend");
  desktop_.text_answers.push_back("Written first");
  // The legend is written while the slot is still empty; the load that follows replaces the file's
  // data but not this text.
  Route(ControlEvent{SlotView(6).handle(), ControlKind::kRightClick});
  DropOnSlot(6, MakePng("a.png", 30, 20));
  EXPECT_EQ(app().page.Slot(6).legend, "Written first");
}

TEST_F(SlotBoardTest, StartupFileGoesIntoSlotOne) {
  const std::string path = MakePng("start.png", 300, 200);
  Start({path});
  EXPECT_EQ(SlotView(1).size(), QSize(200, 133));
  EXPECT_EQ(Status(), "Image: " + path + " Loaded");
  EXPECT_EQ(app().page.Slot(1).path, path);
}

TEST_F(SlotBoardTest, StartupArgumentsThatAreIgnored) {
  const std::string path = MakePng("start.png", 300, 200);
  const std::string empty = (dir_ / "empty.png").string();
  std::ofstream(empty).close();
  // A path that does not exist, a directory and a file of zero bytes. None of them is tried as an
  // image, so no error appears.
  const std::vector<std::vector<std::string>> ignored = {
      {(dir_ / "none.png").string()}, {dir_.string()}, {empty}};
  for (const auto& arguments : ignored) {
    SCOPED_TRACE(arguments.front());
    Start(arguments);
    EXPECT_TRUE(app().page.Slot(1).path.empty());
    EXPECT_TRUE(ShowsBlank(app(), SlotView(1)));
    // Compares just the opening ten characters of the prompt, which shows that no load message has
    // replaced it.
    EXPECT_EQ(Status().substr(0, 10), "Drop files");
  }
}

TEST_F(SlotBoardTest, UndecodableStartupFileIsReported) {
  Start();
  const std::string junk = (dir_ / "junk.png").string();
  std::ofstream(junk) << "not an image at all";
  Start({junk});
  // A file with content is tried even if it cannot be decoded, so this one is reported and its
  // path stays in slot 1, unlike the ignored arguments above.
  EXPECT_EQ(Status(), "Error - Can't load image " + junk);
  EXPECT_EQ(window().StatusText(1), "not an image format that Quillon reads");
  EXPECT_EQ(app().page.Slot(1).path, junk);
  // The reason goes with the status it explained.
  DropOnSlot(2, MakePng("fine.png", 20, 10));
  EXPECT_EQ(Status(), "Image: " + (dir_ / "fine.png").string() + " Loaded");
  EXPECT_EQ(window().StatusText(1), app().build_text);
}

// Real Qt events on the views: what the desktop and the mouse deliver.
class ViewEventTest : public AppTest {
 protected:
  void SetUp() override { Start(); }

  // Drags `data` onto slot `slot`'s view and drops it there; whether the
  // view took it with the copy effect.
  bool Drop(int slot, QMimeData& data) {
    // Both actions are offered so that the view has to pick. Copy matters because a source told
    // "move" may remove its original files.
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(QPoint(5, 5), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&SlotView(slot), &enter);
    // Qt delivers a drop only after an accepted enter. Sending events directly skips that rule, so
    // it is kept here.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(5, 5), offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&SlotView(slot), &drop);
    return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
  }
};

TEST_F(ViewEventTest, OneDroppedFileLoadsIntoTheSlot) {
  const std::string a = MakePng("a.png", 300, 200);
  QMimeData one;
  one.setUrls({QUrl::fromLocalFile(QString::fromStdString(a))});
  EXPECT_TRUE(Drop(4, one));
  EXPECT_EQ(SlotView(4).geometry(), QRect(640, 10, 200, 133));
  EXPECT_EQ(Status(), "Image: " + a + " Loaded");
}

TEST_F(ViewEventTest, SeveralDroppedFilesFillFromTheTargetInTheirOrder) {
  // The names are out of alphabetical order, so sorting the files by name would put them in the
  // wrong slots.
  const std::vector<std::string> files = {MakePng("c.png", 300, 200), MakePng("a.png", 100, 400),
                                          MakePng("b.png", 50, 50)};
  QMimeData data;
  QList<QUrl> urls;
  for (const std::string& path : files) urls << QUrl::fromLocalFile(QString::fromStdString(path));
  data.setUrls(urls);
  ASSERT_TRUE(Drop(4, data));
  const QRect views[] = {{640, 10, 200, 133}, {850, 10, 50, 200}, {1060, 10, 200, 200}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(app().page.Slot(4 + i).path, files[i]);
    EXPECT_EQ(SlotView(4 + i).geometry(), views[i]);
    EXPECT_EQ(SlotView(4 + i).toolTip().toStdString(), files[i]);
  }
  EXPECT_EQ(app().page.Slot(6).width, 50);
  EXPECT_TRUE(app().page.Slot(3).path.empty());
  EXPECT_TRUE(app().page.Slot(7).path.empty());
  const StripLayout strip = StripNow();
  // The left margin, then each image's width plus 10: 10 + 310 + 110 + 60 = 490. The tallest
  // image, 400, sets the height.
  EXPECT_EQ(strip.width, 10 + 310 + 110 + 60);
  EXPECT_EQ(strip.height, 10 + 400);
  ASSERT_EQ(strip.images.size(), 3u);
  EXPECT_EQ(strip.images[1].image, (Rect{320, 10, 100, 400}));
  EXPECT_EQ(strip.images[2].image, (Rect{430, 10, 50, 50}));
  EXPECT_EQ(Status(), "Image: " + files[2] + " Loaded");
  EXPECT_EQ(app().page.unsaved_flag, 1);
}

TEST_F(ViewEventTest, FilesPastTheLastSlotAreLeftOutAndCounted) {
  const std::string keep = MakePng("keep.png", 30, 20);
  Route(DropEvent{SlotView(22).handle(), DropKind::kFiles, keep});
  std::vector<std::string> files;
  QList<QUrl> urls;
  for (int i = 0; i < 6; ++i) {
    // Each file has its own width, so slot 25 can be identified below as holding the third file:
    // 40 + 2 = 42.
    files.push_back(MakePng("f" + std::to_string(i) + ".png", 40 + i, 20));
    urls << QUrl::fromLocalFile(QString::fromStdString(files.back()));
  }
  QMimeData data;
  data.setUrls(urls);
  // From slot 23 there is room for three of the six files; the other three are counted in the
  // status.
  ASSERT_TRUE(Drop(23, data));
  EXPECT_EQ(app().page.Slot(22).path, keep);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(app().page.Slot(23 + i).path, files[i]);
  EXPECT_EQ(app().page.Slot(25).width, 42);
  EXPECT_EQ(Status(), "Error - 3 images left out: no slot after slot 25");
  QMimeData two;
  two.setUrls({QUrl::fromLocalFile(QString::fromStdString(files[4])),
               QUrl::fromLocalFile(QString::fromStdString(files[5]))});
  // One of two files fits here, which brings out the singular wording. Slot 25 is also
  // overwritten, since a drop does not look for a free slot.
  ASSERT_TRUE(Drop(25, two));
  EXPECT_EQ(app().page.Slot(25).path, files[4]);
  EXPECT_EQ(Status(), "Error - 1 image left out: no slot after slot 25");
}

TEST_F(ViewEventTest, AFailingFileInTheMiddleIsReportedAndTheOthersLoad) {
  const std::string a = MakePng("a.png", 300, 200);
  const std::string junk = (dir_ / "junk.png").string();
  std::ofstream(junk) << "not an image at all";
  const std::string b = MakePng("b.png", 30, 20);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(a)),
                QUrl::fromLocalFile(QString::fromStdString(junk)),
                QUrl::fromLocalFile(QString::fromStdString(b))});
  ASSERT_TRUE(Drop(1, data));
  EXPECT_EQ(SlotView(1).size(), QSize(200, 133));
  EXPECT_EQ(app().page.Slot(2).path, junk);
  EXPECT_TRUE(ShowsBlank(app(), SlotView(2)));
  // The slot that shows no picture says why its file did not load, as the
  // second status field does.
  EXPECT_EQ(SlotView(2).toolTip().toStdString(), junk + "\nnot an image format that Quillon reads");
  EXPECT_EQ(window().StatusText(1), "not an image format that Quillon reads");
  EXPECT_EQ(app().page.Slot(3).path, b);
  EXPECT_EQ(SlotView(3).size(), QSize(200, 133));
  // The error stays in the status although b.png loaded after it; a later success in the same drop
  // does not cover it up.
  EXPECT_EQ(Status(), "Error - Can't load image " + junk);
  // The failing file takes no space between the other two.
  const StripLayout strip = StripNow();
  EXPECT_EQ(strip.width, 10 + 310 + 40);
  ASSERT_EQ(strip.images.size(), 2u);
  EXPECT_EQ(strip.images[0].image, (Rect{10, 10, 300, 200}));
  EXPECT_EQ(strip.images[1].image, (Rect{320, 10, 30, 20}));
}

TEST_F(ViewEventTest, UnsavedFlagFollowsWhatTheDropChanged) {
  const std::string junk = (dir_ / "junk.png").string();
  std::ofstream(junk) << "not an image at all";
  const std::string missing = (dir_ / "none.png").string();
  QMimeData bad;
  bad.setUrls({QUrl::fromLocalFile(QString::fromStdString(junk)),
               QUrl::fromLocalFile(QString::fromStdString(missing))});
  // The view takes the drop because it holds files; whether they load does not affect acceptance.
  ASSERT_TRUE(Drop(1, bad));
  // Nothing drawn before or after: the strip is the same empty square.
  EXPECT_EQ(app().page.unsaved_flag, 0);
  // Both files fail, and the first failure is the one reported.
  EXPECT_EQ(Status(), "Error - Can't load image " + junk);
  QMimeData good;
  good.setUrls({QUrl::fromLocalFile(QString::fromStdString(MakePng("a.png", 30, 20))),
                QUrl::fromLocalFile(QString::fromStdString(junk))});
  ASSERT_TRUE(Drop(5, good));
  EXPECT_EQ(app().page.unsaved_flag, 1);
}

TEST_F(ViewEventTest, InternalDragFromAnotherProgramIsRefused) {
  DropOnSlot(1, MakePng("a.png", 300, 200));
  // A source is left pending so that the refusal cannot be put down to a missing one. If the drop
  // were taken, empty slot 2 would blank slot 1, which the size check would show.
  app().page.drag_source = SlotView(2).handle();
  QMimeData foreign;
  foreign.setData(kInternalDragMimeType, "1");
  EXPECT_FALSE(Drop(1, foreign));
  EXPECT_EQ(SlotView(1).size(), QSize(200, 133));
  QMimeData text;
  text.setText("hello");
  EXPECT_FALSE(Drop(1, text));
}

TEST_F(ViewEventTest, MouseReportsDragStartAndRightClick) {
  ImageView& view = SlotView(2);
  const int beyond = QApplication::startDragDistance() + 1;
  QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  // Moves by exactly startDragDistance(), which is not yet enough. With a distance of 10, x goes
  // from 20 to 30 and nothing starts; the next move, 11 down from the press point, starts the
  // drag.
  QTest::mouseMove(&view, QPoint(20 + beyond - 1, 20));
  EXPECT_TRUE(desktop_.log.empty());
  QTest::mouseMove(&view, QPoint(20, 20 + beyond));
  EXPECT_EQ(desktop_.log, std::vector<std::string>{"drag"});
  // Ends the left-button gesture before the right click, so that the menu entry in the log comes
  // from that click alone.
  QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20 + beyond));
  QTest::mouseClick(&view, Qt::RightButton, Qt::NoModifier, QPoint(30, 30));
  EXPECT_EQ(desktop_.log, (std::vector<std::string>{"drag", "menu"}));
  EXPECT_EQ(app().page.context_slot, 2);
}

TEST_F(ViewEventTest, TransparentPixelsShowWhatLiesBehind) {
  window().resize(800, 400);
  std::optional<Image> half = Image::Create(200, 200, 32);  // all alpha 0
  ASSERT_TRUE(half);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 100; ++x) {
      uint8_t* p = half->Row(y) + x * 4;
      p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 255;  // opaque red on the left half
    }
  }
  // The colour is queued first because the command asks for it at once.
  desktop_.colors.push_back(Color{0x00FF00});  // green background
  Route(MenuCommandEvent{kCmdColorBackground});
  SlotView(1).ShowOwned(std::move(*half));
  // Grabs the parent, not the view, so that the shot includes what is painted behind it. The
  // rectangle is slot 1's place on the board, and the two sample points lie in the middle of each
  // half.
  const QImage shot = window().board_inner()->grab(QRect(10, 10, 200, 200)).toImage();
  EXPECT_EQ(shot.pixelColor(50, 100), QColor(255, 0, 0));
  EXPECT_EQ(shot.pixelColor(150, 100), QColor(0, 255, 0));
}

}  // namespace
}  // namespace quillon::testing
