// The command line as the process receives it, through a real start of Qt,
// which takes its own options out of argv before the program sees them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <string>
#include <vector>

#include "app/startup.h"
#include "image/fill.h"
#include "imagefiles/image_writing.h"
#include "tests/app/fake_desktop.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

struct CommandLineCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string loaded;  // the path in slot 1; "" for none
};

void WritePng(const std::filesystem::path& path) {
  std::optional<Image> image = CreateFilledImage(30, 20, 0x336699);
  ASSERT_TRUE(image && SaveImageFile(*image, path.string(), ImageFormat::Png)) << path;
}

TEST(CommandLineTest, ExactlyOneArgumentLoadsAFileWhateverItIsNamed) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const std::filesystem::path dir = MakeTempDir();
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  WritePng(dir / "photo.png");
  WritePng(dir / "second.png");
  WritePng(dir / "-reverse");
  const CommandLineCase cases[] = {
      {"one file", {"photo.png"}, "photo.png"},
      {"two files", {"photo.png", "second.png"}, ""},
      {"a Qt option with a file", {"-widgetcount", "photo.png"}, ""},
      {"a Qt option and its value with a file", {"-style", "fusion", "photo.png"}, ""},
      {"a file named like a Qt option", {"-reverse"}, "-reverse"},
  };
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words = {"quillon-gfx"};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    FakeDesktop desktop;
    const AppSettings settings{QUILLON_TEST_ASSET_FOLDER, "notice", "contact"};
    Program program(argc, argv.data(), desktop, settings);
    App& app = program.app();
    app.end_process = [] {};
    EXPECT_EQ(app.page.Slot(1).path, c.loaded);
    EXPECT_EQ(app.main_window->StatusText(0),
              c.loaded.empty() ? std::string(kDropHint) : "Image: " + c.loaded + " Loaded");
  }
  std::filesystem::current_path(before);
}

}  // namespace
}  // namespace quillon::testing
