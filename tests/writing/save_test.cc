// Saving to a path: failures create nothing, and a failed write leaves the
// file that stood at the path untouched; a replaced file keeps its
// permissions, owner and group, and a symbolic link is written through.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fileio/durable_save.h"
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
// A save killed (SIGKILL) between linking its new file and renaming it
// leaves that file under its temporary name; the next save into the folder
// removes it, whatever name either was for and whichever of our programs
// saved it, but not the file of a save still under way (which holds it locked), nor a name we never
// give.
TEST(SaveImageFileTest, NextSaveRemovesTheFileOfAKilledOne) {
  const fs::path dir = testing::MakeTempDir();
  const fs::path target = dir / "strip.png";
  WriteText(target, "old");
  WriteText(dir / ".strip.png.quillon-gfx-killed01.tmp", "left by a killed save");
  WriteText(dir / ".strip.png.quillon-gfx-underway.tmp", "a save under way");
  WriteText(dir / ".other.png.quillon-strip-killed01.tmp", "another name's");
  WriteText(dir / ".strip.png.quillon-gfx-toolongname.tmp", "not a name we give");
  const int underway =
      open((dir / ".strip.png.quillon-gfx-underway.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(underway, 0);
  ASSERT_EQ(flock(underway, LOCK_EX), 0);

  ASSERT_NE(SaveImageFile(PatternImage(20, 10), target.string(), ImageFormat::Png), 0);

  close(underway);
  EXPECT_EQ(FolderEntries(dir),
            (std::set<std::string>{"strip.png", ".strip.png.quillon-gfx-underway.tmp",
                                   ".strip.png.quillon-gfx-toolongname.tmp"}));
}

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

struct stat StatOf(const fs::path& path) {
  struct stat info = {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

// The bytes that saving `image` as BMP to a fresh file gives.
std::vector<uint8_t> BmpBytes(const Image& image) {
  const fs::path fresh = testing::MakeTempDir() / "fresh.bmp";
  EXPECT_NE(SaveImageFile(image, fresh.string(), ImageFormat::Bmp), 0);
  return ReadBytes(fresh);
}

class KeptModeTest : public ::testing::TestWithParam<mode_t> {};

TEST_P(KeptModeTest, ReplacedFileKeepsItsPermissionBits) {
  const fs::path target = testing::MakeTempDir() / "strip.bmp";
  WriteText(target, "old");
  ASSERT_EQ(chmod(target.c_str(), GetParam()), 0);
  const mode_t old_mask = umask(022);

  const int result = SaveImageFile(PatternImage(3, 3), target.string(), ImageFormat::Bmp);

  umask(old_mask);
  ASSERT_NE(result, 0);
  EXPECT_EQ(fs::file_size(target), 54u + 36u);
  EXPECT_EQ(StatOf(target).st_mode & 07777, GetParam());
}

// Private files stay private; wider and executable bits are kept as well,
// whatever the umask would give a new file.
INSTANTIATE_TEST_SUITE_P(Modes, KeptModeTest, ::testing::Values(0600, 0640, 0666, 0750));

// A user and group that no account of the machine uses.
constexpr uid_t kUser = 54321;
constexpr gid_t kGroup = 54321;
constexpr gid_t kOtherGroup = 54322;
constexpr int kCouldNotDropRoot = 99;

// Runs `save` with the rights of an ordinary user, since root ignores the
// permission bits of folders and may give files away: as root, in a child
// process that becomes kUser (member of kGroup only), `dir` being given to
// it first; as any other user, right here. Gives 1 when the save succeeded,
// 0 when not.
int AsOrdinaryUser(const fs::path& dir, const std::function<int()>& save) {
  if (geteuid() != 0) return save() != 0 ? 1 : 0;
  if (chown(dir.c_str(), kUser, kGroup) != 0) return kCouldNotDropRoot;
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kGroup) != 0 || setuid(kUser) != 0) {
      _exit(kCouldNotDropRoot);
    }
    _exit(save() != 0 ? 1 : 0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return kCouldNotDropRoot;
  }
  return WEXITSTATUS(status);
}

TEST(SaveOwnershipTest, ReplacedFileKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  const fs::path target = testing::MakeTempDir() / "strip.bmp";
  WriteText(target, "old");
  ASSERT_EQ(chown(target.c_str(), kUser, kOtherGroup), 0);
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);

  ASSERT_NE(SaveImageFile(PatternImage(3, 3), target.string(), ImageFormat::Bmp), 0);

  const struct stat info = StatOf(target);
  EXPECT_EQ(info.st_uid, kUser);
  EXPECT_EQ(info.st_gid, kOtherGroup);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(fs::file_size(target), 54u + 36u);
}

// An ordinary user may write a file of a group it does not belong to, but
// cannot give the new file that group: the file takes the user's group, and
// that group gets no more access than everyone else had (0664 becomes 0644).
TEST(SaveOwnershipTest, GroupThatCannotBeKeptGetsNoMoreThanOthers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set up a file of a foreign group";
  const fs::path dir = testing::MakeTempDir();
  const fs::path target = dir / "strip.bmp";
  WriteText(target, "old");
  ASSERT_EQ(chown(target.c_str(), kUser, kOtherGroup), 0);
  ASSERT_EQ(chmod(target.c_str(), 0664), 0);

  ASSERT_EQ(
      AsOrdinaryUser(
          dir,
          [&] { return SaveImageFile(PatternImage(3, 3), target.string(), ImageFormat::Bmp); }),
      1);

  const struct stat info = StatOf(target);
  EXPECT_EQ(info.st_uid, kUser);
  EXPECT_EQ(info.st_gid, kGroup);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(fs::file_size(target), 54u + 36u);
}

struct LinkCase {
  std::string name;
  // Links made in order inside a fresh folder that holds the folders
  // "strips" and "other"; each is {link path, what it holds}, and "@" in
  // what it holds stands for the fresh folder (for absolute links). The
  // first link is the path saved to.
  std::vector<std::pair<std::string, std::string>> links;
  std::string named_file;  // the file the chain ends at
  friend void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }
};

class SaveThroughLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(SaveThroughLinkTest, LinkStaysAndTheFileItNamesGetsThePicture) {
  const fs::path dir = testing::MakeTempDir();
  fs::create_directory(dir / "strips");
  fs::create_directory(dir / "other");
  WriteText(dir / "other/strip.bmp", "the old picture");
  for (const auto& [link, holds] : GetParam().links) {
    std::string text = holds;
    if (text.starts_with("@")) text = dir.string() + text.substr(1);
    fs::create_symlink(text, dir / link);
  }
  const fs::path saved_to = dir / GetParam().links.front().first;
  const Image image = PatternImage(5, 4);
  const std::vector<uint8_t> expected = BmpBytes(image);

  ASSERT_NE(SaveImageFile(image, saved_to.string(), ImageFormat::Bmp), 0);

  for (const auto& [link, holds] : GetParam().links) {
    ASSERT_TRUE(fs::is_symlink(dir / link)) << link;
    std::string text = holds;
    if (text.starts_with("@")) text = dir.string() + text.substr(1);
    EXPECT_EQ(fs::read_symlink(dir / link).string(), text);
  }
  EXPECT_EQ(ReadBytes(dir / GetParam().named_file), expected);
  // Nothing is left over beside the links or the file.
  std::set<std::string> in_strips;
  for (const auto& [link, holds] : GetParam().links) in_strips.insert(link.substr(7));
  if (GetParam().named_file.starts_with("strips/"))
    in_strips.insert(GetParam().named_file.substr(7));
  EXPECT_EQ(FolderEntries(dir / "strips"), in_strips);
  EXPECT_EQ(FolderEntries(dir / "other"), std::set<std::string>{"strip.bmp"});
}

INSTANTIATE_TEST_SUITE_P(
    Links, SaveThroughLinkTest,
    ::testing::Values(
        LinkCase{"Relative", {{"strips/s.bmp", "../other/strip.bmp"}}, "other/strip.bmp"},
        LinkCase{"Absolute", {{"strips/s.bmp", "@/other/strip.bmp"}}, "other/strip.bmp"},
        LinkCase{"Chain",
                 {{"strips/s.bmp", "t.bmp"},
                  {"strips/t.bmp", "@/strips/u.bmp"},
                  {"strips/u.bmp", "../other/strip.bmp"}},
                 "other/strip.bmp"},
        LinkCase{"Dangling", {{"strips/s.bmp", "new.bmp"}}, "strips/new.bmp"}),
    [](const auto& info) { return info.param.name; });

TEST(SaveThroughLinkTest, LoopOfLinksIsRefused) {
  const fs::path dir = testing::MakeTempDir();
  fs::create_symlink("b.bmp", dir / "a.bmp");
  fs::create_symlink("a.bmp", dir / "b.bmp");

  EXPECT_EQ(SaveImageFile(PatternImage(3, 3), (dir / "a.bmp").string(), ImageFormat::Bmp), 0);

  EXPECT_EQ(FolderEntries(dir), (std::set<std::string>{"a.bmp", "b.bmp"}));
}

