// quillon-strip run as users run it: exit status, messages and the strip it
// writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/strip_command.h"
#include "image/fill.h"
#include "imagefiles/colour_profile.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/image_writing.h"
#include "page/page_state.h"
#include "tests/support/compose.h"
#include "tests/support/test_paths.h"
#include "tests/writing/test_images.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using testing::Bgra;
using testing::PatternImage;
using testing::PixelAt;
using testing::SolidImage;

// Compared byte for byte with what the program prints, spaces and final newline included, so a new
// option has to be added here as well.
constexpr char kUsage[] =
    "Usage: quillon-strip [--background RRGGBB] [--margin N] [--vertical] [--blend] "
    "[--legend N=TEXT]... [--format jpeg|png|bmp] [--no-colour-management] [--quiet] "
    "-o OUT FILE... | --info FILE... | --help\n";

// The result of one run. A status of -1 with empty texts means that the program could not be
// started or waited for, or that a signal ended it.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadText(const fs::path& path) {
  std::vector<uint8_t> bytes = testing::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Runs the built program in a child process and waits for it. Standard output and error go to
// files in a fresh directory, read once the child has ended; unlike pipes, files cannot fill up
// and block the child while the parent waits.
ProgramRun RunStrip(const std::vector<std::string>& args) {
  const fs::path dir = testing::MakeTempDir();
  const std::string out_path = (dir / "stdout").string();
  const std::string err_path = (dir / "stderr").string();
  // Built before the fork, so that the child has nothing to allocate. The pointers lead into args
  // and stay good because args outlives the call; execv takes char pointers but does not write
  // through them.
  std::vector<char*> argv = {const_cast<char*>(QUILLON_STRIP_PROGRAM)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // execv finds the end of the list by this null pointer.
  argv.push_back(nullptr);

  ProgramRun run;
  const pid_t child = fork();
  if (child == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The program inherits descriptors 1 and 2 across execv, so the redirection has to be in place
    // before it.
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    // Reached when execv fails. _exit leaves without running the test program's exit handlers or
    // flushing its copied buffers, and 127 matches none of the statuses expected here.
    _exit(127);
  }
  int status = 0;
  // A child ended by a signal has no exit status. Returning -1 for it keeps a crash from passing
  // as one of the expected failures, 1 or 2.
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return run;
  run.status = WEXITSTATUS(status);
  run.out = ReadText(out_path);
  run.err = ReadText(err_path);
  return run;
}

// Gives each test its own directory with two inputs, a.png of 30x20 and b.bmp of 15x35. Tests rely
// on these sizes and depths, and some compare the whole directory listing, so a further file made
// in SetUp would have to be added to those lists.
class StripProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::MakeTempDir();
    // 32-bit with varying alpha, and 24-bit once read back from BMP.
    ASSERT_TRUE(SaveImageFile(PatternImage(30, 20), Path("a.png"), ImageFormat::Png));
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on missing
    // inputs.
    ASSERT_TRUE(
        SaveImageFile(SolidImage(15, 35, {200, 100, 50, 255}), Path("b.bmp"), ImageFormat::Bmp));
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(StripProgramTest, WritesTheStripPixelForPixel) {
  const ProgramRun run = RunStrip({"--margin", "5", "--background", "102030", "-o", Path("out.PNG"),
                                   Path("a.png"), Path("b.bmp")});

  ASSERT_EQ(run.status, 0) << run.err;
  // Standard error is a file here, not a terminal, so a successful run shows no progress and both
  // texts stay empty.
  EXPECT_EQ(run.out + run.err, "");
  std::string_view format;
  std::optional<LoadedImage> strip = LoadImageFile(Path("out.PNG"), &format);
  ASSERT_TRUE(strip);
  EXPECT_EQ(format, "png");
  // 5 + 30 + 5 + 15 + 5 wide, 5 + 35 high; red 0x10, green 0x20, blue 0x30.
  Image expected = SolidImage(60, 40, {0x30, 0x20, 0x10, 255});
  Image a = PatternImage(30, 20);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 30; ++x) {
      Bgra p = PixelAt(a, x, y);
      p[3] = 255;  // copied, not blended; the strip is opaque
      // Four bytes a pixel, moved right and down by the margin: pixel (0, 0) of the pattern lands
      // at (5, 5).
      std::copy(p.begin(), p.end(), expected.Row(5 + y) + 4 * (5 + x));
    }
  }
  for (int y = 0; y < 35; ++y) {
    for (int x = 0; x < 15; ++x) {
      // The second image starts at column 40, which is 5 of margin, 30 of the first image and 5 of
      // margin again. It keeps to the top margin, so its 35 rows fill the canvas down to row 39.
      std::copy_n(Bgra{200, 100, 50, 255}.data(), 4, expected.Row(5 + y) + 4 * (40 + x));
    }
  }
  EXPECT_EQ(testing::FirstDifference(*strip, expected), "");
}

