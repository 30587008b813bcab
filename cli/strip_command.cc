#include "cli/strip_command.h"

#include <string_view>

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
    "  --help                 print this text\n"
    "\n"
    "Files are recognised by their content: Windows icon, BMP, JPEG, PNG, JPEG 2000,\n"
    "TGA, TIFF and GIF. At most 25 files make one strip.\n"
    "Exit status: 0 on success, 1 when a file does not load or the strip cannot be\n"
    "written, 2 for a wrong command line.\n";

void ReportSaveFailure(const std::string& output, std::ostream& err) {
  err << "Can't create image file (" << output << ")\n";
}

}  // namespace

int MakeStrip(const StripOptions& options, std::ostream& err) {
  PageState page = InitPage();
  // The strip extent grows by the margin with every load, so the margin must
  // be in place before the first file goes in.
  page.margin = options.margin;
  page.background_color = options.background;

  // Every file is tried, so that one run names all the files that fail.
  bool all_loaded = true;
  for (size_t i = 0; i < options.files.size(); ++i) {
    const std::string& path = options.files[i];
    if (!LoadFileIntoSlot(page, static_cast<int64_t>(i) + 1, path).loaded()) {
      err << "Error - Can't load image " << path << "\n";
      all_loaded = false;
    }
  }
  if (!all_loaded) return kExitFailure;

  std::optional<StripImage> strip = ComposeStrip(page);
  if (!strip || SaveImageFile(*strip, options.output, options.format) == 0) {
    ReportSaveFailure(options.output, err);
    return kExitFailure;
  }
  return kExitSuccess;
}

int PrintImageInfo(const std::vector<std::string>& files, std::ostream& out) {
  int status = kExitSuccess;
  for (const std::string& path : files) {
    std::string_view format;
    std::optional<LoadedImage> image = LoadImageFile(path, &format);
    if (!image) {
      out << path << ": not loaded\n";
      status = kExitFailure;
      continue;
    }
    out << path << ": " << format << " " << image->width() << "x" << image->height() << " "
        << image->depth() << "-bit\n";
  }
  return status;
}

int RunStripProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const int64_t max_files = PageState{}.slot_count;
  std::optional<StripOptions> options = ParseStripOptions(args, max_files);
  if (!options) {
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
      return MakeStrip(*options, err);
  }
  return kExitUsage;
}

}  // namespace quillon
