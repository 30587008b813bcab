// Saving to a path: failures create nothing, and a failed write leaves the
// file that stood at the path untouched.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "imagefiles/image_writing.h"
#include "tests/support/test_paths.h"
#include "tests/writing/test_images.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using testing::PatternImage;
using testing::ReadBytes;
using testing::SolidImage;

std::set<std::string> FolderEntries(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

const ImageFormat kAllFormats[] = {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::Bmp};

class SaveFormatTest : public ::testing::TestWithParam<ImageFormat> {};

TEST_P(SaveFormatTest, ReplacesAnExistingFileAndLeavesNothingElse) {
  const fs::path dir = testing::MakeTempDir();
  const fs::path target = dir / "strip.out";
  WriteText(target, "the old picture");

  ASSERT_NE(SaveImageFile(PatternImage(20, 10), target.string(), GetParam()), 0);

  EXPECT_EQ(FolderEntries(dir), std::set<std::string>{"strip.out"});
  EXPECT_GT(fs::file_size(target), 54u);
}

TEST_P(SaveFormatTest, ShortWriteKeepsTheOldFile) {
  const fs::path dir = testing::MakeTempDir();
  const fs::path target = dir / "strip.out";
  WriteText(target, "the old picture");
  // Files may not grow past 4 KiB: every write beyond fails with EFBIG, the
  // way a full disk or a quota would fail it.
  rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  small.rlim_cur = 4096;
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

  // The pattern's sharp steps keep every format well above 4 KiB (a JPEG
  // of it takes about 20 KiB).
  const int result = SaveImageFile(PatternImage(300, 200), target.string(), GetParam());

  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadBytes(target), (std::vector<uint8_t>{'t', 'h', 'e', ' ', 'o', 'l', 'd', ' ', 'p',
                                                     'i', 'c', 't', 'u', 'r', 'e'}));
  EXPECT_EQ(FolderEntries(dir), std::set<std::string>{"strip.out"});
}

TEST_P(SaveFormatTest, WriteFailingHalfwayKeepsTheOldFile) {
  const fs::path dir = testing::MakeTempDir();
  const fs::path target = dir / "strip.out";
  // Three PNG pieces, so the write fails after some have been written.
  const Image image = PatternImage(700, 800);
  ASSERT_NE(SaveImageFile(image, (dir / "complete").string(), GetParam()), 0);
  const uintmax_t complete_size = fs::file_size(dir / "complete");
  fs::remove(dir / "complete");
  WriteText(target, "old");
  rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit half = old_limit;
  half.rlim_cur = complete_size / 2;
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &half), 0);

  const int result = SaveImageFile(image, target.string(), GetParam());

  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(FolderEntries(dir), std::set<std::string>{"strip.out"});
}

INSTANTIATE_TEST_SUITE_P(Formats, SaveFormatTest, ::testing::ValuesIn(kAllFormats),
                         [](const auto& info) {
                           switch (info.param) {
                             case ImageFormat::Jpeg:
                               return "Jpeg";
                             case ImageFormat::Png:
                               return "Png";
                             case ImageFormat::Bmp:
                               return "Bmp";
                           }
                           return "Unknown";
                         });

TEST(SaveImageFileTest, EncoderFailureKeepsTheOldFile) {
  const fs::path dir = testing::MakeTempDir();
  const fs::path target = dir / "strip.png";
  WriteText(target, "old");

  // The writers take only 32-bit images; this one fails once the temporary
  // file exists.
  EXPECT_EQ(SaveImageFile(SolidImage(8, 8, {1, 2, 3, 255}, 24), target.string(), ImageFormat::Png),
            0);

  EXPECT_EQ(ReadBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(FolderEntries(dir), std::set<std::string>{"strip.png"});
}

// Stopping through the progress callback fails the save like a failed write.
struct StopCase {
  std::string name;
  ImageFormat format;
  int width;
  int height;
  bool at_last_report;  // else halfway through the reports
};

class StopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopTest, LeavesNoFileAndTheOldOneByteForByte) {
  const StopCase& stop = GetParam();
  const fs::path dir = testing::MakeTempDir();
  const fs::path target = dir / "strip.out";
  const Image image = PatternImage(stop.width, stop.height);
  int reports = 0;
  ASSERT_NE(SaveImageFile(image, (dir / "complete").string(), stop.format,
                          [&](double) { return ++reports > 0; }),
            0);
  fs::remove(dir / "complete");
  ASSERT_GE(reports, 3);
  const int stop_at = stop.at_last_report ? reports : (reports + 1) / 2;
  WriteText(target, "the old picture");

  int calls = 0;
  const int result =
      SaveImageFile(image, target.string(), stop.format, [&](double) { return ++calls < stop_at; });

