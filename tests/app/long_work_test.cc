// Long work off the GUI thread: the progress dialog, its bar and Cancel for
// saving, the preview and slot loads, with a decoder that goes forward only
// when the test lets it, so nothing here depends on timing
// beyond the dialog's own half second.
#include "app/long_work.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/preview.h"
#include "app/save_page.h"
#include "image/worker_pool.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/image_writing.h"
#include "tests/app/app_fixture.h"
#include "tests/support/compose.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

using namespace std::chrono_literals;

// Waits on the worker thread until `open` says go; listens to nothing else,
// as a decoder cannot.
void WaitFor(const std::function<bool()>& open) {
  while (!open()) std::this_thread::sleep_for(2ms);
}

// Decodes the real file once the test opens the gate, or, one file at a
// time, once it has let that many calls through: the n-th call (from 0)
// goes when `let_through` is above n.
class GatedLoader {
 public:
  std::atomic<bool> open{false};
  std::atomic<int> let_through{0};
  std::atomic<int> calls{0};

  std::optional<LoadedImage> Load(const std::string& path) {
    const int call = calls++;
    WaitFor([this, call] { return open.load() || let_through.load() > call; });
    return LoadImageFile(path);
  }
};

// What the GUI thread sees of the progress dialog while the work runs,
// looked at every few milliseconds by a timer: that the timer fires at all
// shows that the event loop runs during the work.
struct DialogSight {
  int ticks = 0;
  int ticks_since_shown = 0;  // from the first tick that saw the dialog
  bool visible_at_first_tick = false;
  std::string title;
  std::string label;
  bool bar_shown = false;
  int maximum = -1;
  std::vector<int> values;  // each change of the bar while visible
};

class LongWorkTest : public AppTest {
 protected:
  void SetUp() override {
    Start();
    out_ = MakeTempDir();
  }
  void TearDown() override {
    ReleaseAll();
    AppTest::TearDown();
  }

  void GateTheLoader() {
    app().work.load = [this](const std::string& path) { return loader_.Load(path); };
  }
  void ReleaseAll() { loader_.open.store(true); }
  QProgressDialog* Dialog() { return window().findChild<QProgressDialog*>(); }
  bool DialogVisible() { return Dialog() && Dialog()->isVisible(); }

  // Runs `command` with `act` called on the GUI thread at every tick once
  // the dialog is visible (with the tick count since it appeared), and
  // records what the dialog showed. Gates open by themselves after 20 s so
  // that a broken test fails instead of hanging.
  DialogSight Run(const std::function<void()>& command,
                  const std::function<void(int visible_tick)>& act) {
    DialogSight sight;
    QTimer timer;
    const auto start = std::chrono::steady_clock::now();
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (++sight.ticks == 1) sight.visible_at_first_tick = DialogVisible();
      if (std::chrono::steady_clock::now() - start > 20s) {
        ADD_FAILURE() << "the work did not end";
        ReleaseAll();
      }
      if (!DialogVisible()) {
        // Once shown, the dialog hides when cancelled while the work ends.
        if (sight.ticks_since_shown > 0) act(++sight.ticks_since_shown);
        return;
      }
      QProgressDialog* dialog = Dialog();
      if (sight.ticks_since_shown++ == 0) {
        sight.title = dialog->windowTitle().toStdString();
        sight.label = dialog->labelText().toStdString();
        sight.bar_shown = dialog->findChild<QProgressBar*>()->isVisible();
        sight.maximum = dialog->maximum();
      }
      if (sight.values.empty() || sight.values.back() != dialog->value()) {
        sight.values.push_back(dialog->value());
      }
      act(sight.ticks_since_shown);
    });
    timer.start(5);
    command();
    return sight;
  }

  void AnswerSave(const std::string& name, int entry = 1) {
    desktop_.save_answers.push_back(SaveDialogAnswer{(out_ / name).string(), entry});
  }
  void Save() { Route(ControlEvent{kSaveButton, ControlKind::kClick}); }
  void TogglePreview() { Route(ControlEvent{kPreviewButton, ControlKind::kClick}); }
  std::string Out(const std::string& name) { return (out_ / name).string(); }

  GatedLoader loader_;
  std::filesystem::path out_;
};

