// Legends as pixels for the desktop program: one line of DejaVu Sans drawn
// by Qt, in the shape that composition takes captions in (colour = ink,
// alpha = coverage). quillon-strip draws the same captions with FreeType.
#ifndef QUILLON_APP_CAPTION_IMAGE_H_
#define QUILLON_APP_CAPTION_IMAGE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "image/image.h"
#include "page/caption.h"

namespace quillon {

// The family legends are printed in; Debian's fonts-dejavu-core provides it.
inline constexpr char kCaptionFontFamily[] = "DejaVu Sans";

// `text` (UTF-8) on one line, as the CaptionRenderer contract says: at most
// `max_width` wide, cut with a trailing "…" by Qt's own eliding, as tall as
// the font's line. Nothing for an empty text or no room even for the
// ellipsis. Needs a QGuiApplication; may run on any one thread, since it
// paints on an image, never on a widget.
std::optional<Image> RenderCaptionWithQt(const std::string& text, int64_t max_width,
                                         const CaptionStyle& style);

// The renderer that the desktop program hands to composition.
CaptionRenderer QtCaptionRenderer();

}  // namespace quillon

#endif  // QUILLON_APP_CAPTION_IMAGE_H_