  EXPECT_EQ(result, 0);
  EXPECT_EQ(calls, stop_at) << "the writer went on after being stopped";
  EXPECT_EQ(ReadBytes(target), (std::vector<uint8_t>{'t', 'h', 'e', ' ', 'o', 'l', 'd', ' ', 'p',
                                                     'i', 'c', 't', 'u', 'r', 'e'}));
  EXPECT_EQ(FolderEntries(dir), std::set<std::string>{"strip.out"});
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StopTest,
    ::testing::Values(StopCase{"InTheMiddleOfThePngPieces", ImageFormat::Png, 700, 800, false},
                      StopCase{"InTheLastPngPiece", ImageFormat::Png, 700, 800, true},
                      StopCase{"InTheLastJpegBand", ImageFormat::Jpeg, 40, 100, true},
                      StopCase{"MidBmp", ImageFormat::Bmp, 10, 300, false}),
    [](const auto& info) { return info.param.name; });

struct RefusedPath {
  std::string name;
  std::string relative;  // to a fresh folder; "" means an empty path
  ImageFormat format;
};

class RefusedPathTest : public ::testing::TestWithParam<RefusedPath> {};

TEST_P(RefusedPathTest, GivesZeroAndCreatesNothing) {
  const fs::path dir = testing::MakeTempDir();
  fs::create_directory(dir / "folder");
  const std::string path = GetParam().relative.empty() ? "" : (dir / GetParam().relative).string();

  EXPECT_EQ(SaveImageFile(PatternImage(4, 4), path, GetParam().format), 0);

  EXPECT_EQ(FolderEntries(dir), std::set<std::string>{"folder"});
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RefusedPathTest,
    ::testing::Values(RefusedPath{"EmptyPath", "", ImageFormat::Png},
                      RefusedPath{"MissingFolder", "nowhere/strip.png", ImageFormat::Png},
                      RefusedPath{"ExistingFolder", "folder", ImageFormat::Bmp},
                      RefusedPath{"TrailingSlash", "folder/", ImageFormat::Bmp},
                      RefusedPath{"FormatWithoutWriter", "strip.tif", static_cast<ImageFormat>(7)}),
    [](const auto& info) { return info.param.name; });

TEST(SaveImageFileTest, ReadOnlyFileIsNotReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write to any file";
  const fs::path dir = testing::MakeTempDir();
  const fs::path target = dir / "strip.bmp";
  WriteText(target, "old");
  fs::permissions(target, fs::perms::owner_read);

  EXPECT_EQ(SaveImageFile(PatternImage(3, 3), target.string(), ImageFormat::Bmp), 0);

  EXPECT_EQ(ReadBytes(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(FolderEntries(dir), std::set<std::string>{"strip.bmp"});
}

class UmaskTest : public ::testing::TestWithParam<mode_t> {};

TEST_P(UmaskTest, NewFileGetsTheModeOfAnyNewFile) {
  const fs::path target = testing::MakeTempDir() / "strip.bmp";
  const mode_t old_mask = umask(GetParam());

  const int result = SaveImageFile(PatternImage(3, 3), target.string(), ImageFormat::Bmp);

  umask(old_mask);
  ASSERT_NE(result, 0);
  struct stat info;
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~GetParam());
}

INSTANTIATE_TEST_SUITE_P(Masks, UmaskTest, ::testing::Values(022, 077, 002));

TEST(SaveImageFileTest, PathWithoutFolderIsTheWorkingFolder) {
  const fs::path dir = testing::MakeTempDir();
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir);

  const int result = SaveImageFile(PatternImage(3, 3), "strip.bmp", ImageFormat::Bmp);

  fs::current_path(old_cwd);
  EXPECT_NE(result, 0);
  EXPECT_EQ(fs::file_size(dir / "strip.bmp"), 54u + 36u);
}

// A real full file system: a tiny tmpfs, which only root may mount.
class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mount_point_ = testing::MakeTempDir();
    if (mount("quillon-test", mount_point_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
              "size=128k,mode=0700") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount2(mount_point_.c_str(), MNT_DETACH);
  }
  fs::path mount_point_;
  bool mounted_ = false;
};

TEST_F(FullDiskTest, FailedWriteKeepsTheOldFileByteForByte) {
  const fs::path target = mount_point_ / "strip.bmp";
  ASSERT_NE(SaveImageFile(PatternImage(40, 30), target.string(), ImageFormat::Bmp), 0);
  const std::vector<uint8_t> before = ReadBytes(target);
  // Take what space is left, so that nothing larger can be written.
  {
    std::ofstream filler(mount_point_ / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {
    }
  }

  EXPECT_EQ(SaveImageFile(PatternImage(200, 100), target.string(), ImageFormat::Bmp), 0);

  EXPECT_EQ(ReadBytes(target), before);
  EXPECT_EQ(FolderEntries(mount_point_), (std::set<std::string>{"filler", "strip.bmp"}));
}

}  // namespace
}  // namespace quillon