TEST_F(LongWorkTest, SlowSaveShowsTheDialogWithARisingBarAndWritesTheFile) {
  constexpr int kFiles = 4;
  const std::string a = MakePng("a.png", 300, 200, 0x3366CC);
  const std::string b = MakePng("b.png", 40, 250, 0x00FF00);
  for (int slot = 1; slot <= kFiles; ++slot) DropOnSlot(slot, slot % 2 ? a : b);
  GateTheLoader();
  AnswerSave("strip");
  // One file decoded per tick, from the first tick the dialog shows.
  const DialogSight sight = Run([this] { Save(); }, [this](int) { ++loader_.let_through; });
  EXPECT_FALSE(sight.visible_at_first_tick);
  EXPECT_GE(sight.ticks, kFiles);
  EXPECT_EQ(sight.title, "Quillon GFX");
  EXPECT_EQ(sight.label, "Saving the strip...");
  EXPECT_TRUE(sight.bar_shown);
  EXPECT_EQ(sight.maximum, 100);
  ASSERT_GE(sight.values.size(), 3u);
  EXPECT_TRUE(std::is_sorted(sight.values.begin(), sight.values.end()));
  EXPECT_GT(sight.values.back(), sight.values.front());
  EXPECT_LE(sight.values.back(), 100);

  // Exactly the file and the texts of a save that blocks.
  const std::string path = Out("strip.png");
  std::optional<StripImage> strip = ComposeStrip(app().page);
  ASSERT_TRUE(strip);
  ASSERT_TRUE(SaveImageFile(*strip, Out("reference.png"), ImageFormat::Png));
  EXPECT_EQ(ReadBytes(path), ReadBytes(Out("reference.png")));
  EXPECT_EQ(Status(), "File created: " + path);
  EXPECT_EQ(desktop_.log, (std::vector<std::string>{"save", "open " + path}));
  EXPECT_EQ(app().page.unsaved_flag, 0);
  EXPECT_FALSE(DialogVisible());
}

TEST_F(LongWorkTest, FastSaveShowsNoDialog) {
  app().work = WorkFunctions{};
  DropOnSlot(1, MakePng("a.png", 30, 20));
  AnswerSave("strip", 2);
  const DialogSight sight = Run([this] { Save(); }, [](int) {});
  EXPECT_EQ(sight.ticks_since_shown, 0);
  EXPECT_EQ(Status(), "File created: " + Out("strip.bmp"));
  EXPECT_EQ(Dialog(), nullptr);  // gone with the work
}

struct CancelCase {
  const char* name;
  std::function<void(QProgressDialog&)> cancel;
};

