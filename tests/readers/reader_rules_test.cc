// Reader rules that the fixture tables do not show: YCCK JPEG, TIFF alpha
// as libtiff's RGBA interface delivers it, the JPEG 2000 signatures and
// their length boundary, and the registered reader order.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagefiles/codec_registry.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/jpeg2000_reader.h"
#include "imagefiles/tiff_reader.h"
#include "tests/readers/pixels.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// A 16x8 YCCK JPEG (Adobe transform 2) of two solid 8x8 blocks, written
// from CMYK samples by libjpeg at quality 100 without subsampling.
Bytes YcckJpeg(const uint8_t left[4], const uint8_t right[4]) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = 16;
  cinfo.image_height = 8;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, JCS_YCCK);
  for (int c = 0; c < 4; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  uint8_t row[16 * 4];
  for (int x = 0; x < 16; ++x) {
    for (int c = 0; c < 4; ++c) row[x * 4 + c] = (x < 8 ? left : right)[c];
  }
  JSAMPROW rows[] = {row};
  while (cinfo.next_scanline < cinfo.image_height) jpeg_write_scanlines(&cinfo, rows, 1);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes data(out, out + size);
  std::free(out);
  return data;
}

J_COLOR_SPACE StoredColorSpace(const Bytes& data) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), data.size());
  jpeg_read_header(&cinfo, TRUE);
  J_COLOR_SPACE space = cinfo.jpeg_color_space;
  jpeg_destroy_decompress(&cinfo);
  return space;
}

TEST(JpegReaderTest, YcckLoadsAsInksScaledByBlack) {
  const uint8_t kLeft[] = {200, 100, 50, 255};
  const uint8_t kRight[] = {255, 128, 0, 128};
  Bytes data = YcckJpeg(kLeft, kRight);
  ASSERT_EQ(StoredColorSpace(data), JCS_YCCK);
  std::string_view format;
  std::optional<LoadedImage> image = DecodeImageData(data, &format);
  ASSERT_TRUE(image);
  EXPECT_EQ(format, "jpeg");
  EXPECT_EQ(image->depth(), 24);
  // Red = C * K / 255, green = M * K / 255, blue = Y * K / 255.
  EXPECT_PRED3(Near, PixelAt(*image, 3, 3), (Rgba{200, 100, 50}), 2);
  EXPECT_PRED3(Near, PixelAt(*image, 12, 4), (Rgba{128, 64, 0}), 2);
}

