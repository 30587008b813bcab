// The command line of quillon-strip.
#ifndef QUILLON_CLI_STRIP_OPTIONS_H_
#define QUILLON_CLI_STRIP_OPTIONS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/fill.h"
#include "imagefiles/image_format.h"

namespace quillon {

inline constexpr std::string_view kStripUsage =
    "Usage: quillon-strip [--background RRGGBB] [--margin N] [--vertical] [--blend] "
    "[--legend N=TEXT]... [--format jpeg|png|bmp] [--no-colour-management] [--quiet] "
    "-o OUT FILE... | --info FILE... | --help";

struct StripOptions {
  enum class Mode { kStrip, kInfo, kHelp };
  Mode mode = Mode::kStrip;
  Color background = 0xFFFFFF;
  int64_t margin = 10;
  ImageFormat format = ImageFormat::Png;
  std::string output;
  std::vector<std::string> files;
  bool quiet = false;     // no progress indicator, even on a terminal
  bool vertical = false;  // images from top to bottom instead of left to right
  bool blend = false;     // images drawn over the background by their alpha
  // Each file's stored colour values, without converting an embedded colour
  // profile to sRGB.
  bool stored_colours = false;
  // Text printed below a file's image, keyed by the file's 1-based position
  // among `files`; every key names a file and no text is empty.
  std::map<int64_t, std::string> legends;
};

// The options of `args` (without the program name), or nothing when they are
// not a valid command line. `max_files` is the number of slots on a page.
std::optional<StripOptions> ParseStripOptions(const std::vector<std::string>& args,
                                              int64_t max_files);
// The same; when the command line is refused, `*problem` names the option
// at fault and what is wrong with it.
std::optional<StripOptions> ParseStripOptions(const std::vector<std::string>& args,
                                              int64_t max_files, std::string* problem);

// "RRGGBB" (a leading '#' allowed) as the program's colour: red in bits 0-7.
std::optional<Color> ParseHexColor(std::string_view text);
// A margin from 0 to 100.
std::optional<int64_t> ParseMargin(std::string_view text);
// "N=TEXT": a file position from 1 up and a text that is not empty (it may
// hold further '=').
std::optional<std::pair<int64_t, std::string>> ParseLegend(std::string_view text);
// "jpeg" (or "jpg"), "png", "bmp", in any case.
std::optional<ImageFormat> ParseFormatName(std::string_view text);
// The format named by the path's extension: .jpg .jpeg .png .bmp, any case.
std::optional<ImageFormat> FormatFromExtension(std::string_view path);

}  // namespace quillon

#endif  // QUILLON_CLI_STRIP_OPTIONS_H_
