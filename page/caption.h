// Legends printed under the images of a strip. The page holds only the text;
// turning text into pixels is the caller's business (the desktop program
// renders with its toolkit, quillon-strip with FreeType), so composition
// takes a renderer and never sees a font.
#ifndef QUILLON_PAGE_CAPTION_H_
#define QUILLON_PAGE_CAPTION_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "image/fill.h"
#include "image/image.h"

namespace quillon {

struct CaptionStyle {
  int font_pixels = 12;  // the font's pixel size (em height)
  Color ink = 0;         // the text's colour
};

// Renders `text` (UTF-8) on one line as a 32-bit image whose colour is the
// ink and whose alpha is the text's coverage, at most `max_width` pixels
// wide: a text that does not fit is cut and ends in an ellipsis. The image is
// as tall as the font's line, whatever the text. Nothing for an empty text or
// when rendering fails. Composition may call it from any one thread.
using CaptionRenderer = std::function<std::optional<Image>(
    const std::string& text, int64_t max_width, const CaptionStyle& style)>;

}  // namespace quillon

#endif  // QUILLON_PAGE_CAPTION_H_