class CancelSaveTest : public LongWorkTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelSaveTest, LeavesTheOldFileTheFlagAndNothingOpened) {
  const std::string file = MakePng("a.png", 30, 20);
  DropOnSlot(1, file);
  DropOnSlot(2, file);
  GateTheLoader();
  const std::string path = Out("strip.png");
  std::ofstream(path) << "old bytes";
  AnswerSave("strip");
  desktop_.yes_no_answers.push_back(true);
  Run([this] { Save(); },
      [this](int tick) {
        if (tick == 1) ++loader_.let_through;  // the save is under way
        if (tick == 3) GetParam().cancel(*Dialog());
        if (tick == 4) loader_.open.store(true);  // the decode under way ends
      });
  EXPECT_EQ(loader_.calls, 2);
  const std::vector<uint8_t> bytes = ReadBytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old bytes");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out_),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(app().page.unsaved_flag, 1);
  EXPECT_EQ(Status(), "Save cancelled");
  EXPECT_EQ(desktop_.log.back(),
            "yesno Attention|A file with this name exist in this folder. "
            "Overwrite?");  // nothing opened
  EXPECT_FALSE(DialogVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CancelSaveTest,
    ::testing::Values(CancelCase{"CancelButton",
                                 [](QProgressDialog& d) {
                                   QTest::mouseClick(d.findChild<QPushButton*>(), Qt::LeftButton);
                                 }},
                      CancelCase{"Escape",
                                 [](QProgressDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
                      CancelCase{"CloseBox", [](QProgressDialog& d) { d.close(); }}),
    [](const ::testing::TestParamInfo<CancelCase>& info) { return info.param.name; });

TEST_F(LongWorkTest, CancelWhileComposingSkipsTheOtherSlotsAndTheWriter) {
  // Composition decodes up to one slot per worker at once: two slots more
  // than that are never started.
  const int at_once = static_cast<int>(WorkerPool::Shared().concurrency());
  const std::string file = MakePng("a.png", 30, 20);
  for (int slot = 1; slot <= std::min(at_once + 2, 25); ++slot) DropOnSlot(slot, file);
  GateTheLoader();
  AnswerSave("strip");
  Run([this] { Save(); },
      [this](int tick) {
        if (tick == 1) QTest::keyClick(Dialog(), Qt::Key_Escape);
        if (tick == 2) loader_.open.store(true);  // the decode under way ends
      });
  EXPECT_GE(loader_.calls, 1);
  EXPECT_LE(loader_.calls, at_once);
  EXPECT_TRUE(std::filesystem::is_empty(out_));
  EXPECT_EQ(Status(), "Save cancelled");
  EXPECT_EQ(app().page.unsaved_flag, 1);
}

TEST_F(LongWorkTest, WindowsTakeNoInputAndCannotCloseDuringTheWork) {
  DropOnSlot(1, MakePng("a.png", 30, 20));
  GateTheLoader();
  AnswerSave("strip");
  QTimer before_dialog;  // the first half second, before the dialog shows
  before_dialog.setSingleShot(true);
  int tries_before = 0;
  QObject::connect(&before_dialog, &QTimer::timeout, [&] {
    if (DialogVisible()) return;
    ++tries_before;
    window().close();
    QTest::keyClick(&window(), Qt::Key_Q, Qt::ControlModifier);
    QTest::mouseClick(window().new_button(), Qt::LeftButton);
    QTest::mouseClick(window().show_check(), Qt::LeftButton);
  });
  before_dialog.start(20);
  // Through the program's own dispatch, as a click on Save arrives.
  Run(
      [this] {
        DispatchEvent(app(), ControlEvent{kSaveButton, ControlKind::kClick});
      },
      [this](int tick) {
        if (tick == 1) {
          window().close();
          QTest::keyClick(&window(), Qt::Key_Q, Qt::ControlModifier);
          QTest::mouseClick(window().new_button(), Qt::LeftButton);
        }
        if (tick == 2) loader_.open.store(true);
      });
  QCoreApplication::processEvents();  // whatever might have been held back
  EXPECT_EQ(tries_before, 1);
  EXPECT_EQ(end_calls_, 0);
  EXPECT_FALSE(app().ended);
  EXPECT_TRUE(window().show_check()->isChecked());
  EXPECT_EQ(app().page.Slot(1).path, (dir_ / "a.png").string());  // no New Page
  EXPECT_EQ(Status(), "File created: " + Out("strip.png"));
  EXPECT_TRUE(std::filesystem::is_regular_file(Out("strip.png")));
}

TEST_F(LongWorkTest, SlowPreviewShowsTheDialogAndCancelOpensNothing) {
  DropOnSlot(1, MakePng("a.png", 30, 20));
  GateTheLoader();
  const DialogSight sight = Run([this] { TogglePreview(); },
                                [this](int tick) {
                                  if (tick == 1) Dialog()->close();
                                  if (tick == 2) loader_.open.store(true);
                                });
  EXPECT_EQ(sight.label, "Building the preview...");
  EXPECT_TRUE(sight.bar_shown);
  EXPECT_FALSE(app().preview);
}

TEST_F(LongWorkTest, CancelledPreviewLeavesTheOpenWindowAsItWas) {
  DropOnSlot(1, MakePng("a.png", 30, 20));
  TogglePreview();
  ASSERT_TRUE(app().preview);
  PreviewWindow* open = app().preview.get();
  const Image* shown = open->image()->image();
  GateTheLoader();
  Run([this] { TogglePreview(); },
      [this](int tick) {
        if (tick == 1) QTest::keyClick(Dialog(), Qt::Key_Escape);
        if (tick == 2) loader_.open.store(true);
      });
  EXPECT_EQ(app().preview.get(), open);
  EXPECT_TRUE(open->isVisible());
  EXPECT_EQ(open->image()->image(), shown);
}

TEST_F(LongWorkTest, SlowLoadShowsABusyIndicatorAndLoads) {
  const std::string path = MakePng("big.png", 300, 200);
  GateTheLoader();
  const DialogSight sight =
      Run([&] { DropOnSlot(3, path); }, [this](int) { loader_.open.store(true); });
  EXPECT_EQ(sight.title, "Quillon GFX");
  EXPECT_EQ(sight.label, "Loading big.png");
  // The bar is there, as a busy indicator: no range to fill.
  EXPECT_TRUE(sight.bar_shown);
  EXPECT_EQ(sight.maximum, 0);
  EXPECT_EQ(Status(), "Image: " + path + " Loaded");
  EXPECT_EQ(SlotView(3).size(), QSize(200, 133));
  const StripLayout strip = StripNow();
  EXPECT_EQ(strip.width, 10 + 300 + 10);
  ASSERT_EQ(strip.images.size(), 1u);
  EXPECT_EQ(strip.images[0].image, (Rect{10, 10, 300, 200}));
}

TEST_F(LongWorkTest, CancelledLoadLeavesTheSlotAsItWas) {
  const std::string first = MakePng("first.png", 300, 200);
  DropOnSlot(3, first);
  const std::string status = Status();
  const Image* picture = SlotView(3).image();
  GateTheLoader();
  Run([&] { DropOnSlot(3, MakePng("second.png", 50, 50)); },
      [this](int tick) {
        if (tick == 1) QTest::mouseClick(Dialog()->findChild<QPushButton*>(), Qt::LeftButton);
        if (tick == 2) loader_.open.store(true);
      });
  EXPECT_EQ(loader_.calls, 1);
  EXPECT_EQ(app().page.Slot(3).path, first);
  EXPECT_EQ(app().page.Slot(3).width, 300);
  const StripLayout strip = StripNow();
  EXPECT_EQ(strip.width, 10 + 300 + 10);
  ASSERT_EQ(strip.images.size(), 1u);
  EXPECT_EQ(strip.images[0].path, first);
  EXPECT_EQ(SlotView(3).image(), picture);
  EXPECT_EQ(SlotView(3).toolTip().toStdString(), first);
  EXPECT_EQ(Status(), status);
}

// Several files: one dialog counting them, a real bar, and Cancel keeping
// what had decoded while the files not begun are never opened.
TEST_F(LongWorkTest, SeveralFilesShowOneCountingDialogAndCancelKeepsWhatDecoded) {
  std::vector<std::string> files;
  std::string text;
  for (int i = 0; i < 8; ++i) {
    files.push_back(MakePng("f" + std::to_string(i) + ".png", 30 + i, 20));
    text += (i ? "\n" : "") + files.back();
  }
  GateTheLoader();
  const DialogSight sight =
      Run([&] { DropOnSlot(1, text); },
          [this](int tick) {
            if (tick == 1) {
              QTest::mouseClick(Dialog()->findChild<QPushButton*>(), Qt::LeftButton);
            }
            if (tick == 2) loader_.open.store(true);
          });
  EXPECT_EQ(sight.label, "Loading 1 of 8");
  EXPECT_TRUE(sight.bar_shown);
  EXPECT_EQ(sight.maximum, 100);
  // Only the files already being decoded when Cancel came were read.
  const int decoded = loader_.calls.load();
  EXPECT_GE(decoded, 1);
  EXPECT_LT(decoded, 8);
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    if (n <= decoded) {
      EXPECT_EQ(app().page.Slot(n).path, files[static_cast<size_t>(n - 1)]);
      EXPECT_EQ(app().page.Slot(n).width, 30 + n - 1);
      EXPECT_NE(SlotView(n).size(), QSize(200, 200));
    } else {
      EXPECT_TRUE(app().page.Slot(n).path.empty());
      EXPECT_EQ(SlotView(n).size(), QSize(200, 200));
    }
  }
  EXPECT_EQ(app().page.unsaved_flag, 1);
  EXPECT_FALSE(DialogVisible());
}

TEST_F(LongWorkTest, SeveralFilesCountUpAsTheyDecode) {
  std::string text;
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) {
    files.push_back(MakePng("g" + std::to_string(i) + ".png", 20, 20));
    text += (i ? "\n" : "") + files.back();
  }
  GateTheLoader();
  std::vector<std::string> labels;
  Run([&] { DropOnSlot(3, text); },
      [&](int tick) {
        const std::string label = Dialog()->labelText().toStdString();
        if (labels.empty() || labels.back() != label) labels.push_back(label);
        if (tick == 1) loader_.open.store(true);
      });
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.front(), "Loading 1 of 4");
  for (int n = 3; n <= 6; ++n)
    EXPECT_EQ(app().page.Slot(n).path, files[static_cast<size_t>(n - 3)]);
  EXPECT_EQ(Status(), "Image: " + files[3] + " Loaded");
}