// A photo tagged Adobe RGB is converted to sRGB on the strip; with
// --no-colour-management its stored values are laid down as they are.
TEST_F(StripProgramTest, ColourManagementCanBeSwitchedOff) {
  const std::string photo = testing::Fixture("modern/a98.jpg");
  std::optional<LoadedImage> converted = LoadImageFile(photo);
  // This switch acts on the loads of the test process; the child started later has its own state
  // and depends on its command line. Both reference images are therefore loaded here first.
  SetColourManagement(false);
  std::optional<LoadedImage> stored = LoadImageFile(photo);
  // Switched back before the assertion below, which could otherwise leave the test early with
  // colour management off for the tests after it.
  SetColourManagement(true);
  ASSERT_TRUE(converted && stored);
  const std::pair<std::vector<std::string>, const Image*> runs[] = {
      {{"--margin", "0", "-o", Path("converted.png"), photo}, &*converted},
      {{"--no-colour-management", "--margin", "0", "-o", Path("stored.png"), photo}, &*stored}};
  for (const auto& [args, expected] : runs) {
    const ProgramRun run = RunStrip(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // Both lists end with the output and then the photo, so the output is the last but one.
    // Options added to a run must go in front of -o.
    std::optional<LoadedImage> strip = LoadImageFile(args[args.size() - 2]);
    ASSERT_TRUE(strip);
    // Fatal, because the loop below indexes the reference rows by the strip's columns.
    ASSERT_EQ(strip->width(), expected->width());
    int wrong = 0;
    for (int y = 0; y < strip->height(); ++y) {
      for (int x = 0; x < strip->width(); ++x) {
        // The strip has four bytes a pixel and the photo three, hence the two step widths; the
        // three colour bytes are compared and alpha is left out. With a margin of 0 the photo
        // starts at the strip's first pixel, so the coordinates agree without an offset.
        wrong += std::memcmp(strip->Row(y) + 4 * x, expected->Row(y) + 3 * x, 3) != 0;
      }
    }
    // Mismatches are counted and reported once, not with a failure for each pixel.
    EXPECT_EQ(wrong, 0) << args[0];
  }
}

// --blend: each image over the background by its alpha, in every output
// format; the margin keeps each band one whole JPEG block.
TEST_F(StripProgramTest, BlendDrawsTheImageOverTheBackgroundByItsAlpha) {
  ASSERT_TRUE(SaveImageFile(testing::AlphaBands(), Path("bands.png"), ImageFormat::Png));
  struct Row {
    const char* background;
    // The same colour as background in the byte order of the pixels: 3060C0 is red 30, green 60,
    // blue C0 and becomes C0, 60, 30 with full alpha.
    Bgra pixel;
    const char* out;
    int tolerance;  // a JPEG's loss
  };
  for (const Row& row : {Row{"FFFFFF", {255, 255, 255, 255}, "out.png", 0},
                         Row{"FFFFFF", {255, 255, 255, 255}, "out.bmp", 0},
                         Row{"FFFFFF", {255, 255, 255, 255}, "out.jpg", 6},
                         Row{"3060C0", {0xC0, 0x60, 0x30, 255}, "out.png", 0},
                         Row{"3060C0", {0xC0, 0x60, 0x30, 255}, "out.bmp", 0},
                         Row{"3060C0", {0xC0, 0x60, 0x30, 255}, "out.jpg", 6}}) {
    SCOPED_TRACE(std::string(row.background) + " " + row.out);
    const ProgramRun run = RunStrip({"--blend", "--margin", "16", "--background", row.background,
                                     "-o", Path(row.out), Path("bands.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::optional<LoadedImage> strip = LoadImageFile(Path(row.out));
    ASSERT_TRUE(strip);
    // The 16 is the margin given on the command line above; the two must change together. The last
    // argument is true just for the JPEG rows, whose tolerance is 6.
    EXPECT_EQ(
        testing::BlendedStripDifference(*strip, 16, row.pixel, row.tolerance, row.tolerance > 0),
        "");
  }
}

// JPEG files have no alpha: blending changes nothing, on the stored-planes
// path of a JPEG strip and on the rows of any other.
TEST_F(StripProgramTest, BlendLeavesOpaqueFilesAsTheyAre) {
  ASSERT_TRUE(SaveImageFile(PatternImage(32, 16), Path("c.jpg"), ImageFormat::Jpeg));
  for (const char* out : {"out.jpg", "out.png"}) {
    SCOPED_TRACE(out);
    // The prefix goes in front because the extension at the end picks the output format.
    const std::string plain = Path(std::string("plain-") + out);
    const std::string blended = Path(std::string("blended-") + out);
    ASSERT_EQ(RunStrip({"-o", plain, Path("c.jpg"), Path("c.jpg")}).status, 0);
    ASSERT_EQ(RunStrip({"--blend", "-o", blended, Path("c.jpg"), Path("c.jpg")}).status, 0);
    // Compares the encoded files, not decoded pixels, so even the loss of a JPEG has to be the
    // same in both runs.
    EXPECT_EQ(testing::ReadBytes(plain), testing::ReadBytes(blended));
  }
}

TEST_F(StripProgramTest, VerticalStripStacksTheImagesAtTheLeftMargin) {
  const ProgramRun run = RunStrip({"--vertical", "--margin", "5", "--background", "102030", "-o",
                                   Path("out.png"), Path("a.png"), Path("b.bmp")});

  ASSERT_EQ(run.status, 0) << run.err;
  std::optional<LoadedImage> strip = LoadImageFile(Path("out.png"));
  ASSERT_TRUE(strip);
  // 5 + the widest (30) + nothing on the right but background; 5 + 20 + 5 +
  // 35 + 5 high: a below b's margin, both at column 5.
  Image expected = SolidImage(35, 70, {0x30, 0x20, 0x10, 255});
  Image a = PatternImage(30, 20);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 30; ++x) {
      Bgra p = PixelAt(a, x, y);
      p[3] = 255;
      std::copy(p.begin(), p.end(), expected.Row(5 + y) + 4 * (5 + x));
    }
  }
  for (int y = 0; y < 35; ++y) {
    for (int x = 0; x < 15; ++x) {
      // Row 30 is 5 of margin, 20 rows of the first image and 5 of margin. The narrower image is
      // not centred: columns 20 to 34 beside it stay background.
      std::copy_n(Bgra{200, 100, 50, 255}.data(), 4, expected.Row(30 + y) + 4 * (5 + x));
    }
  }
  EXPECT_EQ(testing::FirstDifference(*strip, expected), "");
}

TEST_F(StripProgramTest, FormatOptionBeatsTheExtension) {
  const ProgramRun run = RunStrip({"--format", "bmp", "-o", Path("strip.png"), Path("b.bmp")});

  ASSERT_EQ(run.status, 0) << run.err;
  std::string_view format;
  std::optional<LoadedImage> strip = LoadImageFile(Path("strip.png"), &format);
  ASSERT_TRUE(strip);
  // The format reported on loading comes from the content, so a BMP inside a file named .png shows
  // that the option won.
  EXPECT_EQ(format, "bmp");
  // Default margins of 10 on both sides of the 15 columns give 35.
  EXPECT_EQ(strip->width(), 35);
  EXPECT_EQ(PixelAt(*strip, 0, 0), (Bgra{255, 255, 255, 255}));
  // The image starts at row 10 and has 35 rows, so row 44 is its last one and column 10 its first.
  EXPECT_EQ(PixelAt(*strip, 10, 44), (Bgra{200, 100, 50, 255}));
}

TEST_F(StripProgramTest, FileThatDoesNotLoadWritesNothing) {
  const std::string bogus = Path("notes.png");
  { std::ofstream(bogus) << "not a picture"; }
  // The two bad files fail for different reasons: one exists but holds text, the other was not
  // created. Both must be named, in command-line order, although the first failure already rules
  // out a strip.
  const ProgramRun run = RunStrip({"-o", Path("out.jpg"), Path("a.png"), bogus, Path("gone.bmp")});

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error - Can't load image " + bogus +
                         ": not an image format that Quillon reads\nError - Can't load image " +
                         Path("gone.bmp") + ": No such file or directory\n");
  EXPECT_FALSE(fs::exists(Path("out.jpg")));
}

TEST_F(StripProgramTest, WriteFailureNamesTheOutput) {
  // The folder is not created, so opening the output fails although the input is good. The message
  // must name the output path and not an input.
  const std::string out = Path("missing/out.jpg");
  const ProgramRun run = RunStrip({"-o", out, Path("a.png")});

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Can't create image file (" + out + "): No such file or directory\n");
}

TEST_F(StripProgramTest, BadArgumentsGiveTheReasonAndTheUsageLine) {
  const ProgramRun run = RunStrip({"--margin", "200", "-o", Path("out.png"), Path("a.png")});

  // Bad arguments exit with 2, while files that fail to load or write exit with 1, so a calling
  // script can tell the two apart.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "--margin: '200' is not a number from 0 to 100\n" + std::string(kUsage));
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(fs::exists(Path("out.png")));
}

TEST_F(StripProgramTest, HelpStartsWithTheUsage) {
  const ProgramRun run = RunStrip({"--help"});

  EXPECT_EQ(run.status, 0);
  // Help that was asked for goes to standard output. Just its start is compared, so the text after
  // the usage can change freely; sizeof counts the closing null character, hence the minus 1.
  EXPECT_EQ(run.out.substr(0, sizeof kUsage - 1), kUsage);
  EXPECT_EQ(run.err, "");
}

TEST_F(StripProgramTest, InfoDescribesEveryFile) {
  const ProgramRun run = RunStrip({"--info", Path("a.png"), Path("none.gif"), Path("b.bmp")});

  // A file that does not load turns the status to 1 but does not stop the listing: its reason
  // takes its place between the other two, on standard output.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, Path("a.png") + ": png 30x20 32-bit\n" + Path("none.gif") +
                         ": not loaded: No such file or directory\n" + Path("b.bmp") +
                         ": bmp 15x35 24-bit\n");
}

