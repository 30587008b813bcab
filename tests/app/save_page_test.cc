// Save Page: every way through it, checked on the files it leaves.
#include "app/save_page.h"

#include <QCheckBox>
#include <fstream>

#include "imagefiles/image_reading.h"
#include "tests/app/app_fixture.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

constexpr char kStamp[] = "Image_2017-08-21_153012";
constexpr char kOverwriteQuestion[] =
    "yesno Attention|A file with this name exist in this folder. Overwrite?";

class SavePageTest : public AppTest {
 protected:
  void SetUp() override {
    Start();
    out_ = MakeTempDir();
  }
  void Answer(const std::string& name, int entry) {
    desktop_.save_answers.push_back(SaveDialogAnswer{(out_ / name).string(), entry});
  }
  void Save() { Route(ControlEvent{kSaveButton, ControlKind::kClick}); }
  std::string Out(const std::string& name) { return (out_ / name).string(); }

  std::filesystem::path out_;
};

TEST_F(SavePageTest, DialogGetsTitleDefaultPathAndPatterns) {
  desktop_.pictures_folder = out_.string();
  Save();
  EXPECT_EQ(desktop_.save_title, "");
  EXPECT_EQ(desktop_.save_default_path, out_.string() + "/" + kStamp);
  ASSERT_EQ(desktop_.save_filters.size(), 3u);
  EXPECT_EQ(desktop_.save_filters[0].label, "Fichier JPG");
  EXPECT_EQ(desktop_.save_filters[0].pattern, "*.jpg");
  EXPECT_EQ(desktop_.save_filters[1].label, "Fichier PNG");
  EXPECT_EQ(desktop_.save_filters[2].pattern, "*.bmp");
  EXPECT_EQ(desktop_.save_selected, 1);
}

TEST_F(SavePageTest, WithoutPicturesFolderTheNameStandsAlone) {
  Save();
  EXPECT_EQ(desktop_.save_default_path, kStamp);
}

TEST_F(SavePageTest, CancelLeavesEverythingAsItWas) {
  DropOnSlot(1, MakePng("a.png", 30, 20));
  const std::string status = Status();
  Save();
  EXPECT_EQ(desktop_.log, std::vector<std::string>{"save"});
  EXPECT_EQ(Status(), status);
  EXPECT_EQ(app().page.unsaved_flag, 1);
  EXPECT_TRUE(std::filesystem::is_empty(out_));
}

TEST_F(SavePageTest, AcceptedDefaultNameIsWrittenAsPngAndShown) {
  desktop_.pictures_folder = out_.string();
  DropOnSlot(1, MakePng("a.png", 300, 200, 0x3366CC));
  desktop_.save_answers.push_back(SaveDialogAnswer{out_.string() + "/" + kStamp, 1});
  Save();
  const std::string path = Out(std::string(kStamp) + ".png");
  EXPECT_EQ(Status(), "File created: " + path);
  EXPECT_EQ(desktop_.log.back(), "open " + path);
  EXPECT_EQ(app().page.unsaved_flag, 0);
  std::string_view format;
  std::optional<Image> strip = LoadImageFile(path, &format);
  ASSERT_TRUE(strip);
  EXPECT_EQ(format, "png");
  EXPECT_EQ(strip->width(), 320);
  EXPECT_EQ(strip->height(), 210);
  const uint8_t* inside = strip->Row(10) + 10 * strip->bytes_per_pixel();
  // 0x3366CC holds red 0xCC, green 0x66, blue 0x33; rows are B, G, R.
  EXPECT_EQ(inside[0], 0x33);
  EXPECT_EQ(inside[1], 0x66);
  EXPECT_EQ(inside[2], 0xCC);
  const uint8_t* corner = strip->Row(0);
  EXPECT_EQ(corner[0], 0xFF);
  EXPECT_EQ(corner[2], 0xFF);
}

struct FormatCase {
  const char* typed;
  int entry;
  const char* written;
  std::vector<uint8_t> magic;
};

