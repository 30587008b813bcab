/*
 * Turns the argument list into a StripOptions or refuses it with one message. ParseStripOptions
 * walks the arguments once from left to right, collecting files, flags and values in a Gathered,
 * and stops at the first argument that is wrong by itself. Finish then makes the checks that
 * depend on the whole line, such as a legend's position against the number of files. The small
 * parsers for colours, margins, legends and formats return nothing for bad input, and the callers
 * word the message.
 */
#include "cli/strip_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "fileio/durable_save.h"

namespace quillon {
namespace {

// The message for --margin in TakeValueOption names this limit in words of its own, so the two
// must change together.
constexpr int64_t kMaxMargin = 100;

std::string Lowercase(std::string_view text) {
  std::string lower(text);
  // std::tolower is undefined for negative values other than EOF, which a plain char above 127 can
  // be; hence the cast to unsigned char first.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// What the options gathered so far say, before the checks that need all of
// them.
struct Gathered {
  StripOptions options;
  bool info = false;
  bool help = false;
  // options.format starts as Png, so its value alone cannot tell whether --format was given.
  // Finish needs to know, to decide between it and the extension.
  bool format_given = false;
  bool output_given = false;
  bool styled = false;  // an option that only shapes the strip was seen
};

std::string Quoted(std::string_view value) { return "'" + std::string(value) + "'"; }

// Takes one option that has a value ("--margin 5" or "--margin=5"); what is
// wrong with the value, or nothing.
std::string TakeValueOption(std::string_view name, std::string_view value, Gathered& g) {
  const std::string option(name);
  // `name` must already have passed IsValueOption: whatever matches none of the names tested here
  // is taken for the output option.
  if (name == "--background") {
    std::optional<Color> color = ParseHexColor(value);
    if (!color) return option + ": " + Quoted(value) + " is not a colour written RRGGBB";
    g.options.background = *color;
    g.styled = true;
  } else if (name == "--margin") {
    std::optional<int64_t> margin = ParseMargin(value);
    if (!margin) return option + ": " + Quoted(value) + " is not a number from 0 to 100";
    g.options.margin = *margin;
    g.styled = true;
  } else if (name == "--legend") {
    std::optional<std::pair<int64_t, std::string>> legend = ParseLegend(value);
    if (!legend) {
      return option + ": " + Quoted(value) +
             " is not N=TEXT, with N a file's position from 1 up and TEXT not empty";
    }
    // A later legend for the same file replaces the earlier one, as a later
    // --margin does.
    g.options.legends[legend->first] = std::move(legend->second);
    g.styled = true;
  } else if (name == "--format") {
    std::optional<ImageFormat> format = ParseFormatName(value);
    if (!format) return option + ": " + Quoted(value) + " is not jpeg, png or bmp";
    g.options.format = *format;
    g.format_given = true;
  } else {  // -o, --output
    // A second output is refused, unlike a second --margin or --format, where the last one wins.
    if (g.output_given) return option + ": given twice";
    if (value.empty()) return option + ": the file name is empty";
    g.options.output = std::string(value);
    g.output_given = true;
  }
  // An empty string means that the value was accepted and stored in `g`.
  return {};
}

// ParseStripOptions handles bare flags before it asks this, so a match there means that a value
// was attached: "--quiet=1" gives "--quiet: takes no value". A new flag belongs both here and in
// that loop.
bool IsFlag(std::string_view name) {
  return name == "--help" || name == "-h" || name == "--quiet" || name == "--vertical" ||
         name == "--blend" || name == "--no-colour-management" || name == "--info";
}

// A name added here needs its own branch in TakeValueOption, or its value would be stored as the
// output path.
bool IsValueOption(std::string_view name) {
  return name == "--background" || name == "--margin" || name == "--legend" || name == "--format" ||
         name == "-o" || name == "--output";
}

// Returns std::nullopt_t so that a caller can store the message and return "nothing" in one
// statement. `problem` may be null, and the text is then dropped.
std::nullopt_t Refuse(std::string* problem, std::string text) {
  if (problem) *problem = std::move(text);
  return std::nullopt;
}

// The checks that need the whole command line.
std::optional<StripOptions> Finish(Gathered g, int64_t max_files, std::string* problem) {
  StripOptions& options = g.options;
  // Help comes before all other checks, so "--help" works without files or -o. An argument that is
  // wrong by itself has been refused earlier, even beside --help.
  if (g.help) {
    options.mode = StripOptions::Mode::kHelp;
    return options;
  }
  if (options.files.empty()) return Refuse(problem, "no files given");
  if (g.info) {
    // --quiet and --no-colour-management do not set `styled`, so both are accepted together with
    // --info.
    if (g.output_given || g.format_given || g.styled) {
      return Refuse(problem, "--info: takes no -o, --format or option that shapes the strip");
    }
    options.mode = StripOptions::Mode::kInfo;
    return options;
  }
  const auto file_count = static_cast<int64_t>(options.files.size());
  if (!g.output_given) return Refuse(problem, "-o: not given; the strip needs a file to go to");
  if (file_count > max_files) {
    if (problem) {
      *problem = "too many files: " + std::to_string(options.files.size()) + " given, at most " +
                 std::to_string(max_files);
    }
    return std::nullopt;
  }
  // Positions are known only once every file is: a legend may come first.
  if (!options.legends.empty() && options.legends.rbegin()->first > file_count) {
    const int64_t n = options.legends.rbegin()->first;
    return Refuse(problem, "--legend: " + std::to_string(n) + "=... names file " +
                               std::to_string(n) + ", but " + std::to_string(file_count) +
                               (file_count == 1 ? " file is" : " files are") + " given");
  }
  // Standard output has no name to take the format from.
  if (options.output == kStandardOutputPath && !g.format_given) {
    return Refuse(problem, "-o -: standard output needs --format");
  }
  if (!g.format_given) {
    // The extension counts only when --format is absent, so "--format png -o strip.jpg" writes PNG
    // data to strip.jpg.
    std::optional<ImageFormat> format = FormatFromExtension(options.output);
    if (!format && problem) {
      *problem = "no output format: " + options.output +
                 " does not end in .jpg, .jpeg, .png or .bmp, and no --format was given";
    }
    if (!format) return std::nullopt;
    options.format = *format;
  }
  return options;
}

}  // namespace

std::optional<Color> ParseHexColor(std::string_view text) {
  // At most one '#' is dropped; the six digits are then required exactly, so the short form "#FFF"
  // is refused.
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  int channel[3];
  for (int i = 0; i < 3; ++i) {
    std::optional<int> high = HexDigit(text[2 * i]);
    std::optional<int> low = HexDigit(text[2 * i + 1]);
    if (!high || !low) return std::nullopt;
    // Each pair of digits is one channel: "1A2B3C" gives 1*16+10 = 26 for red, 2*16+11 = 43 for
    // green and 3*16+12 = 60 for blue.
    channel[i] = *high * 16 + *low;
  }
  return MakeColor(static_cast<uint8_t>(channel[0]), static_cast<uint8_t>(channel[1]),
                   static_cast<uint8_t>(channel[2]));
}

std::optional<int64_t> ParseMargin(std::string_view text) {
  int64_t margin = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, margin);
  // The whole text must be the number: "5px" stops before the end, and a number too large for
  // int64_t sets `ec`. std::from_chars accepts neither leading spaces nor a '+'.
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  // "-3" is a valid number for std::from_chars and is turned away only here.
  if (margin < 0 || margin > kMaxMargin) return std::nullopt;
  return margin;
}

std::optional<std::pair<int64_t, std::string>> ParseLegend(std::string_view text) {
  // Splits at the first '=', so "2=a=b" is the text "a=b" for file 2. Without a position ("=text")
  // there is nothing to attach the text to.
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals == 0) return std::nullopt;
  int64_t position = 0;
  const char* end = text.data() + equals;
  auto [ptr, ec] = std::from_chars(text.data(), end, position);
  // The number must reach right up to the '=', so "2x=Sea" is refused, as is position 0, since
  // files count from 1.
  if (ec != std::errc() || ptr != end || position < 1) return std::nullopt;
  std::string legend(text.substr(equals + 1));
  // An empty legend is no legend, as the window's legend box treats it.
  if (legend.empty()) return std::nullopt;
  return std::make_pair(position, std::move(legend));
}

