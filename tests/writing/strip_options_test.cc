/*
 * Checks how a list of arguments becomes strip options, or a refusal with an exact message. Three
 * tables of cases feed parameterised tests: accepted lines with their mode, format, margin, colour
 * and output, refused lines with their reason, and lines that set direction, blending and legends.
 * Each row is handed to ParseStripOptions with the same file limit, and the result is compared
 * with the fields of the row. The file names are plain text with no files made behind them. A last
 * plain test covers the largest number of files that is still accepted.
 */
#include "cli/strip_options.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quillon {
namespace {

using Args = std::vector<std::string>;
// The file limit handed to the parser throughout. TooManyFiles and the expected message follow it,
// but the last test spells out 25, so a change here must be made there too.
constexpr int64_t kSlots = 25;

// One accepted command line and what it must parse to. The name becomes part of the test's name,
// so it must be unique in its table and hold just letters, digits and underscores.
struct ValidCase {
  std::string name;
  Args args;
  StripOptions::Mode mode;
  // From here to output, the values are compared for strip mode alone; in the info and help rows
  // they are fillers.
  ImageFormat format;
  int64_t margin;
  Color background;
  std::string output;
  size_t file_count;
};

class ValidOptionsTest : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ValidOptionsTest, AreUnderstood) {
  const ValidCase& c = GetParam();
  std::optional<StripOptions> options = ParseStripOptions(c.args, kSlots);

  // Must be fatal: the lines below dereference the optional.
  ASSERT_TRUE(options);
  EXPECT_EQ(options->mode, c.mode);
  EXPECT_EQ(options->files.size(), c.file_count);
  // Info and help lines are judged by mode and file count, so what the parser leaves in the other
  // fields is not pinned down.
  if (c.mode != StripOptions::Mode::kStrip) return;
  EXPECT_EQ(options->format, c.format);
  EXPECT_EQ(options->margin, c.margin);
  EXPECT_EQ(options->background, c.background);
  EXPECT_EQ(options->output, c.output);
}

using Mode = StripOptions::Mode;
// Some rows carry a rule beyond their name. MarginLimits gives --margin twice, 0 and then 100, and
// expects 100: both ends are accepted and the later value wins. In DashesEndOptions the --margin
// after the bare dashes counts as a file, hence one file and the default margin of 10.
// HelpWinsOverEverything has no -o, which a strip would need.
const ValidCase kValidCases[] = {
    {"Defaults",
     {"-o", "s.png", "a", "b"},
     Mode::kStrip,
     ImageFormat::Png,
     10,
     0xFFFFFF,
     "s.png",
     2},
    {"ExtensionInAnyCase",
     {"a", "-o", "dir.x/S.JPEG"},
     Mode::kStrip,
     ImageFormat::Jpeg,
     10,
     0xFFFFFF,
     "dir.x/S.JPEG",
     1},
    {"JpgExtension",
     {"-o", "s.Jpg", "a"},
     Mode::kStrip,
     ImageFormat::Jpeg,
     10,
     0xFFFFFF,
     "s.Jpg",
     1},
    // Red comes first in the text and lands in the low byte.
    {"BackgroundIsRedGreenBlue",
     {"--background", "102030", "-o", "s.bmp", "a"},
     Mode::kStrip,
     ImageFormat::Bmp,
     10,
     0x302010,
     "s.bmp",
     1},
    {"BackgroundWithHashAndEquals",
     {"--background=#ff0000", "-o", "s.bmp", "a"},
     Mode::kStrip,
     ImageFormat::Bmp,
     10,
     0x0000FF,
     "s.bmp",
     1},
    {"MarginLimits",
     {"--margin", "0", "--margin=100", "-o", "s.png", "a"},
     Mode::kStrip,
     ImageFormat::Png,
     100,
     0xFFFFFF,
     "s.png",
     1},
    {"FormatBeatsExtension",
     {"--format", "BMP", "-o", "s.png", "a"},
     Mode::kStrip,
     ImageFormat::Bmp,
     10,
     0xFFFFFF,
     "s.png",
     1},
    {"FormatWithoutExtension",
     {"--format=jpeg", "-o", "strip", "a"},
     Mode::kStrip,
     ImageFormat::Jpeg,
     10,
     0xFFFFFF,
     "strip",
     1},
    {"StandardOutput",
     {"--format", "bmp", "-o", "-", "a"},
     Mode::kStrip,
     ImageFormat::Bmp,
     10,
     0xFFFFFF,
     "-",
     1},
    {"DashesEndOptions",
     {"-o", "s.png", "--", "--margin"},
     Mode::kStrip,
     ImageFormat::Png,
     10,
     0xFFFFFF,
     "s.png",
     1},
    {"Info", {"--info", "a", "b", "c"}, Mode::kInfo, ImageFormat::Png, 10, 0xFFFFFF, "", 3},
    {"HelpWinsOverEverything", {"a", "--help"}, Mode::kHelp, ImageFormat::Png, 10, 0xFFFFFF, "", 1},
};

