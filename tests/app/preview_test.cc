// The preview window: opening, closing, its frozen strip, resizing and
// scrolling to every pixel.
#include "app/preview.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include "tests/app/app_fixture.h"

namespace quillon::testing {
namespace {

class PreviewTest : public AppTest {
 protected:
  void SetUp() override { Start(); }
  void Toggle() { Route(ControlEvent{kPreviewButton, ControlKind::kClick}); }
  PreviewWindow& preview() { return *app().preview; }
};

TEST_F(PreviewTest, OpensAsAToolWindowTransientForTheMainWindow) {
  DropOnSlot(1, MakePng("a.png", 300, 200));
  Toggle();
  ASSERT_TRUE(app().preview);
  PreviewWindow& p = preview();
  EXPECT_EQ(p.windowTitle().toStdString(), "Quillon GFX - Preview");
  EXPECT_EQ(p.size(), QSize(850, 350));
  // Its own top-level window, owned by the main window, which the window
  // system keeps above it, Stay on Top or not.
  EXPECT_TRUE(p.isWindow());
  EXPECT_EQ(p.parentWidget(), &window());
  ASSERT_NE(p.windowHandle(), nullptr);
  EXPECT_EQ(p.windowHandle()->transientParent(), window().windowHandle());
  EXPECT_EQ(p.windowType(), Qt::Tool);
  EXPECT_FALSE(p.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(p.isVisible());
  EXPECT_EQ(p.scroll()->geometry(), QRect(5, 35, 840, 310));
  EXPECT_EQ(p.scroll()->horizontalScrollBar()->singleStep(), 1);
  EXPECT_EQ(p.scroll_inner()->size(), QSize(320, 210));
  EXPECT_EQ(p.image()->geometry(), QRect(0, 0, 320, 210));
  EXPECT_EQ(p.save_button()->geometry(), QRect(5, 5, 80, 25));
  EXPECT_EQ(p.save_button()->text(), "Save");
  EXPECT_EQ(p.save_button()->toolTip(), "Save Image as File");
  EXPECT_EQ(p.close_button()->geometry(), QRect(90, 5, 80, 25));
  EXPECT_EQ(p.close_button()->text(), "Close");
  EXPECT_EQ(p.close_button()->toolTip(), "Close Preview Window");
  EXPECT_TRUE(window().isVisible());
}

TEST_F(PreviewTest, CentredByItsOuterSizeOnceFramed) {
  Toggle();
  ASSERT_TRUE(app().preview);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview()));
  for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
  const QRect outer = preview().frameGeometry();
  // Qt's offscreen platform gives windows a frame as a window manager would.
  ASSERT_NE(outer.size(), preview().size());
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(outer.topLeft(), QPoint(std::max(0, (screen.width() - outer.width()) / 2),
                                    std::max(0, (screen.height() - outer.height()) / 2)));
}

TEST_F(PreviewTest, EmptyPageShowsAMarginSquareWithoutScrollBars) {
  Toggle();
  ASSERT_TRUE(app().preview);
  const Image* strip = preview().image()->image();
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->width(), 10);
  EXPECT_EQ(strip->height(), 10);
  EXPECT_EQ(preview().image()->pos(), QPoint(0, 0));
  QCoreApplication::processEvents();
  EXPECT_FALSE(preview().scroll()->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(preview().scroll()->verticalScrollBar()->isVisible());
}

TEST_F(PreviewTest, SecondPressClosesAndThirdShowsAFreshStrip) {
  Toggle();
  ASSERT_TRUE(app().preview);
  Toggle();
  EXPECT_FALSE(app().preview);
  DropOnSlot(2, MakePng("b.png", 100, 50));
  Toggle();
  ASSERT_TRUE(app().preview);
  EXPECT_EQ(preview().image()->image()->width(), 120);
}

TEST_F(PreviewTest, ShownStripStaysFrozenWhileThePageChanges) {
  DropOnSlot(1, MakePng("a.png", 300, 200));
  Toggle();
  const Image* shown = preview().image()->image();
  DropOnSlot(2, MakePng("b.png", 100, 400));
  desktop_.colors.push_back(Color{0x0000FF});
  Route(MenuCommandEvent{kCmdColorBackground});
  Route(MenuCommandEvent{kCmdNewPage});
  EXPECT_EQ(preview().image()->image(), shown);
  EXPECT_EQ(shown->width(), 320);
  // Still white: the new red background would have blue and green 0.
  EXPECT_EQ(shown->Row(0)[0], 0xFF);
  EXPECT_EQ(shown->Row(0)[1], 0xFF);
}

TEST_F(PreviewTest, CloseButtonAndCloseBoxBehaveAlike) {
  for (const ProgramEvent& close :
       {ProgramEvent{ControlEvent{kPreviewCloseButton, ControlKind::kClick}},
        ProgramEvent{CloseRequestEvent{kPreviewWindowNumber}}}) {
    Toggle();
    ASSERT_TRUE(app().preview);
    QPointer<PreviewWindow> window = app().preview.get();
    Route(close);
    EXPECT_FALSE(app().preview);
    EXPECT_FALSE(window->isVisible());
    FlushDeletes();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(end_calls_, 0);
    EXPECT_TRUE(this->window().isVisible());
  }
}

TEST_F(PreviewTest, FailedCompositionIsReportedAndLeavesTheWindow) {
  Toggle();
  ASSERT_TRUE(app().preview);
  // Two pictures 32767 pixels wide make a strip wider than any image we
  // create: its size comes from the files themselves.
  app().work.load = [](const std::string&) { return Image::Create(32767, 1, 24); };
  app().page.Slot(1).path = "wide";
  app().page.Slot(2).path = "wide";
  Toggle();
  EXPECT_EQ(Status(), "Can't create Preview Image");
  EXPECT_TRUE(app().preview);
}

TEST_F(PreviewTest, ResizingFitsTheScrollAreaOnly) {
  Toggle();
  preview().resize(1000, 500);
  Route(SizeEvent{kPreviewWindowNumber});
  EXPECT_EQ(preview().scroll()->geometry(), QRect(5, 35, 990, 460));
  EXPECT_EQ(preview().save_button()->geometry(), QRect(5, 5, 80, 25));
  EXPECT_EQ(preview().close_button()->geometry(), QRect(90, 5, 80, 25));
  preview().resize(300, 120);
  Route(SizeEvent{kPreviewWindowNumber});
  EXPECT_EQ(preview().scroll()->geometry(), QRect(5, 35, 290, 80));
}

// The far corner of a strip wider than any QImage the window system takes
// scrolls into view and is painted from the strip's own pixels.
TEST_F(PreviewTest, EveryPixelOfAVeryWideStripCanBeScrolledTo) {
  DropOnSlot(1, MakePng("left.png", 20000, 300, 0x0000FF));
  DropOnSlot(2, MakePng("right.png", 20000, 40, 0xFF0000));
  desktop_.colors.push_back(Color{0x00FF00});
  Route(MenuCommandEvent{kCmdColorBackground});
  Toggle();
  ASSERT_TRUE(app().preview);
  preview().resize(500, 300);
  Route(SizeEvent{kPreviewWindowNumber});
  QCoreApplication::processEvents();
  QScrollArea* scroll = preview().scroll();
  EXPECT_EQ(scroll->widget()->size(), QSize(40030, 310));
  QScrollBar* across = scroll->horizontalScrollBar();
  QScrollBar* down = scroll->verticalScrollBar();
  EXPECT_EQ(across->maximum(), 40030 - scroll->viewport()->width());
  EXPECT_EQ(down->maximum(), 310 - scroll->viewport()->height());
  across->setValue(across->maximum());
  down->setValue(down->maximum());
  const QImage shot = scroll->viewport()->grab().toImage();
  const int right = shot.width() - 1;
  const int bottom = shot.height() - 1;
  EXPECT_EQ(shot.pixelColor(right, bottom), QColor(0, 255, 0));  // right margin
  EXPECT_EQ(shot.pixelColor(right - 10, 0), QColor(0, 255, 0));  // below the short image
  EXPECT_EQ(shot.pixelColor(right - 10, bottom), QColor(0, 255, 0));
  down->setValue(0);
  const QImage top = scroll->viewport()->grab().toImage();
  EXPECT_EQ(top.pixelColor(right - 10, 15), QColor(0, 0, 255));  // the second image
  EXPECT_EQ(top.pixelColor(right - 10, 5), QColor(0, 255, 0));   // the top margin
  EXPECT_EQ(top.pixelColor(right, 15), QColor(0, 255, 0));
}

TEST_F(PreviewTest, StripIsReleasedWhenTheWindowCloses) {
  Toggle();
  ImageView* view = preview().image();
  EXPECT_TRUE(view->owns_image());
  Route(ControlEvent{kPreviewCloseButton, ControlKind::kClick});
  EXPECT_FALSE(view->owns_image());
  FlushDeletes();
}

TEST_F(PreviewTest, PreviewImageStartsNoMove) {
  DropOnSlot(1, MakePng("a.png", 300, 200));
  Toggle();
  Route(ControlEvent{kPreviewImage, ControlKind::kDragStart});
  Route(ControlEvent{kPreviewImage, ControlKind::kRightClick});
  EXPECT_TRUE(desktop_.log.empty());
  Route(DropEvent{SlotView(1).handle(), DropKind::kInternalDrag, ""});
  EXPECT_EQ(SlotView(1).size(), QSize(200, 133));
  EXPECT_TRUE(preview().image()->owns_image());
}

TEST_F(PreviewTest, EscapeClosesAsTheCloseButtonDoes) {
  Toggle();
  ASSERT_TRUE(app().preview);
  QPointer<PreviewWindow> open = app().preview.get();
  open->windowHandle()->requestActivate();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == open->windowHandle(); }));
  // Wherever the focus is in the window.
  open->scroll()->setFocus();
  QTest::keyClick(open->scroll(), Qt::Key_Escape);
  EXPECT_FALSE(app().preview);
  EXPECT_TRUE(window().isVisible());
  FlushDeletes();
  EXPECT_TRUE(open.isNull());
}

