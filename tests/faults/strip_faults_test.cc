// quillon-strip under faults: low memory, odd inputs, many files, a strip
// too wide, a full disk. Each run is the real program in a child process;
// the parent checks how it ended and what it said.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "cli/failure_text.h"
#include "cli/strip_command.h"
#include "cli/strip_options.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/image_writing.h"
#include "imagefiles/shrunk_reading.h"
#include "tests/faults/fault_support.h"
#include "tests/faults/sanitizers.h"
#include "tests/support/test_paths.h"
#include "tests/writing/test_images.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using testing::PatternImage;
using testing::SolidImage;

struct ProgramRun {
  testing::ChildEnd end;
  std::string err;
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs quillon-strip with `args`; `memory_mb` caps its address space and
// `workers` its threads when given.
ProgramRun RunStrip(const std::vector<std::string>& args, int memory_mb = 0, int workers = 0) {
  const fs::path err_path = testing::MakeTempDir() / "stderr";
  std::vector<char*> argv = {const_cast<char*>(QUILLON_STRIP_PROGRAM)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string threads = std::to_string(workers);
  const pid_t child = fork();
  if (child == 0) {
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    if (workers > 0) setenv("QUILLON_THREADS", threads.c_str(), 1);
    if (memory_mb > 0) {
      const rlimit limit = {rlim_t(memory_mb) << 20, rlim_t(memory_mb) << 20};
      setrlimit(RLIMIT_AS, &limit);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  ProgramRun run;
  run.end = testing::WaitForChild(child);
  run.err = ReadText(err_path);
  return run;
}

class StripFaultsTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // `count` small pictures of 3 x 2, 4 x 2, 5 x 2 ... as BMP files.
  std::vector<std::string> SmallPictures(int count) const {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      paths.push_back(Path("small" + std::to_string(i) + ".bmp"));
      EXPECT_TRUE(
          SaveImageFile(SolidImage(3 + i, 2, {10, 20, 30, 255}), paths.back(), ImageFormat::Bmp));
    }
    return paths;
  }
  const fs::path dir_ = testing::MakeTempDir();
};

// ---- Memory ----

// The address space that the program needs only to start: its own code and
// the libraries it links (libheif and libjxl, with the codecs they pull in,
// are opened only for their first file). Below it the loader fails before the program runs, which
// no program can mend; the limits below are measured from it, so that each case still leaves the
// program that much room of its own to fail in.
int StartupMegabytes() {
  static const int megabytes = [] {
    for (int mb = 4; mb < 400; ++mb) {
      if (RunStrip({"--help"}, mb).end.status == 0) return mb;
    }
    return 400;
  }();
  return megabytes;
}

struct MemoryCase {
  int megabytes;  // beyond what the program needs to start
  const char* format;
  int workers;
};

std::string MemoryCaseName(const ::testing::TestParamInfo<MemoryCase>& info) {
  return "StartPlus" + std::to_string(info.param.megabytes) + "MB_" + info.param.format + "_" +
         std::to_string(info.param.workers) + "workers";
}

class LowMemoryTest : public StripFaultsTest, public ::testing::WithParamInterface<MemoryCase> {};

// However little memory, the program ends by itself with 0 (and a whole
// strip) or 1 (saying there was not enough memory): never by a signal,
// never a hang.
TEST_P(LowMemoryTest, EndsWithAStripOrSaysThereIsNotEnoughMemory) {
  if (testing::kUnderAddressHungrySanitizer)
    GTEST_SKIP() << testing::kNoAddressLimitUnderSanitizers;
  const MemoryCase& c = GetParam();
  std::vector<std::string> args = {"--quiet", "-o", Path(std::string("strip.") + c.format)};
  for (int i = 0; i < 3; ++i) {
    args.push_back(Path("photo" + std::to_string(i) + ".jpg"));
    ASSERT_TRUE(SaveImageFile(PatternImage(1000, 700), args.back(), ImageFormat::Jpeg));
  }

  const ProgramRun run = RunStrip(args, StartupMegabytes() + c.megabytes, c.workers);

  ASSERT_FALSE(run.end.timed_out);
  ASSERT_TRUE(run.end.exited) << "ended by signal " << run.end.status << ": " << run.err;
  if (run.end.status == 0) {
    const std::optional<LoadedImage> strip = LoadImageFile(args[2]);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->width(), 10 + 3 * 1010);
    EXPECT_EQ(strip->height(), 710);
  } else {
    EXPECT_EQ(run.end.status, 1);
    EXPECT_NE(run.err.find("not enough memory"), std::string::npos) << run.err;
  }
}

std::vector<MemoryCase> MemoryCases() {
  std::vector<MemoryCase> cases;
  for (int megabytes : {2, 10, 25, 45, 100, 400}) {
    for (const char* format : {"jpg", "png", "bmp"}) {
      for (int workers : {1, 2}) cases.push_back({megabytes, format, workers});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Limits, LowMemoryTest, ::testing::ValuesIn(MemoryCases()), MemoryCaseName);

// libheif and libjxl are opened at their first file; with no room left to
// map them, such a file fails with the reason and the run goes on.
TEST_F(StripFaultsTest, ACodecLibraryWithoutRoomToOpenIsNamedAsTheReason) {
  if (testing::kUnderAddressHungrySanitizer)
    GTEST_SKIP() << testing::kNoAddressLimitUnderSanitizers;
  const std::string heic = testing::Fixture("modern/rgb.heic");
  const std::string jxl = testing::Fixture("modern/lossless.jxl");

  const ProgramRun run =
      RunStrip({"--quiet", "-o", Path("strip.png"), heic, jxl}, StartupMegabytes() + 2);

  ASSERT_TRUE(run.end.exited) << "ended by signal " << run.end.status << ": " << run.err;
  EXPECT_EQ(run.end.status, 1);
  EXPECT_NE(run.err.find("Can't load image " + heic + ": libheif could not be loaded: "),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Can't load image " + jxl + ": libjxl could not be loaded: "),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(Path("strip.png")));
}

// ---- Inputs ----

enum class Odd { kFifoWithoutWriter, kFifoWithWriter, kDevice, kFolder, kSocket };

struct OddCase {
  const char* name;
  Odd kind;
  const char* reason;
};

class OddInputStripTest : public StripFaultsTest, public ::testing::WithParamInterface<OddCase> {};

TEST_P(OddInputStripTest, IsNamedWithItsReasonAndNothingIsWritten) {
  std::string input = Path("input");
  int held = -1;
  switch (GetParam().kind) {
    case Odd::kFifoWithoutWriter:
      ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
      break;
    case Odd::kFifoWithWriter:
      ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
      held = open(input.c_str(), O_RDWR);  // never waits for the other end
      ASSERT_GE(write(held, "BM", 2), 0);
      break;
    case Odd::kDevice:
      input = "/dev/zero";
      break;
    case Odd::kFolder:
      fs::create_directory(input);
      break;
    case Odd::kSocket: {
      held = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address = {};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, input.c_str(), sizeof address.sun_path - 1);
      ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      break;
    }
  }
  const std::vector<std::string> good = SmallPictures(1);

  const ProgramRun run = RunStrip({"-o", Path("out.png"), good[0], input});
  if (held >= 0) close(held);

  ASSERT_FALSE(run.end.timed_out);
  ASSERT_TRUE(run.end.exited);
  EXPECT_EQ(run.end.status, 1);
  EXPECT_EQ(run.err, "Error - Can't load image " + input + ": " + GetParam().reason + "\n");
  EXPECT_FALSE(fs::exists(Path("out.png")));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OddInputStripTest,
    ::testing::Values(OddCase{"FifoWithoutWriter", Odd::kFifoWithoutWriter, "not a regular file"},
                      OddCase{"FifoWithWriter", Odd::kFifoWithWriter, "not a regular file"},
                      OddCase{"Device", Odd::kDevice, "not a regular file"},
                      OddCase{"Folder", Odd::kFolder, "Is a directory"},
                      OddCase{"Socket", Odd::kSocket, "not a regular file"}),
    [](const ::testing::TestParamInfo<OddCase>& info) { return info.param.name; });

TEST_F(StripFaultsTest, MissingAndUnreadableFilesSayWhy) {
  const std::vector<std::string> good = SmallPictures(1);
  const std::string locked = Path("locked.bmp");
  fs::copy_file(good[0], locked);
  chmod(locked.c_str(), 0);
  const bool root = geteuid() == 0;  // root reads any file

  const ProgramRun run = RunStrip({"-o", Path("out.png"), Path("gone.bmp"), locked});

  EXPECT_EQ(run.end.status, 1);
  std::string expected =
      "Error - Can't load image " + Path("gone.bmp") + ": No such file or directory\n";
  if (!root) expected += "Error - Can't load image " + locked + ": Permission denied\n";
  EXPECT_EQ(run.err, expected);
}

TEST_F(StripFaultsTest, JpegCutShortMakesAStripWithAWarning) {
  const std::string cut = Path("cut.jpg");
  ASSERT_TRUE(SaveImageFile(PatternImage(200, 150), cut, ImageFormat::Jpeg));
  fs::resize_file(cut, 1000);

  const ProgramRun run = RunStrip({"-o", Path("out.bmp"), cut});

  ASSERT_TRUE(run.end.exited);
  EXPECT_EQ(run.end.status, 0);
  EXPECT_EQ(run.err, "Warning - " + cut + ": Premature end of JPEG file\n");
  const std::optional<LoadedImage> strip = LoadImageFile(Path("out.bmp"));
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->width(), 220);
}

// ---- Reasons ----

// A file made for one row of the reason table, in `dir`; its path.
using FileMaker = std::string (*)(const fs::path& dir);

struct ReasonCase {
  const char* name;
  FileMaker make;
  const char* reason;  // "%" stands for the file's size in bytes
};

std::string WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

uint32_t Crc32(std::span<const uint8_t> bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

void PutBigEndian(uint32_t value, uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// A BMP file and 40-byte header without pixel data.
std::vector<uint8_t> BmpHeader(int32_t width, int32_t height, uint16_t bits, uint32_t compression) {
  std::vector<uint8_t> bytes(54);
  const auto put = [&bytes](size_t at, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put(2, 54, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(width), 4);
  put(22, static_cast<uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, bits, 2);
  put(30, compression, 4);
  return bytes;
}

const ReasonCase kReasonCases[] = {
    {"Empty", [](const fs::path& dir) { return WriteFile(dir / "empty.png", {}); },
     "not an image format that Quillon reads"},
    {"Garbage",
     [](const fs::path& dir) {
       return WriteFile(dir / "notes.jpg", {'n', 'o', 't', 'e', 's'});
     },
     "not an image format that Quillon reads"},
    {"PngCutShort",
     [](const fs::path& dir) {
       const std::string path = (dir / "cut.png").string();
       SaveImageFile(PatternImage(200, 100), path, ImageFormat::Png);
       std::vector<uint8_t> bytes = testing::ReadBytes(path);
       bytes.resize(bytes.size() / 2);
       return WriteFile(path, bytes);
     },
     "truncated after % bytes"},
    {"PngWiderThanTheLimit",
     [](const fs::path& dir) {
       const std::string path = (dir / "wide.png").string();
       SaveImageFile(SolidImage(40000, 2, {1, 2, 3, 255}), path, ImageFormat::Png);
       return path;
     },
     "wider than 32767 px"},
    {"PngDeclaringMoreThanTheLimit",
     [](const fs::path& dir) {
       const std::string path = (dir / "huge.png").string();
       SaveImageFile(PatternImage(8, 8), path, ImageFormat::Png);
       std::vector<uint8_t> bytes = testing::ReadBytes(path);
       for (size_t at : {16u, 20u}) {  // IHDR's width and height: 65535
         bytes[at] = 0;
         bytes[at + 1] = 0;
         bytes[at + 2] = 0xFF;
         bytes[at + 3] = 0xFF;
       }
       PutBigEndian(Crc32(std::span(bytes).subspan(12, 17)), bytes.data() + 29);
       return WriteFile(path, bytes);
     },
     "declares 65535 x 65535, more than the 64 Mpx limit"},
    {"BmpDeclaringMoreThanTheLimit",
     [](const fs::path& dir) {
       return WriteFile(dir / "huge.bmp", BmpHeader(30000, 30000, 24, 0));
     },
     "declares 30000 x 30000, more than the 64 Mpx limit"},
    {"Bmp16BitRunLength",
     [](const fs::path& dir) { return WriteFile(dir / "rle16.bmp", BmpHeader(2, 2, 16, 1)); },
     "unsupported: 16-bit BMP with 8-bit run-length compression"},
    {"BmpOf64Bits",
     [](const fs::path& dir) { return WriteFile(dir / "deep.bmp", BmpHeader(2, 2, 64, 0)); },
     "unsupported: 64-bit BMP"},
    {"JpegWithABadHuffmanTable",
     [](const fs::path& dir) {
       const std::string path = (dir / "huffman.jpg").string();
       SaveImageFile(PatternImage(64, 64), path, ImageFormat::Jpeg);
       std::vector<uint8_t> bytes = testing::ReadBytes(path);
       for (size_t at = 2; at + 21 < bytes.size(); ++at) {
         if (bytes[at] != 0xFF || bytes[at + 1] != 0xC4) continue;
         // The first table's 16 code counts, more codes than a table holds.
         std::fill(bytes.begin() + static_cast<ptrdiff_t>(at) + 5,
                   bytes.begin() + static_cast<ptrdiff_t>(at) + 21, 0xFF);
         break;
       }
       return WriteFile(path, bytes);
     },
     "Bogus Huffman table definition"},
    // Budget met by a long comment: the screen is real, but more than one
    // image buffer holds.
    {"GifScreenLargerThanAWholeDecode",
     [](const fs::path& dir) {
       std::vector<uint8_t> bytes = {'G', 'I', 'F', '8', '9', 'a', 0xC0, 0x5D, 0xC0, 0x5D, 0x80,
                                     0,   0,   0,   0,   0,   255, 255,  255,  0x21, 0xFE};
       for (int block = 0; block < 160; ++block) {
         bytes.push_back(255);
         bytes.insert(bytes.end(), 255, 'c');
       }
       // One pixel: clear, index 0, end, in 3-bit codes.
       const std::vector<uint8_t> image = {0, 0x2C, 0, 0, 0,    0,    1, 0,   1,
                                           0, 0,    2, 2, 0x44, 0x01, 0, 0x3B};
       bytes.insert(bytes.end(), image.begin(), image.end());
       return WriteFile(dir / "screen.gif", bytes);
     },
     "24000 x 24000 is more than the 512 Mpx that Quillon decodes whole"},
    // libjxl's own trace of the failure stays off the terminal: the reason
    // is one line of ours.
    {"DamagedJpegXl",
     [](const fs::path& dir) {
       std::vector<uint8_t> bytes = testing::ReadBytes(testing::Fixture("modern/lossy.jxl"));
       for (size_t i = 20; i < bytes.size(); i += 7) bytes[i] ^= 0x5a;
       return WriteFile(dir / "damaged.jxl", bytes);
     },
     "damaged JPEG XL data"},
    {"NameWithControlsAndBadUtf8",
     [](const fs::path& dir) { return WriteFile(dir / "two\nlines\xff\t.bmp", {'x'}); },
     "not an image format that Quillon reads"},
};

class ReasonTableTest : public StripFaultsTest, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(ReasonTableTest, RefusedFileIsNamedWithItsReason) {
  const std::string path = GetParam().make(dir_);
  std::string reason = GetParam().reason;
  if (const size_t at = reason.find('%'); at != std::string::npos) {
    reason.replace(at, 1, std::to_string(fs::file_size(path)));
  }
  const std::vector<std::string> good = SmallPictures(1);

  const ProgramRun run = RunStrip({"-o", Path("out.png"), good[0], path});

  EXPECT_EQ(run.end.status, 1);
  EXPECT_EQ(run.err, "Error - Can't load image " + EscapedName(path) + ": " + reason + "\n");
  EXPECT_FALSE(fs::exists(Path("out.png")));
}

INSTANTIATE_TEST_SUITE_P(Refusals, ReasonTableTest, ::testing::ValuesIn(kReasonCases),
                         [](const ::testing::TestParamInfo<ReasonCase>& info) {
                           return info.param.name;
                         });

TEST(EscapedNameTest, ControlsAndBytesThatAreNotUtf8AreEscaped) {
  EXPECT_EQ(EscapedName("a\nb\tc\x01\x7f"), "a\\nb\\tc\\x01\\x7f");
  EXPECT_EQ(EscapedName("\xff\xc3(\xe2\x82"), "\\xff\\xc3(\\xe2\\x82");
  EXPECT_EQ(EscapedName("\xc0\xaf\xed\xa0\x80"),
            "\\xc0\\xaf\\xed\\xa0\\x80");  // overlong, surrogate
  EXPECT_EQ(EscapedName("Été à Brest ☀ 🌊.png"), "Été à Brest ☀ 🌊.png");
}

// ---- Targets ----

enum class Target { kDevice, kFifo, kSocket, kFolder };

struct TargetCase {
  const char* name;
  Target kind;
  const char* reason;
};

class OddTargetStripTest : public StripFaultsTest,
                           public ::testing::WithParamInterface<TargetCase> {};

// A target that other programs rely on is never replaced by a file, and a
// FIFO is not even opened (the program would wait for a reader).
TEST_P(OddTargetStripTest, IsRefusedAndLeftAsItWas) {
  const std::string target = Path("target");
  int held = -1;
  switch (GetParam().kind) {
    case Target::kDevice:
      if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
      ASSERT_EQ(mknod(target.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);  // as /dev/null
      break;
    case Target::kFifo:
      ASSERT_EQ(mkfifo(target.c_str(), 0666), 0);
      break;
    case Target::kSocket: {
      held = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address = {};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, target.c_str(), sizeof address.sun_path - 1);
      ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      break;
    }
    case Target::kFolder:
      fs::create_directory(target);
      break;
  }
  struct stat before;
  ASSERT_EQ(lstat(target.c_str(), &before), 0);
  const std::vector<std::string> good = SmallPictures(1);

  const ProgramRun run = RunStrip({"--format", "bmp", "-o", target, good[0]});
  if (held >= 0) close(held);

  ASSERT_FALSE(run.end.timed_out);
  EXPECT_EQ(run.end.status, 1);
  EXPECT_EQ(run.err, "Can't create image file (" + target + "): " + GetParam().reason + "\n");
  struct stat after;
  ASSERT_EQ(lstat(target.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_rdev, before.st_rdev);
  // Nothing of ours is left beside it either.
  EXPECT_EQ(testing::FolderEntries(dir_), (std::set<std::string>{"target", "small0.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OddTargetStripTest,
    ::testing::Values(TargetCase{"CharacterDevice", Target::kDevice, "not a regular file"},
                      TargetCase{"Fifo", Target::kFifo, "not a regular file"},
                      TargetCase{"Socket", Target::kSocket, "not a regular file"},
                      TargetCase{"Folder", Target::kFolder, "Is a directory"}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return info.param.name; });

// What quillon-strip writes to a pipe on its standard output.
std::vector<uint8_t> StripThroughPipe(const std::vector<std::string>& args, int* status) {
  int out[2];
  if (pipe(out) != 0) return {};
  std::vector<char*> argv = {const_cast<char*>(QUILLON_STRIP_PROGRAM)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + n);
  close(out[0]);
  *status = testing::WaitForChild(child).status;
  return bytes;
}

class StandardOutputTest : public StripFaultsTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(StandardOutputTest, GivesTheSameBytesAsAFile) {
  ASSERT_TRUE(SaveImageFile(PatternImage(300, 200), Path("a.png"), ImageFormat::Png));
  ASSERT_TRUE(SaveImageFile(PatternImage(120, 260), Path("b.jpg"), ImageFormat::Jpeg));
  const std::vector<std::string> inputs = {Path("a.png"), Path("b.jpg")};
  std::vector<std::string> to_file = {"--quiet", "--format", GetParam(), "-o", Path("strip")};
  std::vector<std::string> to_pipe = {"--quiet", "--format", GetParam(), "-o", "-"};
  for (const std::string& input : inputs) {
    to_file.push_back(input);
    to_pipe.push_back(input);
  }
  ASSERT_EQ(RunStrip(to_file).end.status, 0);

  int status = -1;
  const std::vector<uint8_t> piped = StripThroughPipe(to_pipe, &status);

  EXPECT_EQ(status, 0);
  EXPECT_EQ(piped, testing::ReadBytes(Path("strip")));
  EXPECT_GT(piped.size(), 1000u);
}

INSTANTIATE_TEST_SUITE_P(Formats, StandardOutputTest, ::testing::Values("png", "jpeg", "bmp"));

// ---- Memory of the in-place save ----

// Runs quillon-strip as an ordinary user with its own scratch folder (and
// `workers` threads when given), and gives its exit status and its peak
// resident memory in KiB.
int RunStripMeasured(const std::vector<std::string>& args, const fs::path& scratch, long* peak_kib,
                     int workers = 0) {
  std::vector<char*> argv = {const_cast<char*>(QUILLON_STRIP_PROGRAM)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string threads = std::to_string(workers);
  const pid_t child = fork();
  if (child == 0) {
    if (!testing::BecomeOrdinaryUser()) _exit(90);
    setenv("TMPDIR", scratch.c_str(), 1);
    if (workers > 0) setenv("QUILLON_THREADS", threads.c_str(), 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage = {};
  if (wait4(child, &status, 0, &usage) != child) return -1;
  *peak_kib = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// In a folder that takes no new files, the strip is streamed into the
// scratch file as it would be into the new file beside the target, and then
// copied in: no whole strip is ever held.
TEST_F(StripFaultsTest, InPlaceSaveTakesNoMoreMemoryThanTheAtomicOne) {
  if (testing::kUnderAddressHungrySanitizer) {
    GTEST_SKIP() << "a sanitizer's shadow memory and quarantine swamp the peak being compared";
  }
  fs::permissions(dir_, fs::perms::all);
  std::vector<std::string> args = {"--quiet", "-o", ""};
  for (int i = 0; i < 8; ++i) {
    args.push_back(Path("photo" + std::to_string(i) + ".jpg"));
    ASSERT_TRUE(SaveImageFile(PatternImage(4000, 3000), args.back(), ImageFormat::Jpeg));
  }
  const fs::path scratch = dir_ / "scratch";
  const fs::path open_folder = dir_ / "open";
  const fs::path closed_folder = dir_ / "closed";
  for (const fs::path& folder : {scratch, open_folder, closed_folder}) {
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::all);
  }
  const std::string closed_target = (closed_folder / "strip.jpg").string();
  { std::ofstream(closed_target) << "the old strip"; }
  chmod(closed_target.c_str(), 0666);
  chmod(closed_folder.c_str(), 0555);

  long atomic_kib = 0;
  long in_place_kib = 0;
  args[2] = (open_folder / "strip.jpg").string();
  ASSERT_EQ(RunStripMeasured(args, scratch, &atomic_kib), 0);
  args[2] = closed_target;
  ASSERT_EQ(RunStripMeasured(args, scratch, &in_place_kib), 0);
  chmod(closed_folder.c_str(), 0755);

  EXPECT_EQ(testing::ReadBytes(closed_target), testing::ReadBytes(open_folder / "strip.jpg"));
  EXPECT_LE(in_place_kib, atomic_kib + 64 * 1024) << "atomic " << atomic_kib << " KiB";
  EXPECT_TRUE(fs::is_empty(scratch));
}

// Pictures that their library decodes only whole (BMP here; HEIC, AVIF,
// JPEG XL and TIFF alike) wait in unnamed scratch files while a file is
// written: two workers hold two decodes at a time, never all eight. The
// scratch files go with the program.
TEST_F(StripFaultsTest, WholeDecodesWaitOnDiskWhileAFileIsWritten) {
  if (testing::kUnderAddressHungrySanitizer) {
    GTEST_SKIP() << "a sanitizer's shadow memory and quarantine swamp the peak being compared";
  }
  fs::permissions(dir_, fs::perms::all);
  constexpr int kPictures = 8;
  constexpr long kDecodeKib = 2400L * 2400 * 3 / 1024;  // each picture decoded
  std::vector<std::string> args = {"--quiet", "-o", Path("strip.jpg")};
  for (int i = 0; i < kPictures; ++i) {
    args.push_back(Path("picture" + std::to_string(i) + ".bmp"));
    ASSERT_TRUE(SaveImageFile(PatternImage(2400, 2400), args.back(), ImageFormat::Bmp));
  }
  const fs::path scratch = dir_ / "scratch";
  fs::create_directory(scratch);
  fs::permissions(scratch, fs::perms::all);

  long peak_kib = 0;
  ASSERT_EQ(RunStripMeasured(args, scratch, &peak_kib, 2), 0);

  EXPECT_LT(peak_kib, kPictures * kDecodeKib) << "one decode is " << kDecodeKib << " KiB";
  EXPECT_TRUE(fs::is_empty(scratch));
  const std::optional<LoadedImage> strip = LoadImageFile(Path("strip.jpg"));
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->width(), 10 + kPictures * (2400 + 10));
}

// A JPEG cut within its first 256 bytes is read whole rather than streamed:
// its warning still names the file, once.
TEST_F(StripFaultsTest, JpegCutToAFewBytesIsNamedOnce) {
  const std::string cut = Path("short.jpg");
  ASSERT_TRUE(SaveImageFile(PatternImage(200, 150), cut, ImageFormat::Jpeg));
  fs::resize_file(cut, 200);

  const ProgramRun run = RunStrip({"-o", Path("out.bmp"), cut});

  EXPECT_EQ(run.end.status, 1);
  EXPECT_EQ(run.err.find("Warning - : "), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Warning - " + cut + ": Premature end of JPEG file\n"), 0u) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
  EXPECT_NE(run.err.find("Error - Can't load image " + cut + ": truncated after 200 bytes\n"),
            std::string::npos)
      << run.err;
}

// ---- How many, how wide ----

class ManyFilesTest : public StripFaultsTest, public ::testing::WithParamInterface<int> {};

TEST_P(ManyFilesTest, AnyNumberOfFilesMakesOneStrip) {
  std::vector<std::string> args = {"--margin", "1", "-o", Path("many.bmp")};
  const std::vector<std::string> files = SmallPictures(GetParam());
  args.insert(args.end(), files.begin(), files.end());

  const ProgramRun run = RunStrip(args);

  ASSERT_TRUE(run.end.exited);
  ASSERT_EQ(run.end.status, 0) << run.err;
  const std::optional<LoadedImage> strip = LoadImageFile(Path("many.bmp"));
  ASSERT_TRUE(strip);
  // 1 + the sum of (3 + i) + 1 for every picture i.
  const int n = GetParam();
  EXPECT_EQ(strip->width(), 1 + n * 4 + n * (n - 1) / 2);
  EXPECT_EQ(strip->height(), 3);  // the margin above, none below
  // The last picture starts one margin after the one before it.
  const int last_x = 1 + (n - 1) * 4 + (n - 1) * (n - 2) / 2;
  EXPECT_EQ(testing::PixelAt(*strip, last_x, 1), (testing::Bgra{10, 20, 30, 255}));
  EXPECT_EQ(testing::PixelAt(*strip, last_x - 1, 1), (testing::Bgra{255, 255, 255, 255}));
}

INSTANTIATE_TEST_SUITE_P(Counts, ManyFilesTest, ::testing::Values(26, 100));

struct WidthCase {
  int first;
  int second;
  int status;
  const char* message;  // after the output's name
};

class StripWidthTest : public StripFaultsTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(StripWidthTest, OnlyTheWidthLimitCounts) {
  const WidthCase& c = GetParam();
  ASSERT_TRUE(
      SaveImageFile(SolidImage(c.first, 1, {0, 0, 0, 255}), Path("a.bmp"), ImageFormat::Bmp));
  ASSERT_TRUE(
      SaveImageFile(SolidImage(c.second, 1, {0, 0, 0, 255}), Path("b.bmp"), ImageFormat::Bmp));

  const ProgramRun run =
      RunStrip({"--margin", "0", "-o", Path("wide.bmp"), Path("a.bmp"), Path("b.bmp")});

  ASSERT_TRUE(run.end.exited);
  EXPECT_EQ(run.end.status, c.status);
  EXPECT_EQ(run.err,
            c.status == 0 ? "" : "Can't create image file (" + Path("wide.bmp") + ")" + c.message);
  EXPECT_EQ(fs::exists(Path("wide.bmp")), c.status == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, StripWidthTest,
    ::testing::Values(WidthCase{32767, 32733, 0, ""},
                      WidthCase{32767, 32734, 1,
                                ": 65501 x 1 is wider than the 65500 px a strip may be: "
                                "use Vertical, or fewer images\n"}));

// ---- Strips beyond 2 GiB of pixels ----

// A grey PNG of one value, written row by row at the fastest compression:
// a few MB for hundreds of megapixels. libpng's setjmp stays in here.
bool WriteGreyPng(const std::string& path, uint32_t width, uint32_t height, uint8_t value) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<png_byte> row(width, value);
  bool written = false;
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    written = true;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 && written;
}

// The RGBA rows `wanted` (ascending) of a PNG read row by row, which no
// image buffer of ours could hold whole; empty when it does not read.
std::vector<std::vector<uint8_t>> ReadPngRows(const std::string& path,
                                              const std::vector<uint32_t>& wanted, uint32_t* width,
                                              uint32_t* height) {
  std::vector<std::vector<uint8_t>> rows;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return rows;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    std::vector<png_byte> row(png_get_rowbytes(png, info));
    size_t next = 0;
    for (uint32_t y = 0; y < *height && next < wanted.size(); ++y) {
      png_read_row(png, row.data(), nullptr);
      if (y == wanted[next]) {
        rows.push_back(row);
        ++next;
      }
    }
  } else {
    rows.clear();
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return rows;
}

// Two 20000 x 20000 pictures side by side make 40030 x 20010 pixels, 3.2 GB
// of them: the strip is written a band at a time, so no size on the way is
// bound to 2 GiB. Too slow for the sanitizer builds' unoptimised code.
TEST_F(StripFaultsTest, StripOfMoreThanTwoGibibytesOfPixelsSaves) {
  if (testing::kUnderAddressHungrySanitizer || testing::kUnderThreadSanitizer) {
    GTEST_SKIP() << "3.2 GB of pixels take minutes under a sanitizer";
  }
  ASSERT_TRUE(WriteGreyPng(Path("dark.png"), 20000, 20000, 60));
  ASSERT_TRUE(WriteGreyPng(Path("light.png"), 20000, 20000, 200));

  const ProgramRun run = RunStrip({"-o", Path("wide.png"), Path("dark.png"), Path("light.png")});

  ASSERT_TRUE(run.end.exited && run.end.status == 0) << run.end.status << " " << run.err;
  uint32_t width = 0;
  uint32_t height = 0;
  const std::vector<std::vector<uint8_t>> rows =
      ReadPngRows(Path("wide.png"), {0, 9, 10, 10009, 20009}, &width, &height);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(width, 40030u);
  EXPECT_EQ(height, 20010u);
  const auto grey_at = [&](size_t row, size_t x) { return rows[row][4 * x]; };
  EXPECT_EQ(grey_at(0, 15000), 255);  // the margin above
  EXPECT_EQ(grey_at(1, 39000), 255);
  for (size_t row = 2; row < 5; ++row) {
    EXPECT_EQ(grey_at(row, 9), 255) << row;  // the left margin
    EXPECT_EQ(grey_at(row, 10), 60) << row;
    EXPECT_EQ(grey_at(row, 20009), 60) << row;
    EXPECT_EQ(grey_at(row, 20015), 255) << row;  // the margin between
    EXPECT_EQ(grey_at(row, 20020), 200) << row;
    EXPECT_EQ(grey_at(row, 40019), 200) << row;
    EXPECT_EQ(grey_at(row, 40020), 255) << row;  // the right margin
    EXPECT_EQ(rows[row][4 * 20020 + 3], 255) << row;
  }
}

// A file that streams loads whatever its pixels take in bytes: 26755 x 26755
// is over 2 GiB of them at three bytes each.
TEST_F(StripFaultsTest, StreamedFileOfMoreThanTwoGibibytesLoads) {
  if (testing::kUnderAddressHungrySanitizer || testing::kUnderThreadSanitizer) {
    GTEST_SKIP() << "700 Mpx take minutes under a sanitizer";
  }
  ASSERT_TRUE(WriteGreyPng(Path("large.png"), 26755, 26755, 128));

  const testing::ChildEnd end = testing::RunInChild([&] {
    std::ostringstream out;
    const int status = RunStripProgram({"--info", Path("large.png")}, out, out, false);
    std::ofstream(Path("info.txt")) << out.str();
    return status;
  });
  const ProgramRun run = RunStrip({"-o", Path("large.jpg"), Path("large.png")});

  EXPECT_TRUE(end.exited && end.status == 0);
  EXPECT_EQ(ReadText(Path("info.txt")), Path("large.png") + ": png 26755x26755 24-bit\n");
  ASSERT_TRUE(run.end.exited && run.end.status == 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The desktop program's thumbnail: shrunk by rows, as it is decoded.
  std::string reason;
  const std::optional<ShrunkImage> shrunk = LoadShrunkImageFile(Path("large.png"), 256, &reason);
  ASSERT_TRUE(shrunk) << reason;
  EXPECT_EQ(shrunk->full.width, 26755);
  EXPECT_EQ(shrunk->full.height, 26755);
  EXPECT_EQ(shrunk->image.width(), 258);  // in boxes of 104 x 104
  EXPECT_EQ(shrunk->image.height(), 258);
  EXPECT_EQ(testing::PixelAt(shrunk->image, 257, 257), (testing::Bgra{128, 128, 128, 255}));
}

TEST_F(StripFaultsTest, OutputWithoutFormatSaysSo) {
  const std::vector<std::string> good = SmallPictures(1);

  const ProgramRun run = RunStrip({"-o", Path("strip"), good[0]});

  EXPECT_EQ(run.end.status, 2);
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
            "no output format: " + Path("strip") +
                " does not end in .jpg, .jpeg, .png or .bmp, and no --format was given");
}

// A caller that still caps the number of files hears why the line failed.
TEST(StripOptionsProblemTest, TooManyFilesIsNamed) {
  std::string problem;
  EXPECT_FALSE(ParseStripOptions({"-o", "s.png", "a", "b", "c"}, 2, &problem));
  EXPECT_EQ(problem, "too many files: 3 given, at most 2");
}

// ---- A full disk ----

TEST_F(StripFaultsTest, FullDiskSaysSoAndKeepsTheOldFile) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const fs::path small = dir_ / "small";
  fs::create_directory(small);
  ASSERT_EQ(mount("quillon-full", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k"), 0);
  const std::string target = (small / "strip.bmp").string();
  { std::ofstream(target) << "the old strip"; }
  ASSERT_TRUE(SaveImageFile(PatternImage(400, 300), Path("big.png"), ImageFormat::Png));

  const ProgramRun run = RunStrip({"-o", target, Path("big.png")});

  EXPECT_EQ(run.end.status, 1);
  EXPECT_EQ(run.err, "Can't create image file (" + target + "): No space left on device\n");
  EXPECT_EQ(ReadText(target), "the old strip");
  EXPECT_EQ(testing::FolderEntries(small), std::set<std::string>{"strip.bmp"});
  umount2(small.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace quillon
