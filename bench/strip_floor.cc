// The single-core floor for one strip, for compare-peers.sh to set beside
// quillon-strip in the same run: the bare library decodes of the inputs into
// one reused buffer, then the bare single-thread encode of the ready strip
// with the program's settings. Reading the files and composing the strip
// are left out of both.
//
//   strip_floor OUT.png|OUT.jpg|OUT.bmp FILE...
// prints "DECODE_SECONDS ENCODE_SECONDS".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/bare_codecs.h"
#include "fileio/file_bytes.h"
#include "imagefiles/codec_registry.h"
#include "page/page_state.h"
#include "tests/support/compose.h"

namespace quillon {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Times the encode alone: the red-green-blue copy that libjpeg wants is
// made before the clock starts.
std::optional<double> TimeEncode(const std::string& out, const Image& strip) {
  std::vector<uint8_t> rgb;
  const bool jpeg = !EndsWith(out, ".png") && !EndsWith(out, ".bmp");
  if (jpeg) {
    rgb.resize(size_t{3} * strip.width() * strip.height());
    for (size_t i = 0; i < rgb.size() / 3; ++i) {
      for (int c = 0; c < 3; ++c) rgb[3 * i + c] = strip.data()[4 * i + 2 - c];
    }
  }
  std::FILE* file = std::fopen(out.c_str(), "wb");
  if (!file) return std::nullopt;
  const Clock::time_point start = Clock::now();
  bool done;
  if (jpeg) {
    done = EncodeBareJpeg(rgb.data(), strip.width(), strip.height(), file);
  } else if (EndsWith(out, ".png")) {
    // The samples' order does not change the work.
    done = EncodeBarePng(strip.data(), strip.width(), strip.height(), file);
  } else {
    done = EncodeBareBmp(strip.data(), strip.width(), strip.height(), file);
  }
  done = std::fclose(file) == 0 && done;
  const double seconds = SecondsSince(start);
  if (!done) return std::nullopt;
  return seconds;
}

int Run(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: strip_floor OUT FILE...\n");
    return 2;
  }
  RegisterImageCodecs();
  PageState page = InitPage();
  std::vector<FileBytes> files;
  size_t largest = 0;
  for (int i = 2; i < argc; ++i) {
    if (!LoadFileIntoSlot(page, i - 1, argv[i]).loaded()) {
      std::fprintf(stderr, "strip_floor: cannot load %s\n", argv[i]);
      return 1;
    }
    files.push_back(*ReadWholeFile(argv[i]));
    largest =
        std::max<size_t>(largest, size_t{4} * page.Slot(i - 1).width * page.Slot(i - 1).height);
  }
  std::vector<uint8_t> pixels(largest);
  const Clock::time_point decode_start = Clock::now();
  for (const FileBytes& file : files) {
    const bool done = file.span()[0] == 0xFF ? DecodeBareJpeg(file.span(), pixels.data())
                                             : DecodeBarePng(file.span(), pixels.data());
    if (!done) return 1;
  }
  const double decode = SecondsSince(decode_start);
  std::optional<StripImage> strip = ComposeStrip(page);
  if (!strip) return 1;
  std::optional<double> encode = TimeEncode(argv[1], *strip);
  if (!encode) return 1;
  std::printf("%.4f %.4f\n", decode, *encode);
  return 0;
}

}  // namespace
}  // namespace quillon

int main(int argc, char** argv) { return quillon::Run(argc, argv); }