// Window managers keep an owned window above its owner only within the
// owner's layer, so the preview follows the main window's Stay on Top.
TEST_F(PreviewTest, FollowsStayOnTopSoThatItStaysAboveTheMainWindow) {
  Toggle();
  ASSERT_TRUE(app().preview);
  auto on_top = [this] {
    return app().preview->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
  };
  EXPECT_FALSE(on_top());
  Route(MenuCommandEvent{kCmdStayOnTop});
  EXPECT_TRUE(on_top());
  Route(MenuCommandEvent{kCmdStayOnTop});
  EXPECT_FALSE(on_top());
  Route(MenuCommandEvent{kCmdStayOnTop});
  Toggle();
  Toggle();
  ASSERT_TRUE(app().preview);
  EXPECT_TRUE(on_top());
}

}  // namespace
}  // namespace quillon::testing

namespace quillon::testing {
namespace {

// One way of asking for a zoom, as the user gives it.
enum class Ask { kFit, kFullSize, kIn, kOut, kWheelUp, kWheelDown };

struct ZoomCase {
  const char* name;
  std::vector<Ask> asks;
  double scale;
  const char* label;
  QSize size;  // of the view and of the picture it shows
};

class PreviewZoomTest : public AppTest, public ::testing::WithParamInterface<ZoomCase> {
 protected:
  void SetUp() override {
    Start();
    // A 1620 x 710 strip in an 850 x 350 window.
    DropOnSlot(1, MakePng("a.png", 1600, 700));
    Route(ControlEvent{kPreviewButton, ControlKind::kClick});
    ASSERT_TRUE(app().preview);
    PreviewWindow& p = *app().preview;
    p.windowHandle()->requestActivate();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == p.windowHandle(); }));
  }

  // As a user's next key comes: once the preview is the active window
  // again. A zoom's progress dialog takes the activation while it is up,
  // and the preview takes it back through the window system, not at once.
  void Give(Ask ask) {
    PreviewWindow& p = *app().preview;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == p.windowHandle(); }));
    GiveNow(ask);
  }

  void GiveNow(Ask ask) {
    PreviewWindow& p = *app().preview;
    QWidget* port = p.scroll()->viewport();
    switch (ask) {
      case Ask::kFit:
        return QTest::keyClick(p.scroll(), Qt::Key_0, Qt::ControlModifier);
      case Ask::kFullSize:
        return QTest::keyClick(p.scroll(), Qt::Key_1, Qt::ControlModifier);
      case Ask::kIn:
        return QTest::keyClick(p.scroll(), Qt::Key_Plus, Qt::ControlModifier);
      case Ask::kOut:
        return QTest::keyClick(p.scroll(), Qt::Key_Minus, Qt::ControlModifier);
      case Ask::kWheelUp:
      case Ask::kWheelDown: {
        const int turn = ask == Ask::kWheelUp ? 120 : -120;
        QWheelEvent wheel(QPointF(50, 50), port->mapToGlobal(QPointF(50, 50)), QPoint(),
                          QPoint(0, turn), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase,
                          false);
        QCoreApplication::sendEvent(port, &wheel);
        return;
      }
    }
  }
};

