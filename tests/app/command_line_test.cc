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
  std::vector<std::string> loaded;  // the paths in slots 1 onwards
  std::string status;               // "" for the drop hint
};

void WritePng(const std::filesystem::path& path) {
  std::optional<Image> image = CreateFilledImage(30, 20, 0x336699);
  ASSERT_TRUE(image && SaveImageFile(*image, path.string(), ImageFormat::Png)) << path;
}

std::vector<std::string> Numbered(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back("p" + std::to_string(i) + ".png");
  return names;
}

// Every path names a file from slot 1 on, as "Open With" on several files
// gives them; Qt's own options and their values name no file and are passed
// over, while a file named like one still loads.
TEST(CommandLineTest, PathsFillTheSlotsFromTheFirst) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const std::filesystem::path dir = MakeTempDir();
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  WritePng(dir / "photo.png");
  WritePng(dir / "second.png");
  WritePng(dir / "-reverse");
  for (const std::string& name : Numbered(30)) WritePng(dir / name);
  std::vector<std::string> first_25 = Numbered(25);
  const CommandLineCase cases[] = {
      {"no path", {}, {}, ""},
      {"one file", {"photo.png"}, {"photo.png"}, "Image: photo.png Loaded"},
      {"two files",
       {"photo.png", "second.png"},
       {"photo.png", "second.png"},
       "Image: second.png Loaded"},
      {"thirty files", Numbered(30), first_25, "Error - 5 images left out: no slot after slot 25"},
      {"a Qt option with a file",
       {"-widgetcount", "photo.png"},
       {"photo.png"},
       "Image: photo.png Loaded"},
      {"a Qt option and its value with two files",
       {"-style", "fusion", "photo.png", "second.png"},
       {"photo.png", "second.png"},
       "Image: second.png Loaded"},
      {"a Qt option alone", {"-reverse-not-a-file"}, {}, ""},
      {"a file named like a Qt option", {"-reverse"}, {"-reverse"}, "Image: -reverse Loaded"},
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
    for (int n = 1; n <= 25; ++n) {
      const size_t i = static_cast<size_t>(n - 1);
      EXPECT_EQ(app.page.Slot(n).path, i < c.loaded.size() ? c.loaded[i] : "") << "slot " << n;
    }
    EXPECT_EQ(app.main_window->StatusText(0), c.status.empty() ? std::string(kDropHint) : c.status);
  }
  std::filesystem::current_path(before);
}

}  // namespace
}  // namespace quillon::testing