// A little-endian 2x1 RGBA TIFF, 8 bits a sample, one strip, whose fourth
// sample is the given kind of alpha (ExtraSamples 1 associated, 2
// unassociated).
Bytes RgbaTiff(uint16_t extra_samples, const Bytes& pixels) {
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto le16 = [&](uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto le32 = [&](uint32_t v) {
    le16(v & 0xFFFF);
    le16(v >> 16);
  };
  constexpr uint32_t kEntries = 11;
  const uint32_t bits_at = 8 + 2 + kEntries * 12 + 4;
  const uint32_t data_at = bits_at + 8;
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    le16(tag);
    le16(type);
    le32(count);
    if (type == 3 && count == 1) {
      le16(value);
      le16(0);
    } else {
      le32(value);
    }
  };
  le16(kEntries);
  entry(256, 4, 1, 2);        // width
  entry(257, 4, 1, 1);        // height
  entry(258, 3, 4, bits_at);  // 8, 8, 8, 8
  entry(259, 3, 1, 1);        // no compression
  entry(262, 3, 1, 2);        // RGB
  entry(273, 4, 1, data_at);  // strip offset
  entry(277, 3, 1, 4);        // samples per pixel
  entry(278, 4, 1, 1);        // rows per strip
  entry(279, 4, 1, 8);        // strip bytes
  entry(284, 3, 1, 1);        // chunky
  entry(338, 3, 1, extra_samples);
  le32(0);
  for (int i = 0; i < 4; ++i) le16(8);
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

TEST(TiffReaderTest, AssociatedAlphaKeptUnassociatedPremultiplied) {
  // Associated: colour already multiplied by alpha, delivered as stored.
  ReadResult associated = ReadTiff(RgbaTiff(1, {100, 50, 25, 128, 10, 20, 30, 255}));
  ASSERT_EQ(associated.status, ReadStatus::kDecoded);
  EXPECT_EQ(PixelAt(*associated.image, 0, 0), (Rgba{100, 50, 25, 128}));
  EXPECT_EQ(PixelAt(*associated.image, 1, 0), (Rgba{10, 20, 30, 255}));
  // Unassociated: libtiff multiplies colour by alpha, so the same picture
  // stored either way loads alike.
  ReadResult unassociated = ReadTiff(RgbaTiff(2, {200, 100, 50, 128, 10, 20, 30, 255}));
  ASSERT_EQ(unassociated.status, ReadStatus::kDecoded);
  EXPECT_PRED3(Near, PixelAt(*unassociated.image, 0, 0), (Rgba{100, 50, 25, 128}), 1);
  EXPECT_EQ(PixelAt(*unassociated.image, 1, 0), (Rgba{10, 20, 30, 255}));
}

struct SignatureCase {
  std::string name;
  Bytes data;
  ReadStatus status;
};

void PrintTo(const SignatureCase& c, std::ostream* out) { *out << c.name; }

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<SignatureCase> SignatureCases() {
  const Bytes jp2 = ReadBytes(Fixture("library/rgb.jp2"));
  const Bytes j2k = ReadBytes(Fixture("library/rgb.j2k"));
  const Bytes box(jp2.begin(), jp2.begin() + 12);  // the signature box
  const Bytes kShort = {0x0D, 0x0A, 0x87, 0x0A};
  return {
      {"jp2_file", jp2, ReadStatus::kDecoded},
      {"codestream", j2k, ReadStatus::kDecoded},
      // Exactly 12 bytes is too short to be taken; at 13 OpenJPEG is asked
      // and finds no image. Neither reads beyond the data.
      {"signature_box_12", box, ReadStatus::kNotMine},
      {"signature_box_13", Concat(box, {0}), ReadStatus::kNotMine},
      {"codestream_12", Bytes(j2k.begin(), j2k.begin() + 12), ReadStatus::kNotMine},
      {"codestream_13", Bytes(j2k.begin(), j2k.begin() + 13), ReadStatus::kNotMine},
      // The four-byte signature is offered to the JP2 reader, whose first
      // box then claims 218 MB: no image, no read beyond the data.
      {"short_signature_13", Concat(kShort, Bytes(9, 0)), ReadStatus::kNotMine},
      {"short_signature_then_boxes", Concat(kShort, Bytes(jp2.begin() + 12, jp2.end())),
       ReadStatus::kNotMine},
      {"short_signature_12", Concat(kShort, Bytes(8, 0)), ReadStatus::kNotMine},
  };
}

class Jpeg2000SignatureTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(Jpeg2000SignatureTest, AcceptsByLeadingBytesAndLength) {
  const SignatureCase& c = GetParam();
  // An exact-size copy, so that a read past the end shows under ASan.
  Bytes data = c.data;
  data.shrink_to_fit();
  ReadResult result = ReadJpeg2000(data);
  EXPECT_EQ(result.status, c.status);
  if (c.status == ReadStatus::kDecoded) {
    EXPECT_EQ(result.image->width(), 4);
    EXPECT_EQ(result.image->height(), 2);
    EXPECT_EQ(PixelAt(*result.image, 0, 0), (Rgba{255, 0, 0}));
  }
}

INSTANTIATE_TEST_SUITE_P(Data, Jpeg2000SignatureTest, ::testing::ValuesIn(SignatureCases()),
                         [](const auto& info) { return info.param.name; });

TEST(CodecRegistryTest, ReadersInTheirFixedOrderEachOnce) {
  auto names = [] {
    std::vector<std::string_view> list;
    for (const ImageReader& reader : RegisteredReaders()) list.push_back(reader.name);
    return list;
  };
  // The later formats stand after the first eight's signatures, before TGA.
  const std::vector<std::string_view> kOrder = {"bmp",  "jpeg", "png", "jpeg2000", "webp",
                                                "heif", "jxl",  "tga", "tiff",     "gif"};
  EXPECT_EQ(names(), kOrder);
  EXPECT_EQ(IconReader().name, "ico");
  RegisterImageCodecs();  // again, as start-up may: nothing is added twice
  EXPECT_EQ(names(), kOrder);
}

}  // namespace
}  // namespace quillon::testing