TEST_P(PreviewZoomTest, ShowsTheStripAtTheAskedScale) {
  const ZoomCase& c = GetParam();
  PreviewWindow& p = *app().preview;
  // Opens at full size.
  EXPECT_EQ(p.image()->scale(), 1.0);
  EXPECT_EQ(p.zoom_label()->text().toStdString(), "100%");
  for (Ask ask : c.asks) Give(ask);
  EXPECT_NEAR(p.image()->scale(), c.scale, 1e-9);
  EXPECT_EQ(p.zoom_label()->text().toStdString(), c.label);
  EXPECT_EQ(p.image()->size(), c.size);
  EXPECT_EQ(p.scroll_inner()->size(), c.size);
  const Image* shown = p.image()->displayed();
  ASSERT_NE(shown, nullptr);
  // Enlarged views draw the strip's own pixels; smaller ones a copy of
  // the view's size.
  const QSize picture = c.scale > 1 ? QSize(1620, 710) : c.size;
  EXPECT_EQ(QSize(shown->width(), shown->height()), picture);
  // The strip at full size is held only from 100% up; below, nothing of
  // its size is kept.
  if (c.scale >= 1) {
    ASSERT_NE(p.image()->image(), nullptr);
    EXPECT_EQ(p.image()->image()->width(), 1620);
  } else {
    EXPECT_EQ(p.image()->image(), nullptr);
  }
}