TEST_F(StripProgramTest, InfoOfLoadableFilesSucceeds) {
  const ProgramRun run = RunStrip({"--info", Path("b.bmp")});

  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, Path("b.bmp") + ": bmp 15x35 24-bit\n");
}

// The reason expected for a cut file. The number is the length left after cutting, not the
// original one.
std::string CutReason(size_t size) { return "truncated after " + std::to_string(size) + " bytes"; }

TEST_F(StripProgramTest, FilesThatPassTheProbeButFailToDecodeAreNamed) {
  // Cut inside the image data: the header reads, the pixels do not.
  std::vector<uint8_t> png = testing::ReadBytes(Path("a.png"));
  // A PNG ends with a 12-byte IEND chunk. Cutting 20 bytes removes that, the 4-byte checksum
  // before it and 4 bytes of the data in front of the checksum.
  png.resize(png.size() - 20);
  const std::string cut = Path("cut.png");
  // The unnamed stream is closed at the end of this statement, so the file is complete before it
  // is probed.
  std::ofstream(cut, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // Confirms that the input is of the kind meant: it passes the probe and fails in the decoder.
  // Otherwise the run below could fail at the earlier check and prove nothing about decoding.
  ASSERT_TRUE(ProbeImageFile(cut));
  ASSERT_FALSE(LoadImageFile(cut));

  // The cut file is given twice on purpose: it must be named once for each place it takes on the
  // command line.
  const ProgramRun run = RunStrip({"-o", Path("out.bmp"), cut, Path("b.bmp"), cut});

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Error - Can't load image " + cut + ": " + CutReason(png.size()) +
                         "\nError - Can't load image " + cut + ": " + CutReason(png.size()) + "\n");
  EXPECT_FALSE(fs::exists(Path("out.bmp")));
  // Lists the whole directory, so a leftover shows up whatever its name. Directory order is
  // unspecified, hence the sort.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.png", "b.bmp", "cut.png"}));  // no temporary
}