class SaveFormatTest : public SavePageTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(SaveFormatTest, ChosenEntryDecidesExtensionAndFormat) {
  Answer(GetParam().typed, GetParam().entry);
  Save();
  const std::vector<uint8_t> bytes = ReadBytes(out_ / GetParam().written);
  ASSERT_GE(bytes.size(), GetParam().magic.size());
  EXPECT_TRUE(std::equal(GetParam().magic.begin(), GetParam().magic.end(), bytes.begin()));
  EXPECT_EQ(Status(), "File created: " + Out(GetParam().written));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SaveFormatTest,
    ::testing::Values(FormatCase{"strip", 0, "strip.jpg", {0xFF, 0xD8, 0xFF}},
                      FormatCase{"strip", 1, "strip.png", {0x89, 'P', 'N', 'G'}},
                      FormatCase{"strip", 2, "strip.bmp", {'B', 'M'}},
                      // A name typed with the chosen entry's extension keeps
                      // it, whatever its case; .jpeg names JPEG as .jpg does.
                      FormatCase{"strip.png", 1, "strip.png", {0x89, 'P', 'N', 'G'}},
                      FormatCase{"strip.PNG", 1, "strip.PNG", {0x89, 'P', 'N', 'G'}},
                      FormatCase{"strip.jpeg", 0, "strip.jpeg", {0xFF, 0xD8, 0xFF}},
                      FormatCase{"strip.JPG", 0, "strip.JPG", {0xFF, 0xD8, 0xFF}},
                      FormatCase{"strip.Bmp", 2, "strip.Bmp", {'B', 'M'}},
                      // Another format's extension is part of the name.
                      FormatCase{"strip.jpg", 1, "strip.jpg.png", {0x89, 'P', 'N', 'G'}},
                      FormatCase{"strip.png", 0, "strip.png.jpg", {0xFF, 0xD8}},
                      FormatCase{"strip.jpeg", 2, "strip.jpeg.bmp", {'B', 'M'}}));

TEST_F(SavePageTest, ExistingFileTypedWithItsExtensionIsAskedAbout) {
  const std::string path = Out("strip.png");
  std::ofstream(path) << "old bytes";
  Answer("strip.png", 1);
  Save();
  EXPECT_EQ(desktop_.log, (std::vector<std::string>{"save", kOverwriteQuestion}));
  const std::vector<uint8_t> bytes = ReadBytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old bytes");
  EXPECT_FALSE(std::filesystem::exists(Out("strip.png.png")));
  Answer("strip.png", 1);
  desktop_.yes_no_answers.push_back(true);
  Save();
  const std::vector<uint8_t> replaced = ReadBytes(path);
  ASSERT_GE(replaced.size(), 4u);
  EXPECT_EQ(replaced[1], 'P');
  EXPECT_EQ(Status(), "File created: " + path);
}

TEST_F(SavePageTest, EmptyPageWritesAMarginSquareOfTheBackground) {
  desktop_.colors.push_back(Color{0x0000FF});
  Route(MenuCommandEvent{kCmdColorBackground});
  Answer("empty", 2);
  Save();
  std::optional<Image> strip = LoadImageFile(Out("empty.bmp"));
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->width(), 10);
  EXPECT_EQ(strip->height(), 10);
  const uint8_t* last = strip->Row(9) + 9 * strip->bytes_per_pixel();
  EXPECT_EQ(last[0], 0);
  EXPECT_EQ(last[1], 0);
  EXPECT_EQ(last[2], 255);
}

TEST_F(SavePageTest, OverwriteNoLeavesTheFileAndStatus) {
  const std::string path = Out("strip.png");
  std::ofstream(path) << "old bytes";
  const std::string status = Status();
  Answer("strip", 1);
  Save();
  EXPECT_EQ(desktop_.log, (std::vector<std::string>{"save", kOverwriteQuestion}));
  const std::vector<uint8_t> bytes = ReadBytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old bytes");
  EXPECT_EQ(Status(), status);
}