std::optional<ImageFormat> ParseFormatName(std::string_view text) {
  const std::string name = Lowercase(text);
  if (name == "jpeg" || name == "jpg") return ImageFormat::Jpeg;
  if (name == "png") return ImageFormat::Png;
  if (name == "bmp") return ImageFormat::Bmp;
  return std::nullopt;
}

std::optional<ImageFormat> FormatFromExtension(std::string_view path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a folder: "out.png/strip" has no extension, although it
  // contains ".png".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return std::nullopt;
  }
  // A path that ends in a dot passes an empty name on, which matches no format.
  return ParseFormatName(path.substr(dot + 1));
}

std::optional<StripOptions> ParseStripOptions(const std::vector<std::string>& args,
                                              int64_t max_files) {
  return ParseStripOptions(args, max_files, nullptr);
}

std::optional<StripOptions> ParseStripOptions(const std::vector<std::string>& args,
                                              int64_t max_files, std::string* problem) {
  Gathered g;
  bool only_files = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument count as files, as does everything after "--", which lets a
    // file name begin with a dash. The "-" of "-o -" never gets here, because the option takes it
    // as its value.
    if (only_files || arg.empty() || arg[0] != '-' || arg == "-") {
      g.options.files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      only_files = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      // Only noted, not acted on at once: the remaining arguments are still checked.
      g.help = true;
      continue;
    }
    if (arg == "--quiet") {
      g.options.quiet = true;
      continue;
    }
    if (arg == "--blend") {
      g.options.blend = true;
      g.styled = true;
      continue;
    }
    if (arg == "--vertical") {
      g.options.vertical = true;
      g.styled = true;
      continue;
    }
    if (arg == "--no-colour-management") {
      g.options.stored_colours = true;
      continue;
    }
    if (arg == "--info") {
      g.info = true;
      continue;
    }
    const size_t equals = arg.find('=');
    // Without an '=' the length is npos, which takes the whole argument as the name. "--margin=5"
    // gives the name "--margin" and, below, the value "5".
    const std::string_view name = std::string_view(arg).substr(0, equals);
    if (IsFlag(name)) return Refuse(problem, std::string(name) + ": takes no value");
    if (!IsValueOption(name)) return Refuse(problem, std::string(name) + ": not an option");
    std::string_view value;
    if (equals != std::string::npos) {
      value = std::string_view(arg).substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is the value whatever it looks like, and the increment keeps the loop
      // from reading it again. "--margin --quiet" therefore fails as a bad margin instead of
      // turning progress off.
      value = args[++i];
    } else {
      return Refuse(problem, std::string(name) + ": no value given");
    }
    if (std::string wrong = TakeValueOption(name, value, g); !wrong.empty()) {
      return Refuse(problem, std::move(wrong));
    }
  }
  return Finish(std::move(g), max_files, problem);
}

}  // namespace quillon
