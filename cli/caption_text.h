// Legends as pixels for quillon-strip: one line of DejaVu Sans drawn with
// FreeType, in the shape that composition takes captions in (colour = ink,
// alpha = coverage). The desktop program draws the same captions with Qt.
#ifndef QUILLON_CLI_CAPTION_TEXT_H_
#define QUILLON_CLI_CAPTION_TEXT_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "image/image.h"
#include "page/caption.h"

namespace quillon {

// Debian's fonts-dejavu-core puts it here; it is a dependency of the package.
inline constexpr char kDejaVuSansPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// One open font face. FreeType faces may not be used by two threads at once,
// so every render holds the face's lock: composition may call from any one
// thread, and several strips may share one renderer.
class FreeTypeFont {
 public:
  // The face in the font file at `path`, or nothing when FreeType cannot open
  // it (no such file, not a font).
  static std::shared_ptr<FreeTypeFont> Open(const std::string& path);

  ~FreeTypeFont();
  FreeTypeFont(const FreeTypeFont&) = delete;
  FreeTypeFont& operator=(const FreeTypeFont&) = delete;

  // `text` (UTF-8) on one line, as the CaptionRenderer contract says: at most
  // `max_width` wide with a trailing "…" when cut, as tall as the font's
  // line. Nothing for an empty text, for no room even for the ellipsis, or
  // when FreeType fails. Bytes that are not UTF-8 show as U+FFFD and control
  // characters as spaces.
  std::optional<Image> Render(const std::string& text, int64_t max_width,
                              const CaptionStyle& style);

 private:
  struct Handles;
  explicit FreeTypeFont(std::unique_ptr<Handles> handles);

  std::mutex mutex_;
  std::unique_ptr<Handles> handles_;
};

// A CaptionRenderer over the font at `font_path`, or nothing when that font
// cannot be opened.
std::optional<CaptionRenderer> FreeTypeCaptionRenderer(
    const std::string& font_path = kDejaVuSansPath);

// The code points of `text`: malformed, overlong or surrogate sequences give
// one U+FFFD each and decoding goes on at the next byte.
std::u32string DecodeUtf8(const std::string& text);

}  // namespace quillon

#endif  // QUILLON_CLI_CAPTION_TEXT_H_
