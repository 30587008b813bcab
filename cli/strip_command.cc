#include "cli/strip_command.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/failure_text.h"
#include "cli/progress_line.h"
#include "cli/streamed_strip.h"
#include "image/worker_pool.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/image_writing.h"
#include "page/compose.h"
#include "page/page_state.h"

namespace quillon {
namespace {

constexpr std::string_view kHelp =
    "Lays image files side by side, in the order given, on one strip and saves it.\n"
    "\n"
    "  -o OUT                 the strip file to write (replaced if it exists)\n"
    "  --format jpeg|png|bmp  output format; otherwise taken from OUT's extension\n"
    "                         (.jpg, .jpeg, .png, .bmp)\n"
    "  --margin N             pixels around and between the images, 0 to 100 (10)\n"
    "  --background RRGGBB    strip colour in hexadecimal red, green, blue (FFFFFF)\n"
    "  --info                 print each file's format, size and depth instead\n"
    "  --quiet                no progress indicator\n"
    "  --help                 print this text\n"
    "\n"
    "Files are recognised by their content: Windows icon, BMP, JPEG, PNG, JPEG 2000,\n"
    "TGA, TIFF and GIF. Any number of files make one strip, up to 65500 pixels wide.\n"
    "Exit status: 0 on success, 1 when a file does not load or the strip cannot be\n"
    "written, 2 for a wrong command line.\n";

void ReportSaveFailure(const std::string& output, int error, std::ostream& err) {
  err << SaveFailureText(output, error) << "\n";
}

void ReportLoadFailure(const std::string& path, std::ostream& err) {
  err << LoadFailureText(path) << "\n";
}

// Whether a streamed save failed for a reason that the canvas path would
// meet again (a full disk, a missing folder): only a folder closed to new
// files (which the canvas path may write in place) or a shortage of memory
// or of the encoder is worth a second try.
bool IsFinalSaveFailure(int error) {
  return error != 0 && error != EACCES && error != EPERM && error != ENOMEM;
}

// Looks at every input before any is opened (a FIFO would wait for a
// writer, and would give its bytes to one reader only); true when all may
// be read. Otherwise every file that fails is named, in order: those that
// cannot be read, and those whose probe fails.
bool AllInputsReadable(const std::vector<std::string>& files, std::ostream& err) {
  if (std::none_of(files.begin(), files.end(),
                   [](const std::string& path) { return InputProblem(path).has_value(); })) {
    return true;
  }
  for (const std::string& path : files) {
    if (InputProblem(path) || !ProbeImageFile(path)) ReportLoadFailure(path, err);
  }
  return false;
}

// The share of the progress line that composing takes; saving takes the
// rest. Deflating a PNG costs far more than decoding the files, while JPEG
// and BMP encode in about the time the decodes take.
double ComposeShare(ImageFormat format) { return format == ImageFormat::Png ? 0.2 : 0.6; }

// The page as the files' headers describe it: every file in its slot and the
// strip extent grown as loading them would grow it. False when a file fails
// its probe.
bool PlaceByProbes(const std::vector<std::string>& files, PageState& page) {
  // Each probe reads its whole file: on all cores, 25 photos are probed in
  // half the time.
  std::vector<std::optional<ImageHeader>> headers(files.size());
  WorkerPool::Shared().ParallelFor(files.size(),
                                   [&](size_t i) { headers[i] = ProbeImageFile(files[i]); });
  for (size_t i = 0; i < files.size(); ++i) {
    const std::optional<ImageHeader>& header = headers[i];
    if (!header) return false;
    SlotRecord& slot = page.Slot(static_cast<int64_t>(i) + 1);
    slot.path = files[i];
    slot.width = header->width;
    slot.height = header->height;
    page.strip_width += header->width + page.margin;
    page.strip_height = std::max<int64_t>(page.strip_height, header->height);
  }
  return true;
}

enum class OnePass { kComposed, kFailedFiles, kStopped, kSizesDiffer };

// Composes from the probed page, decoding every file once; `failed` gets
// every file that fails to decode.
OnePass ComposeFromProbes(const PageState& page, const ProgressCallback& progress,
                          std::optional<StripImage>& strip, std::vector<std::string>& failed) {
  std::vector<ComposedSlot> composed;
  strip = ComposeStrip(
      page, [](const std::string& path) { return LoadImageFile(path); }, progress, &composed);
  if (!strip) return OnePass::kStopped;
  bool all_decoded = true;
  bool sizes_agree = true;
  for (const ComposedSlot& c : composed) {
    const SlotRecord& slot = page.Slot(c.slot);
    if (!c.decoded) {
      failed.push_back(slot.path);
      all_decoded = false;
    } else if (c.width != slot.width || c.height != slot.height) {
      sizes_agree = false;
    }
  }
  if (!all_decoded) return OnePass::kFailedFiles;
  return sizes_agree ? OnePass::kComposed : OnePass::kSizesDiffer;
}

// Loads every file into its slot as the desktop program does, naming every
// file that fails, then composes: each file is decoded twice.
std::optional<StripImage> ComposeTwoPass(PageState& page, const std::vector<std::string>& files,
                                         const ProgressCallback& progress, bool& all_loaded,
                                         std::ostream& err) {
  // Every file is tried, so that one run names all the files that fail.
  all_loaded = true;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!LoadFileIntoSlot(page, static_cast<int64_t>(i) + 1, files[i]).loaded()) {
      ReportLoadFailure(files[i], err);
      all_loaded = false;
    }
  }
  if (!all_loaded) return std::nullopt;
  return ComposeStrip(page, progress);
}