// Strips stream: a file found broken midway must still stop the save
// before anything replaces the old file.
TEST_F(StripProgramTest, StreamedStripWithAFileThatFailsNamesEveryFailureAndWritesNothing) {
  std::vector<uint8_t> png = testing::ReadBytes(Path("a.png"));
  png.resize(png.size() - 20);
  const std::string cut = Path("cut.png");
  std::ofstream(cut, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  ASSERT_TRUE(SaveImageFile(PatternImage(40, 50), Path("c.jpg"), ImageFormat::Jpeg));
  ASSERT_TRUE(SaveImageFile(PatternImage(64, 20), Path("d.jpg"), ImageFormat::Jpeg));
  // Not an image, just bytes that are easy to recognise if the save left the file alone.
  const std::string old_bytes = "the old strip";
  for (const char* out : {"out.jpg", "out.bmp", "out.png"}) {
    std::ofstream(Path(out), std::ios::binary) << old_bytes;

    // Good files stand before, between and after the cut ones, so the first failure comes after a
    // file that decodes and more work follows it.
    const ProgramRun run =
        RunStrip({"-o", Path(out), Path("c.jpg"), cut, Path("d.jpg"), cut, Path("b.bmp")});

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Error - Can't load image " + cut + ": " + CutReason(png.size()) +
                           "\nError - Can't load image " + cut + ": " + CutReason(png.size()) +
                           "\n");
    EXPECT_EQ(ReadText(Path(out)), old_bytes);
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  // The three outputs belong in this list because the test itself wrote the old files.
  EXPECT_EQ(left, (std::vector<std::string>{"a.png", "b.bmp", "c.jpg", "cut.png", "d.jpg",
                                            "out.bmp", "out.jpg", "out.png"}));  // no temporary
}

// One setting of the progress display: extra options, whether standard error counts as a terminal,
// and whether progress must appear.
struct ProgressCase {
  std::string name;
  std::vector<std::string> options;
  bool terminal;
  bool shown;
};

// Inherits the directory and the two inputs, and adds the parameter through the interface class,
// since the base fixture has none.
class StripProgressTest : public StripProgramTest,
                          public ::testing::WithParamInterface<ProgressCase> {};

// Calls the program's function in this process with string streams. RunStrip would not do, as it
// sends standard error to a file and could not show the terminal case.
TEST_P(StripProgressTest, ShowsOnlyOnATerminalWithoutQuiet) {
  std::vector<std::string> args = GetParam().options;
  for (const std::string& a : {std::string("-o"), Path("out.png"), Path("a.png"), Path("b.bmp")}) {
    args.push_back(a);
  }
  std::ostringstream out;
  std::ostringstream err;

  EXPECT_EQ(RunStripProgram(args, out, err, GetParam().terminal), 0);

  EXPECT_EQ(out.str(), "");
  if (GetParam().shown) {
    // The first 16 characters are the carriage return and the 15 of the prefix. The carriage
    // return lets each update overwrite the one before; a newline ends the last.
    EXPECT_EQ(err.str().substr(0, 16), "\rquillon-strip: ");
    EXPECT_TRUE(err.str().ends_with("\rquillon-strip: 100%\n")) << err.str();
  } else {
    EXPECT_EQ(err.str(), "");
  }
  EXPECT_TRUE(LoadImageFile(Path("out.png")));
}

TEST_F(StripProgramTest, StreamedProgressRisesToTheEnd) {
  // Tall enough for many bands of rows.
  ASSERT_TRUE(SaveImageFile(PatternImage(60, 400), Path("tall.jpg"), ImageFormat::Jpeg));
  // Writes the same inputs as JPEG and as BMP, with the terminal flag set so that progress is
  // shown.
  for (const char* name : {"out.jpg", "out.bmp"}) {
    SCOPED_TRACE(name);
    std::ostringstream out;
    std::ostringstream err;

    EXPECT_EQ(RunStripProgram({"-o", Path(name), Path("tall.jpg"), Path("a.png")}, out, err,
                              /*err_is_terminal=*/true),
              0);

    std::vector<int> shown;
    std::istringstream lines(err.str());
    for (std::string part; std::getline(lines, part, '\r');) {
      // The text starts with a carriage return, so the first piece of the split is empty.
      if (part.empty()) continue;
      ASSERT_EQ(part.substr(0, 15), "quillon-strip: ") << err.str();
      // stoi stops at the percent sign, so the piece holding 100% and a newline gives 100.
      shown.push_back(std::stoi(part.substr(15)));
    }
    ASSERT_GT(shown.size(), 3u) << err.str();
    // Equal neighbours are allowed; only a step back fails.
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << err.str();
    EXPECT_TRUE(err.str().ends_with("\rquillon-strip: 100%\n")) << err.str();
    EXPECT_TRUE(LoadImageFile(Path(name)));
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, StripProgressTest,
                         ::testing::Values(ProgressCase{"Terminal", {}, true, true},
                                           ProgressCase{"Quiet", {"--quiet"}, true, false},
                                           ProgressCase{"NotATerminal", {}, false, false}),
                         [](const auto& info) { return info.param.name; });

// The large fixtures (pages of tens of megapixels) are left out: each sweep
// would build strips of hundreds of megabytes, minutes under the sanitizers,
// and their own tests already check them.
std::vector<std::string> LoadableFilesUnder(const fs::path& dir) {
  std::vector<std::string> files;
  // The loop holds the iterator itself because disable_recursion_pending is a member of it, which
  // a range-based loop would hide. It must be called before the increment that would enter the
  // folder.
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::directory_entry& entry = *it;
    if (entry.is_directory() && entry.path() == testing::FixtureDir() / "large") {
      it.disable_recursion_pending();
      continue;
    }
    // Loads each file in full as the filter. Broken files in the suites are left out here, since
    // one of them would make a whole strip fail.
    if (entry.is_regular_file() && LoadImageFile(entry.path().string())) {
      files.push_back(entry.path().string());
    }
  }
  // Directory order is unspecified; sorting keeps the groups, and so the strips, the same from run
  // to run.
  std::sort(files.begin(), files.end());
  return files;
}

// The strip as the desktop program makes it: every file decoded into its
// slot, then decoded again while composing the whole canvas.
std::vector<uint8_t> CanvasStrip(const std::vector<std::string>& files, int margin,
                                 Color background, const fs::path& out, ImageFormat format) {
  PageState page = InitPage();
  page.margin = margin;
  page.background_color = background;
  for (size_t i = 0; i < files.size(); ++i) {
    // Slots count from 1, so the first file goes into slot 1. The outcome of a load is not checked
    // here; callers pass files that are known to load.
    LoadFileIntoSlot(page, static_cast<int64_t>(i) + 1, files[i]);
  }
  std::optional<StripImage> strip = ComposeStrip(page);
  // An empty result stands for a failure to compose or save. The callers that build their own
  // inputs assert that it is not empty, so a failed reference is reported as such.
  if (!strip || !SaveImageFile(*strip, out.string(), format)) return {};
  return testing::ReadBytes(out);
}

// A margin of 10 and a white background are the program's defaults, so this matches a command line
// that sets neither.
std::vector<uint8_t> TwoPassStrip(const std::vector<std::string>& files, const fs::path& out,
                                  ImageFormat format) {
  return CanvasStrip(files, 10, MakeColor(255, 255, 255), out, format);
}

// A strip is written band by band while the files are decoded; it must be
// the file that composing the whole canvas first gives, whatever the number
// of workers.
struct StreamCase {
  std::string name;
  int margin;
  std::string background;  // as given on the command line
  Color color;
  std::vector<std::string> files;  // made by the test: .jpg, .png and .bmp
};

class StreamedStripTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamedStripTest, IsByteIdenticalToTheCanvasWay) {
  const StreamCase& c = GetParam();
  const fs::path dir = testing::MakeTempDir();
  // Heights around the 16-row bands, widths not multiples of the blocks.
  const std::vector<std::pair<int, int>> sizes = {{37, 61}, {50, 16}, {23, 100}, {64, 33}};
  std::vector<std::string> files;
  for (size_t i = 0; i < c.files.size(); ++i) {
    const std::string& ext = c.files[i];
    // Sizes are handed out in turn and start over after four, so a fifth file is 37x61 again.
    const auto [w, h] = sizes[i % sizes.size()];
    const std::string path = (dir / ("in" + std::to_string(i) + "." + ext)).string();
    const ImageFormat format = ext == "jpg"   ? ImageFormat::Jpeg
                               : ext == "png" ? ImageFormat::Png
                                              : ImageFormat::Bmp;
    ASSERT_TRUE(SaveImageFile(PatternImage(w, h), path, format));
    files.push_back(path);
  }
  for (const auto& [ext, format] :
       {std::pair{"jpg", ImageFormat::Jpeg}, std::pair{"bmp", ImageFormat::Bmp},
        std::pair{"png", ImageFormat::Png}}) {
    const std::string name = std::string("streamed.") + ext;
    // The reference is made once for each format and serves all three worker counts, so those runs
    // are also held equal to each other.
    const std::vector<uint8_t> expected =
        CanvasStrip(files, c.margin, c.color, dir / (std::string("canvas.") + ext), format);
    ASSERT_FALSE(expected.empty());
    for (const char* threads : {"1", "2", "3"}) {
      // The child inherits the environment, so this must be set before RunStrip.
      setenv("QUILLON_THREADS", threads, 1);
      std::vector<std::string> args = {"--margin",     std::to_string(c.margin),
                                       "--background", c.background,
                                       "-o",           (dir / name).string()};
      args.insert(args.end(), files.begin(), files.end());
      const ProgramRun run = RunStrip(args);
      // Cleared before the assertion, which could otherwise return early and leave the setting to
      // later tests.
      unsetenv("QUILLON_THREADS");
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(testing::ReadBytes(dir / name), expected) << ext << ", " << threads << " workers";
    }
  }
}