INSTANTIATE_TEST_SUITE_P(CommandLines, ValidOptionsTest, ::testing::ValuesIn(kValidCases),
                         [](const auto& info) { return info.param.name; });

// One refused command line. The problem text is compared whole, so a change in the parser's
// wording has to be repeated here.
struct InvalidCase {
  std::string name;
  Args args;
  std::string problem;  // as printed: the option at fault and what is wrong
};

class InvalidOptionsTest : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidOptionsTest, AreRefusedWithTheReason) {
  std::string problem;
  // The place for the reason is optional: a bad line must be refused without one as well.
  EXPECT_FALSE(ParseStripOptions(GetParam().args, kSlots));
  EXPECT_FALSE(ParseStripOptions(GetParam().args, kSlots, &problem));
  EXPECT_EQ(problem, GetParam().problem);
}

// Returns one file more than the limit: the loop runs from 0 through kSlots, giving f0 to f25,
// which is 26 names. The output is included so that the file count is the one thing wrong.
Args TooManyFiles() {
  Args args = {"-o", "s.png"};
  for (int i = 0; i <= kSlots; ++i) args.push_back("f" + std::to_string(i));
  return args;
}

// The rows also fix which complaint comes first and where a value starts. An empty line lacks both
// files and output, yet the files are what is reported. In NegativeMargin the argument after
// --margin is taken as its value despite the leading dash. In LegendForANegativeFile the value
// starts after the first equals sign, so the message quotes -1=x. LegendBeyondTheFiles is measured
// against the 2 files given, not the 25 allowed.
const InvalidCase kInvalidCases[] = {
    {"Nothing", {}, "no files given"},
    {"NoFiles", {"-o", "s.png"}, "no files given"},
    {"NoOutput", {"a"}, "-o: not given; the strip needs a file to go to"},
    {"OutputTwice", {"-o", "s.png", "-o", "t.png", "a"}, "-o: given twice"},
    {"OutputWithoutValue", {"a", "-o"}, "-o: no value given"},
    {"UnknownExtension",
     {"-o", "s.gif", "a"},
     "no output format: s.gif does not end in .jpg, .jpeg, .png or .bmp, and no --format was "
     "given"},
    {"NoExtension",
     {"-o", "strip", "a"},
     "no output format: strip does not end in .jpg, .jpeg, .png or .bmp, and no --format was "
     "given"},
    {"ExtensionOfTheFolder",
     {"-o", "my.png/strip", "a"},
     "no output format: my.png/strip does not end in .jpg, .jpeg, .png or .bmp, and no --format "
     "was given"},
    {"UnknownFormat",
     {"--format", "tiff", "-o", "s.png", "a"},
     "--format: 'tiff' is not jpeg, png or bmp"},
    {"MarginTooLarge",
     {"--margin", "101", "-o", "s.png", "a"},
     "--margin: '101' is not a number from 0 to 100"},
    {"NegativeMargin",
     {"--margin", "-1", "-o", "s.png", "a"},
     "--margin: '-1' is not a number from 0 to 100"},
    {"MarginNotANumber",
     {"--margin", "10px", "-o", "s.png", "a"},
     "--margin: '10px' is not a number from 0 to 100"},
    {"ShortBackground",
     {"--background", "FFF", "-o", "s.png", "a"},
     "--background: 'FFF' is not a colour written RRGGBB"},
    {"BackgroundNotHex",
     {"--background", "GG0000", "-o", "s.png", "a"},
     "--background: 'GG0000' is not a colour written RRGGBB"},
    {"UnknownOption", {"--quality", "90", "-o", "s.png", "a"}, "--quality: not an option"},
    {"InfoWithOutput",
     {"--info", "-o", "s.png", "a"},
     "--info: takes no -o, --format or option that shapes the strip"},
    {"InfoWithoutFiles", {"--info"}, "no files given"},
    {"MoreFilesThanSlots", TooManyFiles(),
     "too many files: " + std::to_string(kSlots + 1) + " given, at most " + std::to_string(kSlots)},
    {"VerticalWithInfo",
     {"--info", "--vertical", "a"},
     "--info: takes no -o, --format or option that shapes the strip"},
    {"VerticalTakesNoValue", {"--vertical=yes", "-o", "s.png", "a"}, "--vertical: takes no value"},
    {"BlendWithInfo",
     {"--info", "--blend", "a"},
     "--info: takes no -o, --format or option that shapes the strip"},
    {"BlendTakesNoValue", {"--blend=yes", "-o", "s.png", "a"}, "--blend: takes no value"},
    {"LegendWithInfo",
     {"--info", "--legend", "1=x", "a"},
     "--info: takes no -o, --format or option that shapes the strip"},
    {"LegendBeyondTheFiles",
     {"--legend", "3=x", "-o", "s.png", "a", "b"},
     "--legend: 3=... names file 3, but 2 files are given"},
    {"LegendForFileZero",
     {"--legend", "0=x", "-o", "s.png", "a"},
     "--legend: '0=x' is not N=TEXT, with N a file's position from 1 up and TEXT not empty"},
    {"LegendForANegativeFile",
     {"--legend=-1=x", "-o", "s.png", "a"},
     "--legend: '-1=x' is not N=TEXT, with N a file's position from 1 up and TEXT not empty"},
    {"LegendWithoutEquals",
     {"--legend", "1", "-o", "s.png", "a"},
     "--legend: '1' is not N=TEXT, with N a file's position from 1 up and TEXT not empty"},
    {"LegendWithoutNumber",
     {"--legend", "=x", "-o", "s.png", "a"},
     "--legend: '=x' is not N=TEXT, with N a file's position from 1 up and TEXT not empty"},
    {"LegendNumberNotANumber",
     {"--legend", "first=x", "-o", "s.png", "a"},
     "--legend: 'first=x' is not N=TEXT, with N a file's position from 1 up and TEXT not empty"},
    {"LegendNumberWithSign",
     {"--legend", "+1=x", "-o", "s.png", "a"},
     "--legend: '+1=x' is not N=TEXT, with N a file's position from 1 up and TEXT not empty"},
    {"LegendEmptyText",
     {"--legend", "1=", "-o", "s.png", "a"},
     "--legend: '1=' is not N=TEXT, with N a file's position from 1 up and TEXT not empty"},
    {"StandardOutputWithoutFormat", {"-o", "-", "a"}, "-o -: standard output needs --format"},
    {"LegendWithoutValue", {"-o", "s.png", "a", "--legend"}, "--legend: no value given"},
};

