// The desktop program's Qt captions: the same renderer contract as
// quillon-strip's FreeType captions.
#include "app/caption_image.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <memory>

#include "tests/support/caption_contract.h"

namespace quillon::testing {
namespace {

// Text needs a QGuiApplication, headless unless the caller chose a platform.
class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "caption-tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const kGuiEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

INSTANTIATE_TEST_SUITE_P(Qt, CaptionContractTest,
                         ::testing::Values(NamedRenderer{"DejaVuSans", QtCaptionRenderer()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QtCaptionTest, PrintsInDejaVuSans) {
  const QFont font(kCaptionFontFamily);
  EXPECT_EQ(QFontInfo(font).family(), QString(kCaptionFontFamily));
}

}  // namespace
}  // namespace quillon::testing