// The scroll area's viewport is 838 x 308 within its frame.
constexpr double kFitScale = 308.0 / 710;

INSTANTIATE_TEST_SUITE_P(
    Asks, PreviewZoomTest,
    ::testing::Values(
        ZoomCase{"Fit", {Ask::kFit}, kFitScale, "Fit 43%", QSize(702, 308)},
        ZoomCase{"FitThenFullSize", {Ask::kFit, Ask::kFullSize}, 1.0, "100%", QSize(1620, 710)},
        ZoomCase{"OutOnce", {Ask::kOut}, 2.0 / 3, "67%", QSize(1080, 473)},
        ZoomCase{"OutTwice", {Ask::kOut, Ask::kOut}, 0.5, "50%", QSize(810, 355)},
        ZoomCase{"InFromFit", {Ask::kFit, Ask::kIn}, 0.5, "50%", QSize(810, 355)},
        ZoomCase{"OutFromFit", {Ask::kFit, Ask::kOut}, 1.0 / 3, "33%", QSize(540, 236)},
        ZoomCase{"InFromFullSize", {Ask::kIn}, 2.0, "200%", QSize(3240, 1420)},
        ZoomCase{"WheelDown", {Ask::kWheelDown}, 2.0 / 3, "67%", QSize(1080, 473)},
        ZoomCase{"WheelUpFromFit", {Ask::kFit, Ask::kWheelUp}, 0.5, "50%", QSize(810, 355)}),
    [](const ::testing::TestParamInfo<ZoomCase>& info) { return info.param.name; });

