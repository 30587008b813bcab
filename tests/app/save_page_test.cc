// Save Page: every way through it, checked on the files it leaves.
#include "app/save_page.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QSpinBox>
#include <fstream>
#include <functional>
#include <new>
#include <tuple>

#include "app/preview_window.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/image_writing.h"
#include "tests/app/app_fixture.h"
#include "tests/support/compose.h"
#include "tests/support/test_paths.h"
#include "tests/writing/test_images.h"

namespace quillon::testing {
namespace {

// The suggested name carries no extension, because the chosen dialog entry decides which one is
// added. The tests compare it as a whole string, so they hold only while the page's clock gives
// this one second.
constexpr char kStamp[] = "Image_2017-08-21_153012";
// The log line the desktop double records for the overwrite question. It is compared character for
// character, so the wording here must follow the page's text exactly, grammar included.
constexpr char kOverwriteQuestion[] =
    "yesno Attention|A file with this name exist in this folder. Overwrite?";

// Shared steps for the save tests: queue the dialog answers on desktop_, click the save button,
// then check three things, namely the desktop log, the status text and the files left in out_.
// Answers must be queued before the click, since the save takes them while it runs.
class SavePageTest : public AppTest {
 protected:
  void SetUp() override {
    Start();
    out_ = MakeTempDir();
  }
  // Queues one reply to the save dialog. The entry is a zero-based index into the filters: 0 is
  // JPG, 1 is PNG, 2 is BMP. When no reply is queued the dialog counts as cancelled, which several
  // tests rely on.
  void Answer(const std::string& name, int entry) {
    desktop_.save_answers.push_back(SaveDialogAnswer{(out_ / name).string(), entry});
  }
  // Goes in through the routed button click rather than calling the save code, so the event
  // handling is covered as well.
  void Save() { Route(ControlEvent{kSaveButton, ControlKind::kClick}); }
  std::string Out(const std::string& name) { return (out_ / name).string(); }

