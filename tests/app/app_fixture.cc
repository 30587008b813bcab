/*
 * Starts the real program for a test against a fake desktop and gives the test files and events to
 * work with. A Qt environment registered with GoogleTest holds the one QApplication; Start builds
 * a program under it, and TearDown destroys that program before the next test. Start and MakePng
 * share one temporary folder, made by whichever runs first, so a test can make its images before
 * it starts the program.
 */
#include "tests/app/app_fixture.h"

#include <QApplication>
#include <QEvent>

#include "app/startup.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/image_writing.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

// Qt is brought up once for the whole test program, headless unless the
// caller chose a platform, and only when tests run: listing the tests must
// not need a display either.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override { app_.reset(); }

 private:
  // QApplication uses argc and argv for its whole life, so they are members declared before app_
  // and outlive it.
  int argc_ = 1;
  char name_[16] = "quillon-tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

void AppTest::Start(const std::vector<std::string>& arguments, std::string asset_folder) {
  if (dir_.empty()) dir_ = MakeTempDir();
  AppSettings settings{asset_folder.empty() ? QUILLON_TEST_ASSET_FOLDER : asset_folder, kTestNotice,
                       kTestContact};
  // The hook set after this only counts a quit in end_calls_, so the test program survives it.
  app_ = StartUp(desktop_, arguments, settings);
  app_->end_process = [this] { ++end_calls_; };
}

void AppTest::TearDown() {
  app_.reset();
  FlushDeletes();
}

std::string AppTest::MakePng(const std::string& name, int width, int height, Color color) {
  if (dir_.empty()) dir_ = MakeTempDir();
  const std::string path = (dir_ / name).string();
  std::optional<Image> image = CreateFilledImage(width, height, color);
  EXPECT_TRUE(image && SaveImageFile(*image, path, ImageFormat::Png)) << path;
  return path;
}

StripLayout AppTest::StripNow() {
  const PageState& page = app_->page;
  return LayOutStrip(StripPlanOf(page), RecordedExtents(page, [&page](int64_t n) {
                       return LoadImageFile(page.Slot(n).path).has_value();
                     }));
}

void AppTest::DropOnSlot(int slot, const std::string& text) {
  Route(DropEvent{kFirstSlotViewHandle + slot - 1, DropKind::kFiles, text});
}

// A null receiver stands for every object that has a deletion pending.
void AppTest::FlushDeletes() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace quillon::testing
