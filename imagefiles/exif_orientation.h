// Which way up a photo is stored. Cameras and phones write the sensor's rows
// as they come and record in the EXIF Orientation tag how to turn them;
// every viewer honours it, so we must too.
#ifndef QUILLON_IMAGEFILES_EXIF_ORIENTATION_H_
#define QUILLON_IMAGEFILES_EXIF_ORIENTATION_H_

#include <cstdint>
#include <optional>
#include <span>

namespace quillon {

// The EXIF/TIFF Orientation values: where the stored first row and first
// column are shown. 1 is upright; 5 to 8 exchange width and height.
inline constexpr int kOrientationUpright = 1;

// The orientation recorded in file data: the Orientation tag of a JPEG's
// Exif APP1 segment, or of a TIFF file's first directory. 1 for other
// formats and whenever the tag is absent, out of 1..8 or malformed: a
// broken tag never stops a photo from loading.
int ReadOrientation(std::span<const uint8_t> file_data);

// The orientation of a JPEG of which only the first bytes are at hand, or
// nothing when they end before the answer: when the Exif segment, or the
// image data that ends the search for it, lies beyond them. Where it
// answers, ReadOrientation on the whole file gives the same.
std::optional<int> ReadJpegOrientationFromHead(std::span<const uint8_t> head);

// The same for a bare TIFF structure (byte-order mark, first directory
// offset, directories), as stored in a JPEG's APP1 after "Exif\0\0".
int ReadTiffOrientation(std::span<const uint8_t> tiff);

// Whether the upright picture is the stored one turned a quarter: its width
// is the stored height.
inline bool OrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_EXIF_ORIENTATION_H_
