// Colours as a file means them: pixels decoded from a file that embeds an
// ICC profile (or, in HEIF, names its primaries and transfer) are turned
// into the sRGB that the rest of the program assumes, as web browsers do.
// A file without a profile, or with an sRGB one, keeps its stored values
// untouched, so untagged photos give exactly the pixels they always gave.
#ifndef QUILLON_IMAGEFILES_COLOUR_PROFILE_H_
#define QUILLON_IMAGEFILES_COLOUR_PROFILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "image/image.h"

namespace quillon {

// What the decoded samples stand for before conversion. Grey pixels are
// held as blue = green = red like every other image. CMYK comes in two
// kinds: inverted, as Adobe's JPEGs store it (255 for no ink), and as TIFF
// stores it (0 for no ink).
enum class StoredColours { kRgb, kGrey, kCmyk, kCmykUninverted };

// A conversion from one profile to sRGB, built once per distinct profile
// and shared by every thread (it holds no state that a conversion changes).
class ColourTransform {
 public:
  virtual ~ColourTransform() = default;
  // `count` pixels of the image's blue, green, red (, alpha or 255)
  // bytes, converted where they lie; the fourth byte is left as it is.
  virtual void ConvertPixels(uint8_t* pixels, size_t count) const = 0;
  // `count` CMYK pixels of the kind the transform was found for, into blue,
  // green, red (and 255 when `bytes_per_pixel` is 4) at `bgr`.
  virtual void ConvertCmyk(const uint8_t* cmyk, uint8_t* bgr, size_t count) const = 0;
  // Whether our own fixed-point matrix/TRC conversion does the work rather
  // than lcms2, which takes over wherever ours would not agree with it.
  virtual bool fixed_point() const { return false; }
};

// The shared conversion from the ICC profile `icc` to sRGB for images of
// `bytes_per_pixel` 3 or 4 whose samples are `stored`, or null when there
// is nothing to convert: no profile, a profile that gives sRGB's own
// values, one that lcms2 cannot read or that does not describe `stored`,
// one over kMaxProfileBytes, or colour management switched off. A profile
// that cannot be used is named in a read warning of the file being read
// ("colour profile ignored: damaged or truncated profile"); the file
// still loads, with its stored values.
// Larger profiles are not read: real ones take a few hundred KB at most.
inline constexpr size_t kMaxProfileBytes = size_t{8} << 20;

std::shared_ptr<const ColourTransform> FindColourTransform(std::span<const uint8_t> icc,
                                                           StoredColours stored,
                                                           int bytes_per_pixel);

// Converts every pixel of `image` through `transform`, when there is one.
void ConvertImageColours(const ColourTransform* transform, Image& image);

// An ICC profile for RGB primaries and white point given as CIE xy, with
// one of the transfer curves that HEIF's nclx colour boxes name (ITU-T
// H.273 numbering). Empty for a curve we do not convert (PQ, HLG, log).
std::vector<uint8_t> BuildRgbProfile(const float primaries_xy[8], int transfer);

// Whether readers convert: true unless a program asks for the stored
// values (`quillon-strip --no-colour-management`). Set it before any file
// is read.
void SetColourManagement(bool enabled);
bool ColourManagementEnabled();

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_COLOUR_PROFILE_H_