TEST_F(SavePageTest, OverwriteYesReplacesTheFile) {
  std::ofstream(Out("strip.png")) << "old bytes";
  Answer("strip", 1);
  desktop_.yes_no_answers.push_back(true);
  Save();
  const std::vector<uint8_t> bytes = ReadBytes(Out("strip.png"));
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(bytes[1], 'P');
  EXPECT_EQ(Status(), "File created: " + Out("strip.png"));
}

TEST_F(SavePageTest, SavingTwiceInOneSecondAsksTheSecondTime) {
  desktop_.pictures_folder = out_.string();
  for (int i = 0; i < 2; ++i) {
    desktop_.save_answers.push_back(SaveDialogAnswer{out_.string() + "/" + kStamp, 1});
    Save();
  }
  EXPECT_EQ(desktop_.log[2], "save");
  EXPECT_EQ(desktop_.log[3], kOverwriteQuestion);
}

TEST_F(SavePageTest, UntickedShowCheckWritesSilently) {
  DropOnSlot(1, MakePng("a.png", 30, 20));
  const std::string status = Status();
  window().show_check()->setChecked(false);
  Answer("quiet", 1);
  Save();
  EXPECT_TRUE(std::filesystem::is_regular_file(out_ / "quiet.png"));
  EXPECT_EQ(app().page.unsaved_flag, 0);
  EXPECT_EQ(Status(), status);
  EXPECT_EQ(desktop_.log, std::vector<std::string>{"save"});
}

TEST_F(SavePageTest, FolderAtTheFinalPathIsAskedAboutThenFails) {
  std::filesystem::create_directory(out_ / "strip.png");
  DropOnSlot(1, MakePng("a.png", 30, 20));
  Answer("strip", 1);
  desktop_.yes_no_answers.push_back(true);
  Save();
  EXPECT_EQ(desktop_.log[1], kOverwriteQuestion);
  EXPECT_EQ(Status(), "Can't create image file (" + Out("strip.png") + ")");
  EXPECT_EQ(app().page.unsaved_flag, 1);
  EXPECT_TRUE(std::filesystem::is_directory(out_ / "strip.png"));
  EXPECT_EQ(desktop_.log.size(), 2u);  // nothing opened
}

TEST_F(SavePageTest, FailedWriteIsReported) {
  DropOnSlot(1, MakePng("a.png", 30, 20));
  Answer("no-such-folder/strip", 0);
  Save();
  EXPECT_EQ(Status(), "Can't create image file (" + Out("no-such-folder/strip.jpg") + ")");
  EXPECT_EQ(app().page.unsaved_flag, 1);
  EXPECT_EQ(desktop_.log, std::vector<std::string>{"save"});
}

TEST_F(SavePageTest, CanvasThatCannotBeMadeIsReported) {
  app().page.strip_width = 70000;  // wider than any image we create
  Answer("huge", 1);
  Save();
  EXPECT_EQ(Status(), "Can't create image file (" + Out("huge.png") + ")");
  EXPECT_FALSE(std::filesystem::exists(out_ / "huge.png"));
}

TEST(SavePatternsTest, SplitsLabelsAndPatterns) {
  const std::vector<FileFilter> filters = ParseSavePatterns("A|*.a|B|*.b|C");
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[1].label, "B");
  EXPECT_EQ(filters[1].pattern, "*.b");
  EXPECT_TRUE(ParseSavePatterns("").empty());
}

TEST(PathSizeTest, TellsMissingFolderAndFileApart) {
  const std::filesystem::path dir = MakeTempDir();
  EXPECT_EQ(PathSize((dir / "none").string()), -1);
  EXPECT_LT(PathSize(dir.string()), -1);
  std::ofstream((dir / "five").string()) << "12345";
  EXPECT_EQ(PathSize((dir / "five").string()), 5);
}

}  // namespace
}  // namespace quillon::testing