// A file that the user may write, in a folder that the user may not: no
// temporary file can be made beside it, so it is written in place (the same
// file, cut to the new length) rather than refused.
class SaveInPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteText(target_, std::string(500, 'x'));  // longer than any picture here
    if (geteuid() == 0) {
      ASSERT_EQ(chown(target_.c_str(), kUser, kGroup), 0);
    }
    inode_ = StatOf(target_).st_ino;
  }
  // Saves as an ordinary user, with the folder closed to new files.
  int SaveInReadOnlyFolder(const Image& image, ImageFormat format) {
    const int result = AsOrdinaryUser(dir_, [&] {
      return chmod(dir_.c_str(), 0555) == 0 && SaveImageFile(image, target_.string(), format);
    });
    chmod(dir_.c_str(), 0755);
    return result;
  }
  const fs::path dir_ = testing::MakeTempDir();
  const fs::path target_ = dir_ / "strip.bmp";
  ino_t inode_ = 0;
};

TEST_F(SaveInPlaceTest, WritableFileInReadOnlyFolderIsWrittenInPlace) {
  const Image image = PatternImage(5, 4);
  const std::vector<uint8_t> expected = BmpBytes(image);

  ASSERT_EQ(SaveInReadOnlyFolder(image, ImageFormat::Bmp), 1);

  EXPECT_EQ(ReadBytes(target_), expected);
  EXPECT_EQ(StatOf(target_).st_ino, inode_);
  EXPECT_EQ(FolderEntries(dir_), std::set<std::string>{"strip.bmp"});
}

// The file is not truncated before the encoder starts: an image the encoder
// refuses outright leaves the old file whole.
TEST_F(SaveInPlaceTest, RefusedImageLeavesTheFileWhole) {
  EXPECT_EQ(SaveInReadOnlyFolder(SolidImage(8, 8, {1, 2, 3, 255}, 24), ImageFormat::Png), 0);

  EXPECT_EQ(ReadBytes(target_), std::vector<uint8_t>(500, 'x'));
}

// Only a file we may write is written in place; a read-only one stays.
TEST_F(SaveInPlaceTest, ReadOnlyFileIsStillRefused) {
  ASSERT_EQ(chmod(target_.c_str(), 0444), 0);

  EXPECT_EQ(SaveInReadOnlyFolder(PatternImage(3, 3), ImageFormat::Bmp), 0);

  EXPECT_EQ(ReadBytes(target_), std::vector<uint8_t>(500, 'x'));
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

// Large files are synced in the background while they are written; two of
// them at once, written back to front in pieces as the BMP writer does,
// must still come out byte for byte.
TEST(SaveEncodedFileTest, LargeFilesWrittenAtOnceComeOutWhole) {
  const fs::path dir = testing::MakeTempDir();
  constexpr size_t kPieceBytes = size_t{1} << 20;
  constexpr size_t kPieces = 40;  // well past the background sync's step
  const auto piece_bytes = [](size_t file, size_t piece) {
    return std::vector<uint8_t>(kPieceBytes, static_cast<uint8_t>(file * 64 + piece));
  };
  const auto save = [&](size_t file, int* result) {
    *result =
        SaveEncodedFile((dir / ("strip" + std::to_string(file))).string(), [&](std::FILE* out) {
          for (size_t piece = kPieces; piece-- > 0;) {
            const std::vector<uint8_t> bytes = piece_bytes(file, piece);
            if (std::fseek(out, static_cast<long>(piece * kPieceBytes), SEEK_SET) != 0 ||
                std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
              return false;
            }
          }
          return true;
        });
  };
  int results[2] = {};
  {
    std::jthread first(save, 0, &results[0]);
    std::jthread second(save, 1, &results[1]);
  }
  for (size_t file = 0; file < 2; ++file) {
    ASSERT_EQ(results[file], 1) << file;
    const std::vector<uint8_t> bytes = ReadBytes(dir / ("strip" + std::to_string(file)));
    ASSERT_EQ(bytes.size(), kPieces * kPieceBytes);
    for (size_t piece = 0; piece < kPieces; ++piece) {
      const std::vector<uint8_t> expected = piece_bytes(file, piece);
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + piece * kPieceBytes))
          << "file " << file << " piece " << piece;
    }
  }
}

}  // namespace
}  // namespace quillon