INSTANTIATE_TEST_SUITE_P(CommandLines, InvalidOptionsTest, ::testing::ValuesIn(kInvalidCases),
                         [](const auto& info) { return info.param.name; });

// An accepted line judged by the options that shape the strip. Legends are keyed by the file's
// position, counted from 1; blend has a default so that rows without it can leave it out.
struct ShapeCase {
  std::string name;
  Args args;
  bool vertical;
  std::map<int64_t, std::string> legends;
  bool blend = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ShapeCase. Without it a failure would show the struct as raw bytes.
void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }

class StripShapeOptionsTest : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(StripShapeOptionsTest, AreUnderstood) {
  const ShapeCase& c = GetParam();
  std::optional<StripOptions> options = ParseStripOptions(c.args, kSlots);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->mode, Mode::kStrip);
  EXPECT_EQ(options->vertical, c.vertical);
  // Compares the whole map, so a legend too many fails just like a missing one.
  EXPECT_EQ(options->legends, c.legends);
  EXPECT_EQ(options->blend, c.blend);
}

// Legends may come in any order and before the files they name, as the 2 ahead of 1 shows.
// LeadingZeros needs seven files, because 007 is read as 7 and a number past the last file is
// refused.
const ShapeCase kShapeCases[] = {
    {"Defaults", {"-o", "s.png", "a", "b"}, false, {}},
    {"Vertical", {"a", "--vertical", "-o", "s.png"}, true, {}},
    {"Blend", {"--blend", "-o", "s.png", "a"}, false, {}, true},
    {"LegendsBeforeTheirFiles",
     {"--legend", "2=Harbour", "--legend=1=Été à Brest", "-o", "s.png", "a", "b"},
     false,
     {{1, "Été à Brest"}, {2, "Harbour"}}},
    // Only the first '=' ends the number; the text keeps the rest.
    {"TextWithEqualsAndSpaces",
     {"--legend", "1= a = b ", "-o", "s.png", "a"},
     false,
     {{1, " a = b "}}},
    {"TextThatLooksLikeAnOption",
     {"--legend", "1=--vertical", "-o", "s.png", "a"},
     false,
     {{1, "--vertical"}}},
    {"LaterLegendForTheSameFileWins",
     {"--vertical", "--legend", "1=old", "--legend", "1=new", "-o", "s.png", "a"},
     true,
     {{1, "new"}}},
    {"LeadingZeros",
     {"--legend", "007=x", "-o", "s.png", "1", "2", "3", "4", "5", "6", "7"},
     false,
     {{7, "x"}}},
};

INSTANTIATE_TEST_SUITE_P(CommandLines, StripShapeOptionsTest, ::testing::ValuesIn(kShapeCases),
                         [](const auto& info) { return info.param.name; });

// The accepted side of the limit that MoreFilesThanSlots crosses.
TEST(StripOptionsTest, AsManyFilesAsSlotsAreTaken) {
  Args args = TooManyFiles();
  // Drops f25, the last name, which leaves f0 to f24: 25 files, with -o and its value untouched at
  // the front.
  args.pop_back();
  std::optional<StripOptions> options = ParseStripOptions(args, kSlots);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->files.size(), 25u);
}

}  // namespace
}  // namespace quillon