  // Kept apart from dir_, where MakePng puts the source pictures, so a test can require this
  // folder to be empty or to hold exactly one entry.
  std::filesystem::path out_;
};

// No answer is queued, so the dialog is cancelled after the desktop has recorded what it was
// given; those recorded values are what is checked.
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
  // The index is zero-based, so 1 preselects PNG, the second filter.
  EXPECT_EQ(desktop_.save_selected, 1);
}

// With no pictures folder set, the default path must be the bare name. A leading slash would point
// the dialog at the root folder.
TEST_F(SavePageTest, WithoutPicturesFolderTheNameStandsAlone) {
  Save();
  EXPECT_EQ(desktop_.save_default_path, kStamp);
}

TEST_F(SavePageTest, CancelLeavesEverythingAsItWas) {
  DropOnSlot(1, MakePng("a.png", 30, 20));
  const std::string status = Status();
  Save();
  // The log holds the dialog alone: no overwrite question and no opening of a file came after it.
  EXPECT_EQ(desktop_.log, std::vector<std::string>{"save"});
  EXPECT_EQ(Status(), status);
  // Dropping the picture marked the page unsaved, and a cancelled save must not clear that mark.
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
  // The default margin is 10. Across, it stands on both sides of the picture: 10 + 300 + 10 = 320.
  // Down, it is added once, above the picture: 10 + 200 = 210.
  EXPECT_EQ(strip->width(), 320);
  EXPECT_EQ(strip->height(), 210);
  // Column 10 of row 10 is the picture's top left pixel, the first one past the margin on both
  // axes.
  const uint8_t* inside = strip->Row(10) + 10 * strip->bytes_per_pixel();
  // 0x3366CC holds red 0xCC, green 0x66, blue 0x33; rows are B, G, R.
  EXPECT_EQ(inside[0], 0x33);
  EXPECT_EQ(inside[1], 0x66);
  EXPECT_EQ(inside[2], 0xCC);
  // The corner lies in the margin, so it shows the default background, white.
  const uint8_t* corner = strip->Row(0);
  EXPECT_EQ(corner[0], 0xFF);
  EXPECT_EQ(corner[2], 0xFF);
}

// One row of the naming table: what the user types, which entry is chosen, the exact file name
// expected, and the bytes the file must begin with.
struct FormatCase {
  const char* typed;
  int entry;
  const char* written;
  // Checked against the file's content, so a right extension on the wrong format still fails. Only
  // this many leading bytes are compared.
  std::vector<uint8_t> magic;
};

class SaveFormatTest : public SavePageTest, public ::testing::WithParamInterface<FormatCase> {};

// The page stays empty here: a strip is written even without pictures, and only its name and
// format matter.
TEST_P(SaveFormatTest, ChosenEntryDecidesExtensionAndFormat) {
  Answer(GetParam().typed, GetParam().entry);
  Save();
  const std::vector<uint8_t> bytes = ReadBytes(out_ / GetParam().written);
  // Must stop the test when the file is too short, because std::equal below reads as many bytes as
  // magic holds and would run past the end.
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

// One background and one output. Color packs its channels as 0xBBGGRR while Bgra lists blue,
// green, red, alpha, so 0xC06030 and {0xC0, 0x60, 0x30, 255} are the same colour.
struct BlendCase {
  const char* name;
  Color background;
  Bgra pixel;     // the background as the strip holds it
  int entry;      // in the save dialog; kShownInPreview: the preview's strip
  int tolerance;  // a JPEG's loss
};
// Negative so that it can't match a real dialog entry. It must be handled before row.entry is used
// as an array index.
constexpr int kShownInPreview = -1;

class BlendTest : public SavePageTest, public ::testing::WithParamInterface<BlendCase> {};

// Blend transparency ticked: the picture's bands of alpha 0, 128 and 255
// come out over the background as the thumbnails show them, in the saved
// file whatever its format and in the preview. The margin keeps each band
// one whole JPEG block.
TEST_P(BlendTest, ImageIsDrawnOverTheBackgroundByItsAlpha) {
  const BlendCase& row = GetParam();
  const std::string bands = Out("bands.png");
  // The source has to be PNG, since a JPEG has no alpha channel and the bands would arrive opaque.
  ASSERT_TRUE(SaveImageFile(AlphaBands(), bands, ImageFormat::Png));
  DropOnSlot(1, bands);
  window().margin_spin()->setValue(16);
  // The colour dialog takes its answer while the menu command runs, so the colour is queued first.
  desktop_.colors.push_back(row.background);
  Route(MenuCommandEvent{kCmdColorBackground});
  window().blend_check()->setChecked(true);
  // Stops here if the tick did not reach the page; otherwise the comparison below would fail for a
  // reason unrelated to drawing.
  ASSERT_TRUE(app().page.blend_transparency);

  std::optional<Image> strip;
  if (row.entry == kShownInPreview) {
    Route(ControlEvent{kPreviewButton, ControlKind::kClick});
    ASSERT_TRUE(app().preview && app().preview->image()->image());
    // A copy is taken so that both branches leave strip owning its image, while the preview keeps
    // its own.
    strip = app().preview->image()->image()->Clone();
  } else {
    Answer("strip", row.entry);
    Save();
    // The order must match the dialog's entries, because row.entry indexes both.
    const char* extension[] = {".jpg", ".png", ".bmp"};
    strip = LoadImageFile(Out(std::string("strip") + extension[row.entry]));
  }
  ASSERT_TRUE(strip);
  // The helper returns a description of the first mismatch it reports, or an empty text when the
  // strip matches. The margin passed must equal the one set in the spin box, and the last argument
  // is true for the JPEG rows alone.
  EXPECT_EQ(BlendedStripDifference(*strip, 16, row.pixel, row.tolerance, row.tolerance > 0), "");
}

// Two backgrounds, each through three file formats and the preview. White has equal channels and
// would hide a swap of red and blue; the second colour has three different ones and would show it.
INSTANTIATE_TEST_SUITE_P(
    Outputs, BlendTest,
    ::testing::Values(
        BlendCase{"WhitePng", 0xFFFFFF, {255, 255, 255, 255}, 1, 0},
        BlendCase{"WhiteBmp", 0xFFFFFF, {255, 255, 255, 255}, 2, 0},
        BlendCase{"WhiteJpeg", 0xFFFFFF, {255, 255, 255, 255}, 0, 6},
        BlendCase{"WhitePreview", 0xFFFFFF, {255, 255, 255, 255}, kShownInPreview, 0},
        // Red 0x30, green 0x60, blue 0xC0.
        BlendCase{"ColouredPng", 0xC06030, {0xC0, 0x60, 0x30, 255}, 1, 0},
        BlendCase{"ColouredBmp", 0xC06030, {0xC0, 0x60, 0x30, 255}, 2, 0},
        BlendCase{"ColouredJpeg", 0xC06030, {0xC0, 0x60, 0x30, 255}, 0, 6},
        BlendCase{"ColouredPreview", 0xC06030, {0xC0, 0x60, 0x30, 255}, kShownInPreview, 0}),
    [](const ::testing::TestParamInfo<BlendCase>& info) { return std::string(info.param.name); });

TEST_F(SavePageTest, ExistingFileTypedWithItsExtensionIsAskedAbout) {
  const std::string path = Out("strip.png");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the save looks at it.
  std::ofstream(path) << "old bytes";
  Answer("strip.png", 1);
  Save();
  // No yes/no answer is queued for the first save, and that counts as No, so the old bytes must
  // survive.
  EXPECT_EQ(desktop_.log, (std::vector<std::string>{"save", kOverwriteQuestion}));
  const std::vector<uint8_t> bytes = ReadBytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old bytes");
  // The typed extension already fits the chosen entry, so it must not be added again. Adding it
  // would also avoid the question and leave a second file.
  EXPECT_FALSE(std::filesystem::exists(Out("strip.png.png")));
  Answer("strip.png", 1);
  desktop_.yes_no_answers.push_back(true);
  Save();
  const std::vector<uint8_t> replaced = ReadBytes(path);
  ASSERT_GE(replaced.size(), 4u);
  // A PNG begins with 0x89, 'P', 'N', 'G', so the second byte tells the new file from the old
  // text, whose second byte is 'l'.
  EXPECT_EQ(replaced[1], 'P');
  EXPECT_EQ(Status(), "File created: " + path);
}

// With no pictures both sides shrink to the margin alone, 10 by 10. The colour 0x0000FF is pure
// red, so the last pixel reads 0, 0, 255 in B, G, R order.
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
  // Typed without an extension: the question must be about the final name, strip.png, and not
  // about "strip", which does not exist.
  Answer("strip", 1);
  Save();
  EXPECT_EQ(desktop_.log, (std::vector<std::string>{"save", kOverwriteQuestion}));
  const std::vector<uint8_t> bytes = ReadBytes(path);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old bytes");
  // A declined overwrite is not an error, so the status keeps its earlier text.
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

// The suggested name is only as fine as a second, so two quick saves propose the same path. The
// second one must ask before it replaces the first file.
TEST_F(SavePageTest, SavingTwiceInOneSecondAsksTheSecondTime) {
  desktop_.pictures_folder = out_.string();
  for (int i = 0; i < 2; ++i) {
    desktop_.save_answers.push_back(SaveDialogAnswer{out_.string() + "/" + kStamp, 1});
    Save();
  }
  // The first save logs two lines, the dialog and the opening of the file, so the second save's
  // lines start at index 2.
  EXPECT_EQ(desktop_.log[2], "save");
  EXPECT_EQ(desktop_.log[3], kOverwriteQuestion);
}

// Without the show tick the file is still written and the page still counts as saved; what falls
// away is the status message and the opening of the file.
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

// A folder at the path counts as something that exists, so the question comes first. Answering yes
// must not remove the folder: the save fails, and the page stays unsaved.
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

// A FIFO (or a device, or a socket) that other programs rely on is never
// replaced by the strip, and is not even opened.
TEST_F(SavePageTest, FifoAtTheFinalPathIsRefusedAndLeftAsItWas) {
  // Opening a FIFO for writing normally blocks until a reader appears, so a save that opened this
  // one would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(Out("strip.png").c_str(), 0666), 0);
  DropOnSlot(1, MakePng("a.png", 30, 20));
  Answer("strip", 1);
  // Yes is queued so that the refusal comes from the kind of file and not from a declined
  // question.
  desktop_.yes_no_answers.push_back(true);
  Save();
  EXPECT_EQ(Status(), "Can't create image file (" + Out("strip.png") + ")");
  EXPECT_EQ(app().page.unsaved_flag, 1);
  EXPECT_EQ(window().StatusText(1), "not a regular file");  // the reason, beside the status
  EXPECT_EQ(std::filesystem::status(out_ / "strip.png").type(), std::filesystem::file_type::fifo);
  // The FIFO is the folder's single entry, so no temporary or half-written file was left beside
  // it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out_), {}), 1);
}

TEST_F(SavePageTest, FailedWriteIsReported) {
  DropOnSlot(1, MakePng("a.png", 30, 20));
  // The folder in the typed name does not exist. The save must not create it, and as nothing
  // stands at the path, no question is asked.
  Answer("no-such-folder/strip", 0);
  Save();
  EXPECT_EQ(Status(), "Can't create image file (" + Out("no-such-folder/strip.jpg") + ")");
  EXPECT_EQ(app().page.unsaved_flag, 1);
  EXPECT_EQ(desktop_.log, std::vector<std::string>{"save"});
}

TEST_F(SavePageTest, CanvasThatCannotBeMadeIsReported) {
  // Two pictures 32767 pixels wide make a strip wider than any image we
  // create: its size comes from the files themselves.
  app().work.load = [](const std::string&) { return Image::Create(32767, 1, 24); };
  // The paths are set directly, without a drop, and the replaced loader ignores them, so no file
  // called "wide" is needed. The strip would be 10 + 32767 + 10 + 32767 + 10 = 65564 pixels wide.
  app().page.Slot(1).path = "wide";
  app().page.Slot(2).path = "wide";
  Answer("huge", 1);
  Save();
  EXPECT_EQ(Status(), "Can't create image file (" + Out("huge.png") + ")");
  EXPECT_FALSE(std::filesystem::exists(out_ / "huge.png"));
}

// The strip comes from the files as they are at the save: whatever the
// page went through, every image that decodes now is drawn whole, a margin
// apart, and a file that fails takes no space and is named.
struct Column {
  // Left edge of the picture in the strip. There is no y, since each picture starts at row 10,
  // just below the top margin.
  int x;
  int width;
  int height;
  Color color;
};

// Declared ahead because MendCase takes the fixture by reference, while the fixture in turn needs
// MendCase as its parameter type.
class LayoutMendTest;

struct MendCase {
  const char* name;
  std::function<void(LayoutMendTest&)> act;  // builds the page
  int width;
  int height;
  std::vector<Column> columns;
  std::vector<std::string> failed;  // file names under the fixture's folder
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of MendCase. Without
// it, a failing case would be printed as raw bytes.
void PrintTo(const MendCase& c, std::ostream* out) { *out << c.name; }

// The low byte is red and the high byte is blue, the reverse of the usual web notation.
constexpr Color kRed = 0x0000FF;
constexpr Color kGreen = 0x00FF00;
constexpr Color kBlue = 0xFF0000;

// The steps in the case table are lambdas outside the class, so the protected helpers they call
// are made public here.
class LayoutMendTest : public SavePageTest, public ::testing::WithParamInterface<MendCase> {
 public:
  using SavePageTest::DropOnSlot;
  using SavePageTest::MakePng;
  void Drop(int slot, const std::string& name, int width, int height, Color color) {
    DropOnSlot(slot, MakePng(name, width, height, color));
  }
  // A move is two events: the drag start tells which slot is the source, and the drop tells the
  // target, with an empty path because no file comes from outside. Slots count from 1 and handles
  // from the first one, so Move(1, 3) uses offsets 0 and 2.
  void Move(int from, int to) {
    Route(ControlEvent{kFirstSlotViewHandle + from - 1, ControlKind::kDragStart});
    Route(DropEvent{kFirstSlotViewHandle + to - 1, DropKind::kInternalDrag, ""});
  }
  std::string InFolder(const std::string& name) { return (dir_ / name).string(); }
};

// Reads only the first three bytes, so it works for pixels with or without an alpha byte. The
// order, blue, green, red, matches what Bgr returns.
std::array<uint8_t, 3> PixelOf(const Image& image, int x, int y) {
  const uint8_t* p = image.Row(y) + x * image.bytes_per_pixel();
  return {p[0], p[1], p[2]};
}

std::array<uint8_t, 3> Bgr(Color color) { return {BlueOf(color), GreenOf(color), RedOf(color)}; }

TEST_P(LayoutMendTest, StripIsThePageAsItIsNow) {
  const MendCase& c = GetParam();
  // Runs before the save and may also change files on disk after they were dropped, which is the
  // point of several cases.
  c.act(*this);
  Answer("strip", 1);

  Save();

  std::optional<Image> strip = LoadImageFile(Out("strip.png"));
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->width(), c.width);
  EXPECT_EQ(strip->height(), c.height);
  const std::array<uint8_t, 3> white = {255, 255, 255};
  // Checks the picture's first and last pixel, then the pixels just left and right of it. For {70,
  // 100, 50} these are (70, 10) and (169, 59) in colour, and columns 69 and 170 white, so a
  // cropped, shifted or stretched picture is caught.
  for (const Column& col : c.columns) {
    SCOPED_TRACE(col.x);
    EXPECT_EQ(PixelOf(*strip, col.x, 10), Bgr(col.color));
    EXPECT_EQ(PixelOf(*strip, col.x + col.width - 1, 10 + col.height - 1), Bgr(col.color));
    EXPECT_EQ(PixelOf(*strip, col.x - 1, 10), white);
    EXPECT_EQ(PixelOf(*strip, col.x + col.width, 10), white);
  }
  std::string status = "File created: " + Out("strip.png");
  // A failed file changes the status but does not stop the save; its full path replaces the
  // message that names the strip.
  if (!c.failed.empty()) {
    status = "Error - Can't load image";
    for (const std::string& name : c.failed) status += " " + InFolder(name);
  }
  EXPECT_EQ(Status(), status);
  // Written, and shown, either way.
  EXPECT_EQ(desktop_.log.back(), "open " + Out("strip.png"));
}

INSTANTIATE_TEST_SUITE_P(Pages, LayoutMendTest,
                         ::testing::Values(MendCase{"ReplacedByANarrowerFile",
                                                    [](auto& t) {
                                                      t.Drop(1, "a.png", 300, 200, kRed);
                                                      t.Drop(2, "b.png", 100, 50, kGreen);
                                                      // Slot 1 shrinks from 300 to 50 pixels, so the
                                                      // second picture must move left to 10 + 50 + 10 =
                                                      // 70. The height follows the tallest picture left:
                                                      // 50 + 10 = 60.
                                                      t.Drop(1, "n.png", 50, 40, kBlue);
                                                    },
                                                    180,
                                                    60,
                                                    {{10, 50, 40, kBlue}, {70, 100, 50, kGreen}},
                                                    {}},
                                           MendCase{"ReplacedByANarrowerThenAWiderFile",
                                                    [](auto& t) {
                                                      t.Drop(1, "a.png", 300, 200, kRed);
                                                      t.Drop(2, "b.png", 100, 50, kGreen);
                                                      t.Drop(1, "n.png", 50, 40, kBlue);
                                                      // Replacing twice must leave no trace of the widths
                                                      // 300 and 50: the second picture starts at 10 + 400
                                                      // + 10 = 420.
                                                      t.Drop(1, "w.png", 400, 100, kBlue);
                                                    },
                                                    530,
                                                    110,
                                                    {{10, 400, 100, kBlue}, {420, 100, 50, kGreen}},
                                                    {}},
                                           MendCase{"MovedOntoAnOccupiedSlot",
                                                    [](auto& t) {
                                                      t.Drop(1, "a.png", 300, 200, kRed);
                                                      t.Drop(2, "b.png", 100, 50, kGreen);
                                                      t.Drop(3, "c.png", 60, 30, kBlue);
                                                      // The moved picture takes the place of c.png, and
                                                      // slot 1 becomes empty without leaving a gap: b.png
                                                      // starts at 10 and a.png at 10 + 100 + 10 = 120.
                                                      t.Move(1, 3);
                                                    },
                                                    430,
                                                    210,
                                                    {{10, 100, 50, kGreen}, {120, 300, 200, kRed}},
                                                    {}},
                                           MendCase{"FileDeletedAfterLoading",
                                                    [](auto& t) {
                                                      t.Drop(1, "a.png", 300, 200, kRed);
                                                      t.Drop(2, "b.png", 100, 50, kGreen);
                                                      t.Drop(3, "c.png", 60, 30, kBlue);
                                                      // Removed after the drop had loaded it, so only a
                                                      // fresh read at the save notices. The third picture
                                                      // closes up to 10 + 300 + 10 = 320.
                                                      std::filesystem::remove(t.InFolder("b.png"));
                                                    },
                                                    390,
                                                    210,
                                                    {{10, 300, 200, kRed}, {320, 60, 30, kBlue}},
                                                    {"b.png"}},
                                           MendCase{"FileGrownAfterLoading",
                                                    [](auto& t) {
                                                      t.Drop(1, "a.png", 300, 200, kRed);
                                                      t.Drop(2, "b.png", 100, 50, kGreen);
                                                      // Writes a larger picture over the same file without
                                                      // a new drop. The strip must take the new size: 10 +
                                                      // 300 + 10 + 150 + 10 = 480 wide and 260 + 10 = 270
                                                      // high.
                                                      t.MakePng("b.png", 150, 260, kGreen);
                                                    },
                                                    480,
                                                    270,
                                                    {{10, 300, 200, kRed}, {320, 150, 260, kGreen}},
                                                    {}},
                                           MendCase{"FileShrunkAfterLoading",
                                                    [](auto& t) {
                                                      t.Drop(1, "a.png", 300, 200, kRed);
                                                      t.Drop(2, "b.png", 100, 50, kGreen);
                                                      // The reverse case: sizes remembered from the drop
                                                      // would leave blank space, where 10 + 100 + 10 + 100
                                                      // + 10 = 230 is wanted.
                                                      t.MakePng("a.png", 100, 80, kRed);
                                                    },
                                                    230,
                                                    90,
                                                    {{10, 100, 80, kRed}, {120, 100, 50, kGreen}},
                                                    {}},
                                           MendCase{"FailingFileBetweenTwoGoodOnes",
                                                    [](auto& t) {
                                                      t.Drop(1, "a.png", 300, 200, kRed);
                                                      std::ofstream(t.InFolder("bad.png"))
                                                          << "not an image";
                                                      // This file never decodes, not even at the drop, yet
                                                      // the slot keeps its path, so the save can still
                                                      // name it.
                                                      t.DropOnSlot(2, t.InFolder("bad.png"));
                                                      t.Drop(3, "b.png", 100, 50, kGreen);
                                                    },
                                                    430,
                                                    210,
                                                    {{10, 300, 200, kRed}, {320, 100, 50, kGreen}},
                                                    {"bad.png"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The desktop save writes its file band by band; it must be the file that
// composing the whole canvas first and saving it gives.
TEST_F(SavePageTest, StreamedSaveIsByteIdenticalToTheCanvas) {
  // The JPEG source stands in slots 1 and 4 with slot 3 left empty, so the comparison covers a
  // lossy input, a repeated file and a gap, along with pictures of different heights.
  const std::string photo = Out("photo.jpg");
  std::optional<Image> picture = LoadImageFile(MakePng("p.png", 61, 37, 0x3366CC));
  ASSERT_TRUE(picture && SaveImageFile(*picture, photo, ImageFormat::Jpeg));
  DropOnSlot(1, photo);
  DropOnSlot(2, MakePng("q.png", 23, 50, 0x00AA00));
  DropOnSlot(4, photo);
  for (StripOrientation orientation :
       {StripOrientation::kHorizontal, StripOrientation::kVertical}) {
    app().page.orientation = orientation;
    // Composed once for each orientation and reused for the three formats. It reads the same page
    // as the saves below, so nothing on the page may change between them.
    std::optional<StripImage> canvas = ComposeStrip(app().page);
    ASSERT_TRUE(canvas);
    for (const auto& [entry, ext, format] :
         {std::tuple{0, ".jpg", ImageFormat::Jpeg}, std::tuple{1, ".png", ImageFormat::Png},
          std::tuple{2, ".bmp", ImageFormat::Bmp}}) {
      // The entry number and the orientation letter make each name unique. A repeated name would
      // raise the overwrite question, and as no answer is queued the save would not happen.
      const std::string name = std::string("strip") + std::to_string(entry) +
                               (orientation == StripOrientation::kVertical ? "v" : "h");
      Answer(name, entry);
      Save();
      // The format is passed explicitly, since the .canvas ending keeps this file apart from the
      // saved one and says nothing of its format.
      ASSERT_TRUE(SaveImageFile(*canvas, Out(name + ".canvas"), format));
      EXPECT_EQ(ReadBytes(Out(name + ext)), ReadBytes(Out(name + ".canvas"))) << name;
    }
  }
}

// A file that turned into something else after it was put on the board is
// left out of the save, named in the status and its reason shown beside.
TEST_F(SavePageTest, FileThatNoLongerLoadsIsNamedWithItsReason) {
  DropOnSlot(1, MakePng("a.png", 30, 20));
  const std::string b = MakePng("b.png", 40, 20);
  DropOnSlot(2, b);
  // Done after the drop, so the page still holds a path that loaded well. The stream closes at the
  // end of the statement, before the save reads the file.
  std::ofstream(b, std::ios::trunc) << "no longer a picture";
  Answer("strip", 2);

  Save();

  EXPECT_EQ(Status(), "Error - Can't load image " + b);
  EXPECT_EQ(window().StatusText(1), "not an image format that Quillon reads");
  std::optional<Image> strip = LoadImageFile(Out("strip.bmp"));
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->width(), 10 + 30 + 10);
}

// A reader's container that runs out of memory fails its file only: the
// save ends, writes the strip without it and names it.
TEST_F(SavePageTest, LoaderThatThrowsInSlotThreeOfEightIsNamed) {
  for (int slot = 1; slot <= 8; ++slot) {
    // The widths run from 11 to 18, all different, so the strip's width shows which picture is
    // absent.
    DropOnSlot(slot, MakePng("f" + std::to_string(slot) + ".png", 10 + slot, 20));
  }
  const std::string third = app().page.Slot(3).path;
  // Installed after the drops, which therefore load normally. The path is captured by value, as
  // the loader stays in place beyond this statement.
  app().work.load = [third](const std::string& path) -> std::optional<LoadedImage> {
    if (path == third) throw std::bad_alloc();
    return LoadImageFile(path);
  };
  Answer("strip", 2);

  Save();

  EXPECT_EQ(Status(), "Error - Can't load image " + third);
  std::optional<Image> strip = LoadImageFile(Out("strip.bmp"));
  ASSERT_TRUE(strip);
  // The 13 pixels of slot 3 are missing, and so is its margin: 10 + 103 + 70 = 183.
  EXPECT_EQ(strip->width(), 10 + (11 + 12 + 14 + 15 + 16 + 17 + 18) + 7 * 10);
}

TEST(SavePatternsTest, SplitsLabelsAndPatterns) {
  // The text alternates label and pattern. The last label, C, has no pattern after it and is
  // dropped, which leaves two filters.
  const std::vector<FileFilter> filters = ParseSavePatterns("A|*.a|B|*.b|C");
  ASSERT_EQ(filters.size(), 2u);
  EXPECT_EQ(filters[1].label, "B");
  EXPECT_EQ(filters[1].pattern, "*.b");
  EXPECT_TRUE(ParseSavePatterns("").empty());
}

// A size of zero or more means a file, -1 means nothing is there, and anything lower means
// something other than a file, here a folder. A caller that tests only for a negative result would
// confuse a folder with a free name.
TEST(PathSizeTest, TellsMissingFolderAndFileApart) {
  const std::filesystem::path dir = MakeTempDir();
  EXPECT_EQ(PathSize((dir / "none").string()), -1);
  EXPECT_LT(PathSize(dir.string()), -1);
  std::ofstream((dir / "five").string()) << "12345";
  EXPECT_EQ(PathSize((dir / "five").string()), 5);
}

}  // namespace
}  // namespace quillon::testing