// Each file shows in its slot as soon as it has decoded: with the last file
// held back by its decoder, the first one's thumbnail is already on the
// board, seen by the GUI thread while the last decode has not ended.
class ProgressiveLoadTest : public LongWorkTest {
 protected:
  // Three files; the decoder holds the last until the test opens the gate.
  std::string HoldTheLast() {
    std::string text;
    for (int i = 0; i < 3; ++i) {
      files_.push_back(MakePng("p" + std::to_string(i) + ".png", 40 + i, 30));
      text += (i ? "\n" : "") + files_.back();
    }
    app().work.load = [this](const std::string& path) -> std::optional<LoadedImage> {
      if (path == files_.back()) {
        WaitFor([this] { return loader_.open.load(); });
        last_ended_.store(true);
      }
      return LoadImageFile(path);
    };
    return text;
  }
  bool FirstShown() { return app().slot_draws[0] && SlotView(1).size() == QSize(200, 150); }

  std::vector<std::string> files_;
  std::atomic<bool> last_ended_{false};
};

TEST_F(ProgressiveLoadTest, FirstThumbnailShowsBeforeTheLastFileEnds) {
  const std::string text = HoldTheLast();
  bool shown_before_last_ended = false;
  Run([&] { DropOnSlot(1, text); },
      [&](int) {
        if (loader_.open.load() || !FirstShown()) return;
        shown_before_last_ended = !last_ended_.load();
        loader_.open.store(true);
      });
  EXPECT_TRUE(shown_before_last_ended);
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(app().page.Slot(n).path, files_[static_cast<size_t>(n - 1)]);
    EXPECT_TRUE(app().slot_draws[static_cast<size_t>(n - 1)]);
  }
  EXPECT_EQ(app().page.unsaved_flag, 1);
}

TEST_F(ProgressiveLoadTest, CancelKeepsTheThumbnailsAlreadyShown) {
  const std::string text = HoldTheLast();
  bool cancelled = false;
  Run([&] { DropOnSlot(1, text); },
      [&](int) {
        if (cancelled) return loader_.open.store(true);
        if (!FirstShown()) return;
        QTest::mouseClick(Dialog()->findChild<QPushButton*>(), Qt::LeftButton);
        cancelled = true;
      });
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(app().page.Slot(1).path, files_[0]);
  EXPECT_EQ(app().page.Slot(1).width, 40);
  EXPECT_TRUE(app().slot_draws[0]);
  EXPECT_EQ(SlotView(1).size(), QSize(200, 150));
  EXPECT_EQ(app().page.unsaved_flag, 1);
  EXPECT_FALSE(DialogVisible());
}

}  // namespace
}  // namespace quillon::testing
