// The reader table's streaming entries: which files stream, and that their
// rows are the reader's own pixels as a strip holds them.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imagefiles/codec_registry.h"
#include "imagefiles/image_reading.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

// Checks that a file either has no row reader or streams the same colours that a whole decode
// gives. Each case looks up a reader by the file's bytes, then opens one decoder on those bytes
// and one on the file, and drains both through the same helper. The helper's band has a guard
// pixel on both sides of each row, which the test body then inspects along with the colours.
struct RowReaderCase {
  std::string file;
  std::string reader;  // empty: decoded whole
};

// Cases are numbered in the test names, so this puts the file name into googletest's output.
void PrintTo(const RowReaderCase& c, std::ostream* out) { *out << c.file; }

class RowReaderTest : public ::testing::TestWithParam<RowReaderCase> {
 protected:
  // The reader table must be filled before FindRowReader searches it; this runs before every case,
  // as repeated registration adds nothing twice.
  void SetUp() override { RegisterImageCodecs(); }
};

// Rows of `decoder` read in uneven pieces into a strip-wide band, one pixel
// of canary on each side.
std::vector<uint8_t> ReadInPieces(RowDecoder& decoder) {
  const size_t stride = 4 * (static_cast<size_t>(decoder.width()) + 2);
  std::vector<uint8_t> band(stride * decoder.height(), 0x5A);
  // Pieces run 1, 2, 3, 4, 5, then 1 again, the last one clipped: 8 rows are read as 1, 2, 3, 2. A
  // failed read is only recorded and top still advances, so the loop ends.
  for (int top = 0, piece = 1; top < decoder.height(); piece = piece % 5 + 1) {
    const int count = std::min(piece, decoder.height() - top);
    EXPECT_TRUE(decoder.ReadStripRows(band.data() + stride * top + 4, stride, count));
    top += count;
  }
  EXPECT_EQ(decoder.rows_read(), decoder.height());
  return band;
}

TEST_P(RowReaderTest, StreamsExactlyTheFilesThatDecodeByRowsAndGivesTheReadersColours) {
  const std::string path = Fixture(GetParam().file);
  const std::vector<uint8_t> bytes = ReadBytes(path);
  const ImageReader* reader = FindRowReader(bytes);
  if (GetParam().reader.empty()) {
    EXPECT_EQ(reader, nullptr);
    return;
  }
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->name, GetParam().reader);
  const std::optional<LoadedImage> whole = LoadImageFile(path);
  ASSERT_TRUE(whole);

  std::unique_ptr<RowDecoder> from_memory = reader->open_rows_in(bytes);
  std::optional<FileStream> stream = FileStream::Open(path);
  ASSERT_TRUE(stream);
  std::unique_ptr<RowDecoder> from_file = reader->open_rows(std::move(*stream));
  for (RowDecoder* decoder : {from_memory.get(), from_file.get()}) {
    ASSERT_NE(decoder, nullptr);
    // Sizes must agree before the band is indexed, since the band is laid out from the decoder's
    // size but walked with the whole image's.
    ASSERT_EQ(decoder->width(), whole->width());
    ASSERT_EQ(decoder->height(), whole->height());
    const std::vector<uint8_t> band = ReadInPieces(*decoder);
    const size_t stride = 4 * (static_cast<size_t>(whole->width()) + 2);
    for (int y = 0; y < whole->height(); ++y) {
      const uint8_t* row = band.data() + stride * y;
      // Byte 3 touches the first pixel, so a write one byte too far left shows here.
      ASSERT_EQ(row[3], 0x5A) << "left canary, row " << y;
      ASSERT_EQ(row[stride - 1], 0x5A) << "right canary, row " << y;
      for (int x = 0; x < whole->width(); ++x) {
        const uint8_t* got = row + 4 * (x + 1);
        const uint8_t* want = whole->Row(y) + x * whole->bytes_per_pixel();
        // The whole image may have 3 or 4 bytes a pixel; its alpha is ignored, as the strip must
        // hold 255.
        ASSERT_EQ(std::vector<uint8_t>(got, got + 4),
                  (std::vector<uint8_t>{want[0], want[1], want[2], 255}))
            << "pixel " << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RowReaderTest,
    ::testing::Values(RowReaderCase{"library/rgb.jpg", "jpeg"},
                      RowReaderCase{"library/grey.jpg", "jpeg"},
                      RowReaderCase{"library/cmyk.jpg", "jpeg"},
                      RowReaderCase{"library/rgb.png", "png"},
                      RowReaderCase{"library/rgba16.png", "png"},  // alpha dropped, colour kept
                      RowReaderCase{"library/palette-trns.png", "png"},
                      RowReaderCase{"library/interlaced.png", ""},      // needs every pass first
                      RowReaderCase{"library/jpeg-named.png", "jpeg"},  // content decides
                      RowReaderCase{"library/rgb.tif", ""}, RowReaderCase{"own/bmp-24bit.bmp", ""},
                      RowReaderCase{"own/ico-png.ico", ""}));

}  // namespace
}  // namespace quillon::testing