TEST_F(PreviewTest, OpensWithTheZoomItWasClosedWith) {
  DropOnSlot(1, MakePng("a.png", 1600, 700));
  Toggle();
  ASSERT_TRUE(app().preview);
  preview().Fit();
  Toggle();
  Toggle();
  ASSERT_TRUE(app().preview);
  EXPECT_TRUE(preview().zoom().fit);
  EXPECT_EQ(preview().zoom_label()->text().toStdString(), "Fit 43%");
  EXPECT_EQ(preview().image()->size(), QSize(702, 308));
  // Opened fitted, it never made the strip at full size.
  EXPECT_EQ(preview().image()->image(), nullptr);
  ASSERT_NE(preview().image()->displayed(), nullptr);
  EXPECT_EQ(preview().image()->displayed()->width(), 702);
  // 100% makes it.
  preview().ShowFullSize();
  ASSERT_NE(preview().image()->image(), nullptr);
  EXPECT_EQ(preview().image()->image()->width(), 1620);
}

TEST_F(PreviewTest, OpensFittedToTheFilesAsTheyAreNow) {
  DropOnSlot(1, MakePng("a.png", 1600, 700));
  Toggle();
  ASSERT_TRUE(app().preview);
  preview().Fit();
  Toggle();
  // The file grew after it was loaded: the page's record is fitted first,
  // then the strip as the file makes it, 3220 x 710.
  MakePng("a.png", 3200, 700);
  Toggle();
  ASSERT_TRUE(app().preview);
  EXPECT_EQ(preview().zoom_label()->text().toStdString(), "Fit 26%");
  EXPECT_EQ(preview().image()->size(), QSize(838, 184));
  ASSERT_NE(preview().image()->displayed(), nullptr);
  EXPECT_EQ(preview().image()->displayed()->width(), 838);
  EXPECT_EQ(preview().image()->image(), nullptr);
}

TEST_F(PreviewTest, ZoomKeepsThePointAtTheCentre) {
  DropOnSlot(1, MakePng("a.png", 1600, 700));
  Toggle();
  ASSERT_TRUE(app().preview);
  QScrollBar* across = preview().scroll()->horizontalScrollBar();
  const int port = preview().scroll()->viewport()->width();
  // Strip x 900 at the centre; at 2/3 it is x 600.
  across->setValue(900 - port / 2);
  preview().ZoomOut();
  ASSERT_NEAR(preview().image()->scale(), 2.0 / 3, 1e-9);
  EXPECT_NEAR(across->value() + port / 2, 600, 1);
}

TEST_F(PreviewTest, FittedStripFollowsTheWindowSize) {
  DropOnSlot(1, MakePng("a.png", 1600, 700));
  Toggle();
  ASSERT_TRUE(app().preview);
  preview().Fit();
  preview().resize(850, 760);
  QCoreApplication::processEvents();
  // The width decides now: 838 of 1620.
  EXPECT_EQ(preview().image()->size().width(), 838);
  EXPECT_EQ(preview().zoom_label()->text().toStdString(), "Fit 52%");
}

}  // namespace
}  // namespace quillon::testing
