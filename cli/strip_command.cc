/*
 * Carries out a quillon-strip command line and turns the result into an exit status.
 * RunStripProgram parses the arguments, then prints the help, describes the files or hands over to
 * MakeStrip. MakeStrip sets up colour management, progress and legends, checks the inputs before
 * anything is decoded, and leaves the decoding and writing to WriteStripFile. What that call
 * returns is mapped here to messages on `err` and to kExitSuccess or kExitFailure. Help and file
 * information go to `out`, while complaints about a strip go to `err`.
 */
#include "cli/strip_command.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/caption_text.h"
#include "cli/failure_text.h"
#include "cli/progress_line.h"
#include "imagefiles/colour_profile.h"
#include "imagefiles/image_reading.h"
#include "page/page_state.h"
#include "page/strip_engine.h"

namespace quillon {
namespace {

// The defaults (10, FFFFFF) and the range 0 to 100 are spelled out here, but they are set in
// StripOptions and by kMaxMargin. A change there needs the same change in this text.
constexpr std::string_view kHelp =
    "Lays image files side by side, in the order given, on one strip and saves it.\n"
    "\n"
    "  -o OUT                 the strip file to write (replaced if it exists);\n"
    "                         - for standard output (with --format, not atomic)\n"
    "  --format jpeg|png|bmp  output format; otherwise taken from OUT's extension\n"
    "                         (.jpg, .jpeg, .png, .bmp)\n"
    "  --margin N             pixels around and between the images, 0 to 100 (10)\n"
    "  --background RRGGBB    strip colour in hexadecimal red, green, blue (FFFFFF)\n"
    "  --vertical             stack the images from top to bottom instead\n"
    "  --blend                draw each image over the background by its transparency\n"
    "  --legend N=TEXT        print TEXT below the Nth file's image; repeatable\n"
    "  --no-colour-management\n"
    "                         keep each file's stored colour values: do not convert\n"
    "                         by the colour profile that a photo carries\n"
    "  --info                 print each file's format, size and depth instead\n"
    "  --quiet                no progress indicator\n"
    "  --help                 print this text\n"
    "\n"
    "Files are recognised by their content: Windows icon, BMP, JPEG, PNG, JPEG 2000,\n"
    "WebP, HEIC, AVIF, JPEG XL, TGA, TIFF and GIF. Photos that carry a colour profile\n"
    "are converted to sRGB. Any number of files make one strip, up to 65500 pixels\n"
    "wide.\n"
    "Exit status: 0 on success, 1 when a file does not load or the strip cannot be\n"
    "written, 2 for a wrong command line.\n";

void ReportSaveFailure(const std::string& output, int error, std::ostream& err) {
  err << SaveFailureText(output, error) << "\n";
}

void ReportLoadFailure(const std::string& path, const std::string& reason, std::ostream& err) {
  err << LoadFailureWithReason(path, reason) << "\n";
}

// Looks at every input before any is opened (a FIFO would wait for a
// writer, and would give its bytes to one reader only); true when all may
// be read. Otherwise every file that fails is named, in order: those that
// cannot be read, and those whose probe fails.
bool AllInputsReadable(const std::vector<std::string>& files, std::ostream& err) {
  // The usual case ends here: when InputProblem finds nothing wrong with any file, none is probed,
  // and failures of decoding are left to WriteStripFile.
  if (std::none_of(files.begin(), files.end(),
                   [](const std::string& path) { return InputProblem(path).has_value(); })) {
    return true;
  }
  // One file is already known to fail, so the run is lost. The others are probed as well, so that
  // a single run names every bad file.
  for (const std::string& path : files) {
    std::string reason;
    // The order matters: a file that InputProblem objects to is not probed, so a FIFO is not
    // opened here. Its `reason` then stays empty.
    if (InputProblem(path) || !ProbeImageFile(path, nullptr, &reason)) {
      ReportLoadFailure(path, reason, err);
    }
  }
  return false;
}

// The files in the order given, numbered from 1.
StripPlan PlanOf(const StripOptions& options) {
  // Numbers follow the position on the command line, so the same file given twice makes two
  // pictures, each with its own number and legend.
  StripPlan plan;
  plan.margin = options.margin;
  plan.background = options.background;
  plan.blend_by_alpha = options.blend;
  plan.orientation = options.vertical ? StripOrientation::kVertical : StripOrientation::kHorizontal;
  for (size_t i = 0; i < options.files.size(); ++i) {
    const int64_t number = static_cast<int64_t>(i) + 1;
    // --legend N=TEXT names file N.
    const auto legend = options.legends.find(number);
    // A file without a legend gets an empty text, which cannot be mistaken for a given one because
    // ParseLegend refuses empty texts.
    plan.pictures.push_back(
        {number, options.files[i], legend != options.legends.end() ? legend->second : ""});
  }
  return plan;
}

}  // namespace

int MakeStrip(const StripOptions& options, std::ostream& err, bool err_is_terminal) {
  // Comes before any file is probed or decoded, so that the choice holds for the whole strip.
  SetColourManagement(!options.stored_colours);
  // Declared before `request`, whose progress callback keeps a reference to it. Left empty when
  // `err` is not a terminal or --quiet was given, and then no callback is set at all.
  std::optional<ProgressLine> line;
  if (err_is_terminal && !options.quiet) line.emplace(err);
  StripRequest request;
  if (line) {
    request.progress = [&line](double f) {
      line->Show(f);
      return true;
    };
  }
  // A strip that leaves a file out is not the strip asked for: scripts rely
  // on exit status 1 meaning that nothing was written, and learn every file
  // that failed at once.
  request.all_or_nothing = true;
  if (!AllInputsReadable(options.files, err)) return kExitFailure;
  // The font is opened only when a legend needs it, so strips without legends work on a machine
  // that lacks it. A missing font ends the run before WriteStripFile is called.
  if (!options.legends.empty()) {
    std::optional<CaptionRenderer> captions = FreeTypeCaptionRenderer();
    if (!captions) {
      err << "Can't open the font for legends (" << kDejaVuSansPath << ")\n";
      return kExitFailure;
    }
    request.caption = std::move(*captions);
  }
  const StripOutcome outcome =
      WriteStripFile(PlanOf(options), options.output, options.format, request);
  // Full progress is shown only for a strip that was really written; after a failure the line
  // stays at the last value reported.
  if (line && outcome.kind == StripOutcome::Kind::kDone) line->Show(1.0);
  // The progress line shares `err` with the messages below, so it is ended before any of them is
  // printed.
  if (line) line->End();
  switch (outcome.kind) {
    case StripOutcome::Kind::kDone:
      return kExitSuccess;
    case StripOutcome::Kind::kFailedFiles:
      // `failed` and `reasons` are read by the same index: reasons[i] must belong to failed[i].
      for (size_t i = 0; i < outcome.failed.size(); ++i) {
        ReportLoadFailure(outcome.failed[i], outcome.reasons[i], err);
      }
      return kExitFailure;
    case StripOutcome::Kind::kRefused: {
      // Refused: too large for the format, or memory would not hold it.
      const std::string shortage = std::string(kNotEnoughMemory) + " to make a " +
                                   std::to_string(outcome.layout.width) + " x " +
                                   std::to_string(outcome.layout.height) + " strip";
      // A refusal that brings its own text is printed as it is; an empty one is reported as a
      // shortage of memory, with the strip's measurements.
      err << "Can't create image file (" << EscapedName(options.output)
          << "): " << (outcome.refusal.empty() ? shortage : outcome.refusal) << "\n";
      return kExitFailure;
    }
    default:
      ReportSaveFailure(options.output, outcome.error, err);
      return kExitFailure;
  }
}

int PrintImageInfo(const std::vector<std::string>& files, std::ostream& out) {
  // One bad file sets the failure status for good, but the loop goes on, so the files after it are
  // still described.
  int status = kExitSuccess;
  for (const std::string& path : files) {
    std::string_view format;
    // The header answers at once, even for a file of a hundred megapixels.
    std::string reason;
    std::optional<ImageHeader> header = ProbeImageFile(path, &format, &reason);
    if (!header) {
      // The failure goes to `out` among the other lines, which keeps one line per file in the
      // order given.
      out << EscapedName(path) << ": not loaded";
      if (!reason.empty()) out << ": " << reason;
      out << "\n";
      status = kExitFailure;
      continue;
    }
    out << EscapedName(path) << ": " << format << " " << header->width << "x" << header->height
        << " " << header->depth << "-bit\n";
  }
  return status;
}

int RunStripProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    bool err_is_terminal) {
  std::string problem;
  // The largest int64_t as the limit means that the number of files is in effect not restricted
  // here.
  std::optional<StripOptions> options =
      ParseStripOptions(args, std::numeric_limits<int64_t>::max(), &problem);
  if (!options) {
    // The specific complaint comes first and the usage line after it, both on `err`, so that `out`
    // stays empty for a wrong command line.
    if (!problem.empty()) err << problem << "\n";
    err << kStripUsage << "\n";
    return kExitUsage;
  }
  switch (options->mode) {
    case StripOptions::Mode::kHelp:
      out << kStripUsage << "\n\n" << kHelp;
      return kExitSuccess;
    case StripOptions::Mode::kInfo:
      return PrintImageInfo(options->files, out);
    case StripOptions::Mode::kStrip:
      return MakeStrip(*options, err, err_is_terminal);
  }
  // Every mode returns above; this line only covers a value outside the enumeration.
  return kExitUsage;
}

}  // namespace quillon
