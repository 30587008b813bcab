// Decoding the committed fixtures (tests/make-library-fixtures.sh) through
// LoadImageFile: format found, size, depth and chosen pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imagefiles/exif_orientation.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/jpeg_reader.h"
#include "imagefiles/jpeg_writer.h"
#include "imagefiles/png_reader.h"
#include "imagefiles/png_writer.h"
#include "tests/readers/pixels.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

struct FixtureCase {
  std::string file;
  std::string_view format;
  int width;
  int height;
  int depth;
  int tolerance;  // per channel; lossy formats need some
  std::vector<PixelCheck> pixels;
};

void PrintTo(const FixtureCase& c, std::ostream* out) { *out << c.file; }

// The 4x2 pattern that the script writes in most formats.
const Rgba kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};
const Rgba kBlack{0, 0, 0}, kBrown{128, 64, 32}, kTeal{10, 200, 150}, kGrey{100, 100, 100};

std::vector<PixelCheck> Pattern(int scale = 1, int alpha_step = 0) {
  const Rgba colors[] = {kRed, kGreen, kBlue, kWhite, kBlack, kBrown, kTeal, kGrey};
  std::vector<PixelCheck> checks;
  for (int i = 0; i < 8; ++i) {
    Rgba c = colors[i];
    c.a = 255 - (i % 4) * alpha_step;
    // The centre of each block when the pattern is scaled up.
    checks.push_back({(i % 4) * scale + scale / 2, (i / 4) * scale + scale / 2, c});
  }
  return checks;
}

