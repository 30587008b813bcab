#include "cli/caption_text.h"

#include <algorithm>
#include <vector>

#include "cli/freetype_library.h"

namespace quillon {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kEllipsis = 0x2026;

struct DecodedCharacter {
  char32_t code_point = kReplacementCharacter;
  size_t length = 1;  // bytes taken
};

// The sequence that starts at `at` (which lies inside `text`).
DecodedCharacter DecodeOne(const std::string& text, size_t at) {
  const auto lead = static_cast<uint8_t>(text[at]);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  char32_t code_point = 0;
  char32_t smallest = 0;  // below it the sequence is overlong
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, smallest = 0x10000;
  } else {
    return {};
  }
  if (length > text.size() - at) return {};
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<uint8_t>(text[at + k]);
    if ((next & 0xC0) != 0x80) return {};
    code_point = (code_point << 6) | (next & 0x3F);
  }
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  if (code_point < smallest || code_point > 0x10FFFF || surrogate) return {};
  return {code_point, length};
}

// 26.6 fixed point (FreeType's unit) to whole pixels, rounding up.
int64_t CeilPixels(FT_Pos value) { return (static_cast<int64_t>(value) + 63) >> 6; }

struct PlacedGlyph {
  FT_UInt index = 0;
  FT_Pos x = 0;    // pen position before the glyph, 26.6
  FT_Pos end = 0;  // pen position after it
};

// Hinted advances and grid-fitted kerning are whole pixels, so glyphs land
// on pixel boundaries and a glyph looks the same wherever it stands.
class LineLayout {
 public:
  LineLayout(const FreeTypeCalls& ft, FT_Face face) : ft_(ft), face_(face) {}

  bool Append(FT_UInt index) { return Place(index, End() + KerningAfter(glyphs_.size(), index)); }

  // Drops every glyph from the first one after which the ellipsis no longer
  // fits in `max_width` and ends the line with the ellipsis. False when not
  // even the ellipsis alone fits.
  bool CutWithEllipsis(int64_t max_width) {
    const FT_UInt ellipsis = ft_.get_char_index(face_, kEllipsis);
    const std::optional<FT_Pos> advance = Advance(ellipsis);
    if (!advance) return false;
    for (size_t kept = glyphs_.size() + 1; kept-- > 0;) {
      const FT_Pos start = kept == 0 ? 0 : glyphs_[kept - 1].end + KerningAfter(kept, ellipsis);
      if (CeilPixels(start + *advance) > max_width) continue;
      glyphs_.resize(kept);
      return Place(ellipsis, start);
    }
    return false;
  }

  FT_Pos End() const { return glyphs_.empty() ? 0 : glyphs_.back().end; }
  const std::vector<PlacedGlyph>& glyphs() const { return glyphs_; }

 private:
  std::optional<FT_Pos> Advance(FT_UInt index) const {
    if (ft_.load_glyph(face_, index, FT_LOAD_DEFAULT) != 0) return std::nullopt;
    return face_->glyph->advance.x;
  }

  // The kerning between the glyph at `count` - 1 and `next`.
  FT_Pos KerningAfter(size_t count, FT_UInt next) const {
    if (count == 0 || !FT_HAS_KERNING(face_)) return 0;
    FT_Vector delta{0, 0};
    if (ft_.get_kerning(face_, glyphs_[count - 1].index, next, FT_KERNING_DEFAULT, &delta) != 0) {
      return 0;
    }
    return delta.x;
  }

  bool Place(FT_UInt index, FT_Pos x) {
    const std::optional<FT_Pos> advance = Advance(index);
    if (!advance) return false;
    glyphs_.push_back({index, x, x + *advance});
    return true;
  }

  const FreeTypeCalls& ft_;
  FT_Face face_;
  std::vector<PlacedGlyph> glyphs_;
};

// A 32-bit image of the ink colour, wholly transparent.
std::optional<Image> InkImage(int64_t width, int64_t height, Color ink) {
  std::optional<Image> image = Image::Create(width, height, 32);
  if (!image) return std::nullopt;
  for (int y = 0; y < image->height(); ++y) {
    uint8_t* pixel = image->Row(y);
    for (int x = 0; x < image->width(); ++x, pixel += 4) {
      pixel[0] = BlueOf(ink);
      pixel[1] = GreenOf(ink);
      pixel[2] = RedOf(ink);
    }
  }
  return image;
}