// Whether the strip may go out band by band as it is decoded: a strip whose
// canvas would be refused keeps the canvas path, which says so as it always
// has.
bool MayStream(const PageState& page) {
  return ImageByteCount(page.strip_width + page.margin, page.strip_height + page.margin, 32)
      .has_value();
}

PageState StripPage(const StripOptions& options) {
  PageState page = InitPage();
  // The strip extent grows by the margin with every load, so the margin must
  // be in place before the first file goes in.
  page.margin = options.margin;
  page.background_color = options.background;
  // The command line takes any number of files, one slot each.
  // TODO(engine): the one engine takes the files as a list; drop this then.
  if (static_cast<int64_t>(options.files.size()) > page.slot_count) {
    page.slot_count = static_cast<int64_t>(options.files.size());
    page.slots.resize(options.files.size());
  }
  return page;
}

}  // namespace

int MakeStrip(const StripOptions& options, std::ostream& err, bool err_is_terminal) {
  std::optional<ProgressLine> line;
  if (err_is_terminal && !options.quiet) line.emplace(err);
  ProgressCallback progress;
  if (line) {
    progress = [&line](double f) {
      line->Show(f);
      return true;
    };
  }
  const double compose_share = ComposeShare(options.format);
  const ProgressCallback compose_progress = ProgressShare(progress, 0.0, compose_share);
  if (!AllInputsReadable(options.files, err)) return kExitFailure;

  // One decode per file: the canvas is sized from the headers. A file whose
  // decode disagrees with its header, or one that the probe refuses, takes
  // the way of the desktop program, which sizes the strip by decoding.
  std::optional<StripImage> strip;
  PageState page = StripPage(options);
  OnePass one_pass = OnePass::kSizesDiffer;
  std::vector<std::string> failed;
  const bool probed = PlaceByProbes(options.files, page);
  if (probed) {
    if (auto problem =
            StripSizeProblem(page.strip_width + page.margin, page.strip_height + page.margin)) {
      err << "Can't create image file (" << options.output << "): " << *problem << "\n";
      return kExitFailure;
    }
  }
  if (probed && MayStream(page)) {
    StreamedSave streamed = SaveStreamedStrip(page, options.output, options.format, progress);
    if (streamed.outcome == StreamedSave::Outcome::kWritten) {
      if (line) {
        line->Show(1.0);
        line->End();
      }
      return kExitSuccess;
    }
    if (streamed.outcome == StreamedSave::Outcome::kFailedFiles) {
      if (line) line->End();
      for (const std::string& path : streamed.failed) ReportLoadFailure(path, err);
      return kExitFailure;
    }
    if (streamed.outcome == StreamedSave::Outcome::kSaveFailed &&
        IsFinalSaveFailure(streamed.error)) {
      if (line) line->End();
      ReportSaveFailure(options.output, streamed.error, err);
      return kExitFailure;
    }
    // The canvas path also takes a save that failed (say, in a folder that
    // takes no new files, where only it may write over the old file in place).
  }
  if (probed) one_pass = ComposeFromProbes(page, compose_progress, strip, failed);
  if (one_pass == OnePass::kFailedFiles) {
    if (line) line->End();
    for (const std::string& path : failed) ReportLoadFailure(path, err);
    return kExitFailure;
  }
  if (one_pass == OnePass::kSizesDiffer) {
    page = StripPage(options);
    bool all_loaded = true;
    strip = ComposeTwoPass(page, options.files, compose_progress, all_loaded, err);
    if (!all_loaded) return kExitFailure;
  }
  int save_error = 0;
  if (!strip || SaveImageFile(*strip, options.output, options.format,
                              ProgressShare(progress, compose_share, 1.0), &save_error) == 0) {
    if (line) line->End();
    ReportSaveFailure(options.output, save_error, err);
    return kExitFailure;
  }
  if (line) {
    line->Show(1.0);
    line->End();
  }
  return kExitSuccess;
}

int PrintImageInfo(const std::vector<std::string>& files, std::ostream& out) {
  int status = kExitSuccess;
  for (const std::string& path : files) {
    std::string_view format;
    // The header answers at once, even for a file of a hundred megapixels.
    std::optional<ImageHeader> header = ProbeImageFile(path, &format);
    if (!header) {
      out << path << ": not loaded\n";
      status = kExitFailure;
      continue;
    }
    out << path << ": " << format << " " << header->width << "x" << header->height << " "
        << header->depth << "-bit\n";
  }
  return status;
}

int RunStripProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                    bool err_is_terminal) {
  std::string problem;
  std::optional<StripOptions> options =
      ParseStripOptions(args, std::numeric_limits<int64_t>::max(), &problem);
  if (!options) {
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
  return kExitUsage;
}

}  // namespace quillon