std::vector<FixtureCase> Cases() {
  const Rgba kClear{0, 0, 0, 0};
  return {
      // JPEG: 8x8 blocks of the pattern at quality 100, 4:4:4.
      {"rgb.jpg", "jpeg", 32, 16, 24, 3, Pattern(8)},
      {"jpeg-named.png", "jpeg", 32, 16, 24, 3, Pattern(8)},
      // CMYK from ImageMagick (Adobe, inverted): each ink scaled by black.
      {"cmyk.jpg", "jpeg", 32, 16, 24, 4, Pattern(8)},
      // Half the file: the top rows are decoded, the rest is filled in.
      {"truncated.jpg", "jpeg", 64, 64, 24, 4, {{0, 0, {255, 0, 0}}, {63, 0, {255, 0, 0}}}},

      {"rgb.png", "png", 4, 2, 24, 0, Pattern()},
      // Palette entry 1 fully transparent (colour kept: straight alpha),
      // entry 2 half transparent.
      {"palette-trns.png",
       "png",
       4,
       2,
       32,
       0,
       {{0, 0, kRed}, {1, 0, {0, 255, 0, 0}}, {2, 0, {0, 0, 255, 128}}, {1, 1, kBrown}}},
      {"palette4.png", "png", 4, 2, 24, 0, Pattern()},
      // 2-bit grey levels 0, 1, 2, 3 expand to 0, 85, 170, 255; level 1 is
      // the tRNS value.
      {"grey-trns.png",
       "png",
       4,
       1,
       32,
       0,
       {{0, 0, {0, 0, 0, 255}}, {1, 0, {85, 85, 85, 0}}, {2, 0, {170, 170, 170, 255}}}},
      // 16-bit samples keep their high byte.
      {"grey16.png",
       "png",
       3,
       1,
       24,
       0,
       {{0, 0, {0x12, 0x12, 0x12}}, {1, 0, {0x80, 0x80, 0x80}}, {2, 0, {0xFF, 0xFF, 0xFF}}}},
      {"rgba16.png",
       "png",
       2,
       1,
       32,
       0,
       {{0, 0, {0x10, 0x20, 0x30, 0x40}}, {1, 0, {0xA0, 0xB0, 0xC0, 0xFF}}}},
      {"grey-alpha.png",
       "png",
       2,
       1,
       32,
       0,
       {{0, 0, {50, 50, 50, 200}}, {1, 0, {250, 250, 250, 0}}}},
      // Adam7: pixel (x, y) is (20x, 20y, x + y); these come from different
      // passes.
      {"interlaced.png",
       "png",
       9,
       9,
       24,
       0,
       {{0, 0, {0, 0, 0}}, {8, 8, {160, 160, 16}}, {3, 5, {60, 100, 8}}, {1, 1, {20, 20, 2}}}},

      // JPEG 2000, lossless; alpha 255, 191, 127, 63 by column.
      {"rgb.jp2", "jpeg2000", 4, 2, 24, 0, Pattern()},
      {"rgb.j2k", "jpeg2000", 4, 2, 24, 0, Pattern()},
      {"rgba.jp2", "jpeg2000", 4, 2, 32, 0, Pattern(1, 64)},
      {"rgba.j2k", "jpeg2000", 4, 2, 32, 0, Pattern(1, 64)},
      // sYCC and e-sYCC in 2x2 blocks, chroma full, halved across and halved
      // both ways: converted to the pattern's colours (rounding of the
      // stored 8-bit Y, Cb, Cr allows 2).
      {"sycc444.jp2", "jpeg2000", 8, 4, 24, 2, Pattern(2)},
      {"sycc422.jp2", "jpeg2000", 8, 4, 24, 2, Pattern(2)},
      {"sycc420.jp2", "jpeg2000", 8, 4, 24, 2, Pattern(2)},
      {"esycc420.jp2", "jpeg2000", 8, 4, 24, 2, Pattern(2)},
      // 16-bit samples whose low byte is 255 minus the high byte.
      {"rgb16.j2k", "jpeg2000", 4, 2, 24, 0, Pattern()},
      // 4-bit samples are stretched to the full range: v * 255 / 15.
      {"rgb4.j2k",
       "jpeg2000",
       4,
       1,
       24,
       0,
       {{0, 0, {0, 85, 255}}, {1, 0, {17, 102, 238}}, {3, 0, {51, 136, 204}}}},

      {"rgb.tif", "tiff", 4, 2, 32, 0, Pattern()},
      {"rgb-lzw.tif", "tiff", 4, 2, 32, 0, Pattern()},
      // libtiff scales 16-bit samples to 8 bits, which may round up by one.
      {"rgb16.tif", "tiff", 4, 2, 32, 1, Pattern()},
      // The second page (3x5) is not read.
      {"multipage.tif", "tiff", 4, 2, 32, 0, Pattern()},

      // Only the first of two frames; the second is all blue.
      {"animated.gif",
       "gif",
       4,
       2,
       32,
       0,
       {{0, 0, kRed}, {1, 0, kGreen}, {3, 0, kWhite}, {0, 1, kWhite}, {1, 1, kBlue}, {3, 1, kRed}}},
      // Row y has red 10y; giflib delivers the rows in display order.
      {"interlaced.gif",
       "gif",
       2,
       6,
       32,
       0,
       {{0, 0, {0, 0, 0}},
        {1, 1, {10, 0, 0}},
        {0, 2, {20, 0, 0}},
        {1, 3, {30, 0, 0}},
        {0, 4, {40, 0, 0}},
        {1, 5, {50, 0, 0}}}},
      // A transparent index clears the whole canvas, background included;
      // the image's own transparent pixel is clear too.
      {"transparent.gif",
       "gif",
       4,
       3,
       32,
       0,
       {{0, 0, kClear}, {3, 2, kClear}, {1, 1, kWhite}, {2, 1, kClear}}},
      // The background index is looked up in the image's local map.
      {"local-map.gif",
       "gif",
       4,
       2,
       32,
       0,
       {{0, 0, {44, 55, 66}},
        {1, 1, {44, 55, 66}},
        {2, 0, {11, 22, 33}},
        {3, 0, {44, 55, 66}},
        {3, 1, {11, 22, 33}}}},
  };
}

class FixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureTest, DecodesSizeDepthAndPixels) {
  const FixtureCase& c = GetParam();
  std::string_view format;
  std::optional<LoadedImage> image = LoadImageFile(Fixture("library/" + c.file), &format);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(format, c.format);
  EXPECT_EQ(image->width(), c.width);
  EXPECT_EQ(image->height(), c.height);
  EXPECT_EQ(image->depth(), c.depth);
  EXPECT_FALSE(image->blend_by_alpha());
  for (const PixelCheck& p : c.pixels) {
    EXPECT_PRED3(Near, PixelAt(*image, p.x, p.y), p.color, c.tolerance)
        << "at (" << p.x << ", " << p.y << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Library, FixtureTest, ::testing::ValuesIn(Cases()), [](const auto& info) {
  std::string name = info.param.file;
  for (char& ch : name) {
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

// A greyscale JPEG comes out as RGB with equal channels.
TEST(JpegReaderTest, GreyIsDeliveredAsRgb) {
  std::optional<LoadedImage> image = LoadImageFile(Fixture("library/grey.jpg"));
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->depth(), 24);
  for (const PixelCheck& p : Pattern(8)) {
    Rgba c = PixelAt(*image, p.x, p.y);
    EXPECT_EQ(c.r, c.g);
    EXPECT_EQ(c.g, c.b);
  }
  EXPECT_PRED3(Near, PixelAt(*image, 28, 4), kWhite, 2);
  EXPECT_PRED3(Near, PixelAt(*image, 4, 12), kBlack, 2);
}

// The row decoder writes four-byte rows straight into a shared strip band,
// beside other pictures' columns: the rows must be the reader's own pixels
// with 255 after each, and nothing beyond the picture's columns may change.
// The decoder reads from memory, or from the file as the rows need it.
std::unique_ptr<JpegRowDecoder> OpenJpegRows(const std::string& path, bool from_file) {
  if (!from_file) {
    static std::vector<uint8_t> data;  // outlives the decoder, as it must
    data = ReadBytes(path);
    return JpegRowDecoder::Open(data, 4);
  }
  std::optional<FileStream> stream = FileStream::Open(path);
  return stream ? JpegRowDecoder::Open(std::move(*stream), 4) : nullptr;
}

class JpegRowDecoderTest : public ::testing::TestWithParam<bool> {};

TEST_P(JpegRowDecoderTest, FourByteRowsAreTheReadersPixelsAndStayInTheirColumns) {
  for (const char* name : {"library/rgb.jpg", "library/grey.jpg", "library/cmyk.jpg"}) {
    SCOPED_TRACE(name);
    std::optional<LoadedImage> whole = LoadImageFile(Fixture(name));
    ASSERT_TRUE(whole.has_value());
    std::unique_ptr<JpegRowDecoder> decoder = OpenJpegRows(Fixture(name), GetParam());
    ASSERT_TRUE(decoder);
    const int width = decoder->width();
    const int height = decoder->height();
    ASSERT_EQ(width, whole->width());
    constexpr uint8_t kCanary = 0xAB;
    constexpr size_t kGap = 8;  // bytes on either side of every row
    const size_t stride = size_t{4} * width + 2 * kGap;
    std::vector<uint8_t> band(stride * height, kCanary);
    for (int top = 0; top < height; top += 5) {  // bands not on block rows
      const int count = std::min(5, height - top);
      ASSERT_TRUE(decoder->ReadRows(band.data() + kGap + stride * top, stride, count));
    }
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
      const uint8_t* row = band.data() + stride * y;
      for (size_t i = 0; i < kGap; ++i) wrong += row[i] != kCanary;
      for (size_t i = kGap + size_t{4} * width; i < stride; ++i) wrong += row[i] != kCanary;
      for (int x = 0; x < width; ++x) {
        const uint8_t* got = row + kGap + 4 * x;
        const uint8_t* want = whole->Row(y) + 3 * x;
        wrong += got[0] != want[0] || got[1] != want[1] || got[2] != want[2] || got[3] != 255;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  // A picture stored turned is left to the reader, which turns it.
  EXPECT_FALSE(OpenJpegRows(Fixture("library/orientation-6.jpg"), GetParam()));
  EXPECT_TRUE(OpenJpegRows(Fixture("library/orientation-1.jpg"), GetParam()));
  EXPECT_FALSE(OpenJpegRows(Fixture("library/rgb.png"), GetParam()));
}

INSTANTIATE_TEST_SUITE_P(FromMemoryAndFromFile, JpegRowDecoderTest, ::testing::Bool());

// Writes `bytes` to a new file and gives its path.
std::string WriteTempFile(const std::vector<uint8_t>& bytes, const std::string& name) {
  const std::filesystem::path path = MakeTempDir() / name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

// `jpeg` with `count` APP2 segments of `payload` bytes each after its
// start marker: a header larger than what a stream reads ahead.
std::vector<uint8_t> WithLargeHeader(const std::vector<uint8_t>& jpeg, int count, size_t payload) {
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  for (int i = 0; i < count; ++i) {
    const size_t length = payload + 2;
    out.insert(out.end(),
               {0xFF, 0xE2, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    out.insert(out.end(), payload, static_cast<uint8_t>('q'));
  }
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// The orientation may lie beyond the bytes a stream reads ahead: the stream
// decoder then leaves the file to be read whole rather than guess, and read
// whole it is found turned. A header that the bytes read ahead hold streams.
TEST(JpegRowDecoderTest, OrientationBeyondTheBytesReadAheadIsNotGuessed) {
  const auto open_stream = [](const std::vector<uint8_t>& bytes) {
    std::optional<FileStream> stream = FileStream::Open(WriteTempFile(bytes, "photo.jpg"));
    return stream ? JpegRowDecoder::Open(std::move(*stream), 3) : nullptr;
  };
  const std::vector<uint8_t> turned = ReadBytes(Fixture("library/orientation-6.jpg"));
  const std::vector<uint8_t> upright = ReadBytes(Fixture("library/rgb.jpg"));
  const std::vector<uint8_t> turned_far = WithLargeHeader(turned, 2, 40000);
  EXPECT_EQ(ReadOrientation(turned_far), 6);
  EXPECT_FALSE(open_stream(turned_far));
  EXPECT_FALSE(open_stream(WithLargeHeader(upright, 2, 40000)));

  const std::vector<uint8_t> upright_near = WithLargeHeader(upright, 1, 40000);
  std::optional<LoadedImage> whole = LoadImageFile(WriteTempFile(upright_near, "whole.jpg"));
  ASSERT_TRUE(whole);
  std::unique_ptr<JpegRowDecoder> decoder = open_stream(upright_near);
  ASSERT_TRUE(decoder);
  std::vector<uint8_t> rows(whole->byte_count());
  ASSERT_TRUE(decoder->ReadRows(rows.data(), whole->stride(), whole->height()));
  EXPECT_TRUE(std::equal(rows.begin(), rows.end(), whole->data()));
}

// A JPEG read as the rows need it fails where a file shortened meanwhile
// ends, as reading it whole would have; one that was short from the start
// decodes as far as it goes, in grey below, as the reader does.
TEST(JpegRowDecoderTest, FileShortenedWhileDecodingFails) {
  constexpr int kSide = 800;
  std::optional<Image> noise = Image::Create(kSide, kSide, 32);
  ASSERT_TRUE(noise);
  uint32_t state = 777;
  for (size_t i = 0; i < noise->byte_count(); ++i) {
    state = state * 1664525u + 1013904223u;
    noise->data()[i] = static_cast<uint8_t>(state >> 24);
  }
  const std::string path = (MakeTempDir() / "noise.jpg").string();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(WriteJpeg(*noise, file));
  ASSERT_EQ(std::fclose(file), 0);
  ASSERT_GT(std::filesystem::file_size(path), 200000u);  // far more than is read ahead

  std::optional<FileStream> stream = FileStream::Open(path);
  ASSERT_TRUE(stream);
  std::unique_ptr<JpegRowDecoder> decoder = JpegRowDecoder::Open(std::move(*stream), 3);
  ASSERT_TRUE(decoder);
  std::filesystem::resize_file(path, 100000);
  const size_t stride = size_t{3} * kSide;
  std::vector<uint8_t> rows(stride * kSide);
  EXPECT_FALSE(decoder->ReadRows(rows.data(), stride, kSide));

  stream = FileStream::Open(path);  // now short from the start
  ASSERT_TRUE(stream);
  decoder = JpegRowDecoder::Open(std::move(*stream), 3);
  ASSERT_TRUE(decoder);
  ASSERT_TRUE(decoder->ReadRows(rows.data(), stride, kSide));
  std::optional<LoadedImage> whole = LoadImageFile(path);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(std::equal(rows.begin(), rows.end(), whole->data()));
}

// The decoder reads from memory, or from the file as the rows need it.
std::unique_ptr<PngRowDecoder> OpenPngRows(const std::string& path, bool from_file) {
  if (!from_file) {
    static std::vector<uint8_t> data;  // outlives the decoder, as it must
    data = ReadBytes(path);
    return PngRowDecoder::Open(data);
  }
  std::optional<FileStream> stream = FileStream::Open(path);
  return stream ? PngRowDecoder::Open(std::move(*stream)) : nullptr;
}

// Reads rows one at a time until the decoder fails; whether it did.
bool FailsBeforeTheLastRow(PngRowDecoder& decoder) {
  std::vector<uint8_t> row(size_t{4} * decoder.width());
  while (decoder.rows_read() < decoder.height()) {
    if (!decoder.ReadRows(row.data(), row.size(), 1)) {
      return !decoder.ReadRows(row.data(), row.size(), 1);  // and stays spent
    }
  }
  return false;
}

class PngRowDecoderTest : public ::testing::TestWithParam<bool> {};

// Rows a few at a time must be the reader's own image, whatever the colour
// type; a picture stored in passes is left to the reader, and a file cut
// short fails on the rows it lacks.
TEST_P(PngRowDecoderTest, RowsAreTheReadersImage) {
  const bool from_file = GetParam();
  for (const char* name :
       {"library/rgb.png", "library/palette-trns.png", "library/grey16.png",
        "library/grey-alpha.png", "library/rgba16.png", "library/palette4.png"}) {
    SCOPED_TRACE(name);
    std::optional<LoadedImage> whole = LoadImageFile(Fixture(name));
    ASSERT_TRUE(whole.has_value());
    std::unique_ptr<PngRowDecoder> decoder = OpenPngRows(Fixture(name), from_file);
    ASSERT_TRUE(decoder);
    ASSERT_EQ(decoder->width(), whole->width());
    ASSERT_EQ(decoder->height(), whole->height());
    ASSERT_EQ(decoder->depth(), whole->depth());
    std::vector<uint8_t> rows(whole->byte_count());
    for (int top = 0; top < whole->height(); top += 3) {
      const int count = std::min(3, whole->height() - top);
      ASSERT_TRUE(decoder->ReadRows(rows.data() + whole->stride() * top, whole->stride(), count));
    }
    EXPECT_TRUE(std::equal(rows.begin(), rows.end(), whole->data()));
    EXPECT_FALSE(decoder->ReadRows(rows.data(), whole->stride(), 1));  // none left
  }
  EXPECT_FALSE(OpenPngRows(Fixture("library/interlaced.png"), from_file));
  EXPECT_FALSE(OpenPngRows(Fixture("library/grey.jpg"), from_file));

  std::vector<uint8_t> cut = ReadBytes(Fixture("library/rgb.png"));
  cut.resize(cut.size() * 2 / 3);
  std::unique_ptr<PngRowDecoder> decoder = OpenPngRows(WriteTempFile(cut, "cut.png"), from_file);
  ASSERT_TRUE(decoder);
  EXPECT_TRUE(FailsBeforeTheLastRow(*decoder));
}

INSTANTIATE_TEST_SUITE_P(FromMemoryAndFromFile, PngRowDecoderTest, ::testing::Bool());

// A file read as the rows need it may be shortened by another program
// meanwhile: the rows it no longer holds fail, as a short file's do.
TEST(PngRowDecoderStreamTest, FileShortenedWhileDecodingFailsCleanly) {
  std::optional<Image> noise = Image::Create(300, 300, 32);
  ASSERT_TRUE(noise);
  uint32_t state = 12345;
  for (size_t i = 0; i < noise->byte_count(); ++i) {
    state = state * 1664525u + 1013904223u;
    noise->data()[i] = static_cast<uint8_t>(state >> 24);
  }
  const std::filesystem::path path = MakeTempDir() / "noise.png";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(WritePng(*noise, file));
  ASSERT_EQ(std::fclose(file), 0);
  ASSERT_GT(std::filesystem::file_size(path), 300000u);  // far more than is read ahead

  std::optional<FileStream> stream = FileStream::Open(path.string());
  ASSERT_TRUE(stream);
  std::unique_ptr<PngRowDecoder> decoder = PngRowDecoder::Open(std::move(*stream));
  ASSERT_TRUE(decoder);
  std::filesystem::resize_file(path, 150000);
  EXPECT_TRUE(FailsBeforeTheLastRow(*decoder));
  EXPECT_GT(decoder->rows_read(), 0);
}

}  // namespace
}  // namespace quillon::testing
