#include "app/caption_image.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

namespace quillon {
namespace {

QFont CaptionFont(int font_pixels) {
  QFont font(kCaptionFontFamily);
  font.setPixelSize(std::max(1, font_pixels));
  // Only coverage is kept, so the text must be grey-scale antialiased: a
  // subpixel (coloured) rendering has no single coverage per pixel.
  font.setStyleStrategy(
      static_cast<QFont::StyleStrategy>(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
  return font;
}

// The coverage of white text on a transparent premultiplied image is its
// alpha; the colour becomes the ink, whatever the text was painted in.
void CopyCoverage(const QImage& painted, Color ink, Image& caption) {
  for (int y = 0; y < caption.height(); ++y) {
    const auto* source = reinterpret_cast<const QRgb*>(painted.constScanLine(y));
    uint8_t* pixel = caption.Row(y);
    for (int x = 0; x < caption.width(); ++x, pixel += 4) {
      pixel[0] = BlueOf(ink);
      pixel[1] = GreenOf(ink);
      pixel[2] = RedOf(ink);
      pixel[3] = static_cast<uint8_t>(qAlpha(source[x]));
    }
  }
}

}  // namespace

std::optional<Image> RenderCaptionWithQt(const std::string& text, int64_t max_width,
                                         const CaptionStyle& style) {
  if (text.empty() || max_width < 1) return std::nullopt;
  const QFont font = CaptionFont(style.font_pixels);
  // Measured as drawn on an image, not on the screen, whose font settings
  // (hinting, resolution) may lay the text out differently.
  const QImage kind_of_target(1, 1, QImage::Format_ARGB32_Premultiplied);
  const QFontMetricsF metrics(font, &kind_of_target);
  const int limit = static_cast<int>(std::min<int64_t>(max_width, std::numeric_limits<int>::max()));
  const QString line = metrics.elidedText(
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), Qt::ElideRight, limit);
  if (line.isEmpty()) return std::nullopt;
  const int64_t width = std::clamp<int64_t>(
      static_cast<int64_t>(std::ceil(metrics.horizontalAdvance(line))), 1, limit);
  const int64_t height = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(metrics.height())));
  std::optional<Image> caption = Image::Create(width, height, 32);
  if (!caption) return std::nullopt;

  QImage painted(caption->width(), caption->height(), QImage::Format_ARGB32_Premultiplied);
  if (painted.isNull()) return std::nullopt;
  painted.fill(Qt::transparent);
  {
    QPainter painter(&painted);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(0, metrics.ascent()), line);
  }
  CopyCoverage(painted, style.ink, *caption);
  return caption;
}

CaptionRenderer QtCaptionRenderer() { return RenderCaptionWithQt; }

}  // namespace quillon