// The layouts cover what decides how a band is filled. A margin of 37 spans two whole 16-row bands
// and 5 rows of a third, so the strip begins with bands that hold no image at all. A margin of 100
// is the largest the options accept, and the last layout has no JPEG input.
INSTANTIATE_TEST_SUITE_P(
    Layouts, StreamedStripTest,
    ::testing::Values(
        StreamCase{"OneJpeg", 10, "FFFFFF", MakeColor(255, 255, 255), {"jpg"}},
        StreamCase{"NoMargin", 0, "102030", MakeColor(0x10, 0x20, 0x30), {"jpg", "jpg", "jpg"}},
        StreamCase{"MixedFormats",
                   10,
                   "FFFFFF",
                   MakeColor(255, 255, 255),
                   {"jpg", "png", "jpg", "bmp", "jpg"}},
        StreamCase{"MarginWiderThanABand",
                   37,
                   "C08040",
                   MakeColor(0xC0, 0x80, 0x40),
                   {"png", "jpg", "jpg", "jpg", "bmp", "jpg"}},
        StreamCase{"WidestMargin", 100, "00FF00", MakeColor(0, 255, 0), {"jpg", "png"}},
        StreamCase{"NoJpegAtAll", 5, "FFFFFF", MakeColor(255, 255, 255), {"png", "bmp"}}),
    [](const auto& info) { return info.param.name; });

