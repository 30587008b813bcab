// Photos stored sideways or mirrored load upright: the EXIF Orientation tag
// of JPEG files, the Orientation tag of TIFF files, and the tag parser
// against damaged data.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imagefiles/exif_orientation.h"
#include "imagefiles/image_reading.h"
#include "tests/readers/pixels.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

// The upright 24x16 picture of the fixture script: six solid 8x8 blocks.
const Rgba kBlocks[] = {{200, 30, 30},  {30, 200, 30},  {30, 30, 200},
                        {220, 220, 40}, {40, 200, 200}, {90, 90, 90}};

struct OrientedFile {
  // Completes the fixture's file name and also names the test instance, so it may hold only
  // letters, digits and underscores.
  std::string extension;
  int tolerance;  // JPEG: the colour conversion's rounding
};

class OrientedFileTest : public ::testing::TestWithParam<OrientedFile> {};

// Only orientation 1 is checked against kBlocks; the other seven must equal it byte for byte, so
// the tolerance is not needed for them.
TEST_P(OrientedFileTest, EveryOrientationLoadsTheSameUprightPicture) {
  const OrientedFile& file = GetParam();
  std::optional<LoadedImage> upright =
      LoadImageFile(Fixture("library/orientation-1." + file.extension));
  ASSERT_TRUE(upright);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 24; ++x) {
      // Blocks run row by row, three to a row: x 17, y 9 gives 1 * 3 + 2 = 5, the grey one.
      ASSERT_TRUE(Near(PixelAt(*upright, x, y), kBlocks[(y / 8) * 3 + x / 8], file.tolerance))
          << x << "," << y;
    }
  }
  for (int orientation = 2; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const std::string path =
        Fixture("library/orientation-" + std::to_string(orientation) + "." + file.extension);
    // The probe's answer and the reader's result agree.
    EXPECT_EQ(ReadOrientation(ReadBytes(path)), orientation);
    std::optional<LoadedImage> image = LoadImageFile(path);
    ASSERT_TRUE(image);
    // Orientations 5 to 8 swap the sides, so a picture left unturned would show up here as 16x24.
    ASSERT_EQ(image->width(), 24);
    ASSERT_EQ(image->height(), 16);
    ASSERT_EQ(image->depth(), upright->depth());
    EXPECT_EQ(std::vector<uint8_t>(image->data(), image->data() + image->byte_count()),
              std::vector<uint8_t>(upright->data(), upright->data() + upright->byte_count()));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, OrientedFileTest,
                         ::testing::Values(OrientedFile{"jpg", 3}, OrientedFile{"tif", 0}),
                         [](const auto& info) { return info.param.extension; });

// A JPEG holding `segment` (marker, then payload) after SOI, then a start of
// scan.
std::vector<uint8_t> JpegWith(std::vector<uint8_t> segments) {
  // The scan header holds nothing but its own length, which is enough for the tag parser but does
  // not make a decodable picture.
  std::vector<uint8_t> data = {0xFF, 0xD8};
  data.insert(data.end(), segments.begin(), segments.end());
  data.insert(data.end(), {0xFF, 0xDA, 0x00, 0x02});
  return data;
}

std::vector<uint8_t> Segment(uint8_t marker, std::vector<uint8_t> payload) {
  // The length, high byte first, counts its own two bytes but not the marker: the 32 bytes from
  // Exif() give 34, stored as 0x00, 0x22.
  const size_t length = payload.size() + 2;
  std::vector<uint8_t> s = {0xFF, marker, static_cast<uint8_t>(length >> 8),
                            static_cast<uint8_t>(length)};
  s.insert(s.end(), payload.begin(), payload.end());
  return s;
}