// Adds the coverage of a rendered glyph bitmap, whose top-left pixel lands
// at (left, top), to the image's alpha; what falls outside is dropped.
void AddCoverage(const FT_Bitmap& bitmap, int64_t left, int64_t top, Image& image) {
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.pitch < 0) return;
  for (int64_t row = 0; row < bitmap.rows; ++row) {
    const int64_t y = top + row;
    if (y < 0 || y >= image.height()) continue;
    const uint8_t* source = bitmap.buffer + row * bitmap.pitch;
    for (int64_t column = 0; column < bitmap.width; ++column) {
      const int64_t x = left + column;
      if (x < 0 || x >= image.width()) continue;
      uint8_t& alpha = image.Row(static_cast<int>(y))[x * 4 + 3];
      alpha = std::max(alpha, source[column]);
    }
  }
}

}  // namespace

std::u32string DecodeUtf8(const std::string& text) {
  std::u32string code_points;
  for (size_t at = 0; at < text.size();) {
    const DecodedCharacter decoded = DecodeOne(text, at);
    code_points.push_back(decoded.code_point);
    at += decoded.length;
  }
  return code_points;
}

struct FreeTypeFont::Handles {
  explicit Handles(const FreeTypeCalls& calls) : ft(calls) {}
  ~Handles() {
    if (face) ft.done_face(face);
    if (library) ft.done_freetype(library);
  }

  const FreeTypeCalls& ft;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

FreeTypeFont::FreeTypeFont(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
FreeTypeFont::~FreeTypeFont() = default;

std::shared_ptr<FreeTypeFont> FreeTypeFont::Open(const std::string& path) {
  const FreeTypeCalls* ft = LoadFreeType();
  if (ft == nullptr) return nullptr;
  auto handles = std::make_unique<Handles>(*ft);
  if (ft->init_freetype(&handles->library) != 0) return nullptr;
  if (ft->new_face(handles->library, path.c_str(), 0, &handles->face) != 0) return nullptr;
  if (!FT_IS_SCALABLE(handles->face)) return nullptr;
  return std::shared_ptr<FreeTypeFont>(new FreeTypeFont(std::move(handles)));
}

std::optional<Image> FreeTypeFont::Render(const std::string& text, int64_t max_width,
                                          const CaptionStyle& style) {
  if (text.empty() || max_width < 1) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex_);
  const FreeTypeCalls& ft = handles_->ft;
  FT_Face face = handles_->face;
  if (ft.set_pixel_sizes(face, 0, static_cast<FT_UInt>(std::max(1, style.font_pixels))) != 0) {
    return std::nullopt;
  }
  LineLayout line(ft, face);
  for (char32_t code_point : DecodeUtf8(text)) {
    if (code_point < 0x20 || code_point == 0x7F) code_point = ' ';
    if (!line.Append(ft.get_char_index(face, code_point))) return std::nullopt;
    // The rest of a text already too wide would be cut away anyway.
    if (CeilPixels(line.End()) > max_width) break;
  }
  if (CeilPixels(line.End()) > max_width && !line.CutWithEllipsis(max_width)) return std::nullopt;

  const FT_Size_Metrics& metrics = face->size->metrics;
  const int64_t ascent = CeilPixels(metrics.ascender);
  const int64_t descent = CeilPixels(-metrics.descender);
  const int64_t height = std::max(CeilPixels(metrics.height), ascent + descent);
  std::optional<Image> image =
      InkImage(std::max<int64_t>(1, CeilPixels(line.End())), height, style.ink);
  if (!image) return std::nullopt;
  for (const PlacedGlyph& glyph : line.glyphs()) {
    if (ft.load_glyph(face, glyph.index, FT_LOAD_RENDER) != 0) return std::nullopt;
    const FT_GlyphSlot slot = face->glyph;
    AddCoverage(slot->bitmap, ((glyph.x + 32) >> 6) + slot->bitmap_left, ascent - slot->bitmap_top,
                *image);
  }
  return image;
}

std::optional<CaptionRenderer> FreeTypeCaptionRenderer(const std::string& font_path) {
  std::shared_ptr<FreeTypeFont> font = FreeTypeFont::Open(font_path);
  if (!font) return std::nullopt;
  return CaptionRenderer(
      [font](const std::string& text, int64_t max_width, const CaptionStyle& style) {
        return font->Render(text, max_width, style);
      });
}

}  // namespace quillon