// The PNG writer reads rows from a ring of bands that covers only the
// pieces in flight; a strip of many pieces and far more rows than the ring
// holds must still be the canvas path's file.
TEST(StreamedPngTest, StripLongerThanTheRowRingIsByteIdentical) {
  const fs::path dir = testing::MakeTempDir();
  const std::string photo = (dir / "photo.jpg").string();
  const std::string picture = (dir / "picture.png").string();
  // With margins of 10 the strip is 2330 pixels wide (10 + 2000 + 10 + 300 + 10) and 1210 high.
  // The picture is 100 rows shorter than the photo, so the last bands have background below it.
  ASSERT_TRUE(SaveImageFile(PatternImage(2000, 1200), photo, ImageFormat::Jpeg));
  ASSERT_TRUE(SaveImageFile(PatternImage(300, 1100), picture, ImageFormat::Png));
  const std::vector<std::string> files = {photo, picture};
  const std::vector<uint8_t> expected =
      CanvasStrip(files, 10, MakeColor(255, 255, 255), dir / "canvas.png", ImageFormat::Png);
  ASSERT_FALSE(expected.empty());
  for (const char* threads : {"1", "2", "3"}) {
    setenv("QUILLON_THREADS", threads, 1);
    // Gives no margin or background, so the defaults must equal the 10 and white passed to
    // CanvasStrip above.
    const ProgramRun run = RunStrip({"-o", (dir / "streamed.png").string(), photo, picture});
    unsetenv("QUILLON_THREADS");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(testing::ReadBytes(dir / "streamed.png"), expected) << threads << " workers";
  }
}