// "Exif\0\0" and a little-endian TIFF structure whose first directory holds
// one entry.
std::vector<uint8_t> Exif(uint16_t tag, uint16_t type, uint32_t count, uint16_t value,
                          uint16_t entries = 1, uint32_t ifd_offset = 8) {
  auto le16 = [](uint16_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)}; };
  std::vector<uint8_t> e = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
  // The offset counts from the 'II', not from "Exif", so the default 8 lands right after this
  // header.
  for (int i = 0; i < 4; ++i) e.push_back(static_cast<uint8_t>(ifd_offset >> (8 * i)));
  for (auto part : {le16(entries), le16(tag), le16(type)})
    e.insert(e.end(), part.begin(), part.end());
  for (int i = 0; i < 4; ++i) e.push_back(static_cast<uint8_t>(count >> (8 * i)));
  auto v = le16(value);
  e.insert(e.end(), v.begin(), v.end());
  e.insert(e.end(), {0, 0, 0, 0, 0, 0});  // rest of the field, next directory
  return e;
}

struct TagCase {
  std::string name;
  std::vector<uint8_t> data;
  int orientation;
};

void PrintTo(const TagCase& c, std::ostream* out) { *out << c.name; }

// An expected 6 means the tag was read and 1 is the fallback, so entries that must be refused
// mostly hold 6 to tell the two apart.
std::vector<TagCase> TagCases() {
  const uint8_t kApp0 = 0xE0, kApp1 = 0xE1;
  std::vector<uint8_t> cut = JpegWith(Segment(kApp1, Exif(0x0112, 3, 1, 6)));
  // Removes the scan header and the segment's last 8 bytes, the value among them: 30 of 42 bytes
  // remain, while the segment claims to end at 38.
  cut.resize(cut.size() - 12);  // APP1 length now reaches past the end
  std::vector<uint8_t> after_scan = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02};
  auto app1 = Segment(kApp1, Exif(0x0112, 3, 1, 6));
  after_scan.insert(after_scan.end(), app1.begin(), app1.end());
  // APP1 can carry other data than EXIF, so a segment without that prefix has to be skipped, not
  // end the search.
  std::vector<uint8_t> other_app1 = Segment(kApp1, {'h', 't', 't', 'p', ':', 0});
  other_app1.insert(other_app1.end(), app1.begin(), app1.end());
  // In "long_type" the little-endian bytes would still read as 6, so only the type check gives 1.
  // "entries_past_end" claims 60000 entries of 12 bytes but holds one, with another tag so that
  // the search goes on past it. The offset in "directory_past_end" is 16 below 2^32, so adding 16
  // or more to it in 32 bits would wrap round to a small, valid-looking position.
  return {
      {"exif", JpegWith(app1), 6},
      {"after_app0", JpegWith([&] {
         auto s = Segment(kApp0, {'J', 'F', 'I', 'F', 0});
         s.insert(s.end(), app1.begin(), app1.end());
         return s;
       }()),
       6},
      {"after_other_app1", JpegWith(other_app1), 6},
      {"no_exif", JpegWith(Segment(kApp0, {'J', 'F', 'I', 'F', 0})), 1},
      {"other_tag", JpegWith(Segment(kApp1, Exif(0x0110, 3, 1, 6))), 1},
      {"value_0", JpegWith(Segment(kApp1, Exif(0x0112, 3, 1, 0))), 1},
      {"value_9", JpegWith(Segment(kApp1, Exif(0x0112, 3, 1, 9))), 1},
      {"long_type", JpegWith(Segment(kApp1, Exif(0x0112, 4, 1, 6))), 1},
      {"two_values", JpegWith(Segment(kApp1, Exif(0x0112, 3, 2, 6))), 1},
      {"entries_past_end", JpegWith(Segment(kApp1, Exif(0x0110, 3, 1, 6, 60000))), 1},
      {"directory_past_end", JpegWith(Segment(kApp1, Exif(0x0112, 3, 1, 6, 1, 0xFFFFFFF0))), 1},
      {"segment_past_end", cut, 1},
      {"after_start_of_scan", after_scan, 1},
      {"not_an_image", {'G', 'I', 'F', '8', '9', 'a'}, 1},
      {"empty", {}, 1},
  };
}

class OrientationTagTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(OrientationTagTest, ReadsTheTagOrFallsBackToUpright) {
  EXPECT_EQ(ReadOrientation(GetParam().data), GetParam().orientation);
}

INSTANTIATE_TEST_SUITE_P(Data, OrientationTagTest, ::testing::ValuesIn(TagCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quillon::testing