// The parameter names a set of images: the project's own fixtures or one of the outside suites.
class OnePassTest : public ::testing::TestWithParam<std::string> {};

// BMP output holds the pixels as they are, so equal files mean equal strips;
// every format is written band by band while the files are decoded, unless
// too few of them decode by rows.
TEST_P(OnePassTest, StripsAreByteIdenticalToTheTwoPassWay) {
  std::optional<fs::path> dir = GetParam() == "fixtures" ? std::optional(testing::FixtureDir())
                                                         : testing::TestImagesDir(GetParam());
  // An outside suite that is not installed skips its test. One that is present but yields no
  // loadable file fails at the assertion below.
  if (!dir) GTEST_SKIP() << GetParam() << " is absent";
  const std::vector<std::string> files = LoadableFilesUnder(*dir);
  ASSERT_FALSE(files.empty());
  const fs::path work = testing::MakeTempDir();
  // Takes 25 files at a time, the most one strip holds; 60 files would give groups of 25, 25 and
  // 10.
  for (size_t first = 0; first < files.size(); first += 25) {
    const std::vector<std::string> group(
        files.begin() + static_cast<ptrdiff_t>(first),
        files.begin() + static_cast<ptrdiff_t>(std::min(first + 25, files.size())));
    for (const char* ext : {"bmp", "jpg", "png"}) {
      // ext is a plain character pointer; comparing it with a std::string compares the text and
      // not the addresses.
      const ImageFormat format = ext == std::string("bmp")   ? ImageFormat::Bmp
                                 : ext == std::string("jpg") ? ImageFormat::Jpeg
                                                             : ImageFormat::Png;
      const fs::path one = work / (std::string("one.") + ext);
      std::vector<std::string> args = {"-o", one.string()};
      args.insert(args.end(), group.begin(), group.end());
      std::ostringstream out;
      std::ostringstream err;
      ASSERT_EQ(RunStripProgram(args, out, err), 0) << err.str();
      // The reference is written under a name without an extension, which works because
      // CanvasStrip is handed the format directly. Both outputs are overwritten group by group.
      EXPECT_EQ(testing::ReadBytes(one), TwoPassStrip(group, work / "two", format))
          << "files from " << group.front() << " as " << ext;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Suites, OnePassTest,
                         ::testing::Values("fixtures", "pngsuite", "bmpsuite", "jpeg-libjpeg-turbo",
                                           "tiff-libtiff", "gif-ancell-testsuite"),
                         [](const auto& info) {
                           std::string name = info.param;
                           // GoogleTest allows letters, digits and underscores in these names, so
                           // jpeg-libjpeg-turbo becomes jpeg_libjpeg_turbo.
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace quillon
