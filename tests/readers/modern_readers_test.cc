// The WebP, HEIF/AVIF and JPEG XL readers and the conversion of embedded
// colour profiles, on the fixtures of tests/make-modern-fixtures.sh.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imagefiles/colour_profile.h"
#include "imagefiles/heif_reader.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/jpeg_reader.h"
#include "imagefiles/png_reader.h"
#include "imagefiles/read_warnings.h"
#include "tests/readers/built_profiles.h"
#include "tests/readers/pixels.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

std::optional<LoadedImage> Load(const std::string& name, std::string_view* format = nullptr) {
  return LoadImageFile(Fixture("modern/" + name), format);
}

// The 32x16 picture of eight 8x8 blocks that the script encodes, checked
// at each block's centre; alpha 255, 191, 127, 63 by block column when
// `alpha_step` is 64.
const Rgba kBlockColours[] = {{255, 0, 0}, {0, 255, 0},   {0, 0, 255},    {255, 255, 255},
                              {0, 0, 0},   {128, 64, 32}, {10, 200, 150}, {100, 100, 100}};

struct StoredPoint {
  int x;
  int y;
};

std::vector<PixelCheck> Blocks(int alpha_step = 0) {
  std::vector<PixelCheck> checks;
  for (int i = 0; i < 8; ++i) {
    Rgba c = kBlockColours[i];
    c.a = 255 - (i % 4) * alpha_step;
    checks.push_back({(i % 4) * 8 + 4, (i / 4) * 8 + 4, c});
  }
  return checks;
}

// The same checks on the picture shown turned: `to_upright` maps a stored
// point of the 32x16 picture to where it is shown.
template <typename Map>
std::vector<PixelCheck> TurnedBlocks(const Map& to_upright) {
  std::vector<PixelCheck> checks;
  for (const PixelCheck& c : Blocks()) {
    const StoredPoint p = to_upright(c.x, c.y);
    checks.push_back({p.x, p.y, c.color});
  }
  return checks;
}

struct FormatCase {
  std::string file;
  std::string_view format;
  int width;
  int height;
  int depth;
  int tolerance;  // per channel: the codec's loss
  std::vector<PixelCheck> pixels;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.file; }

std::vector<FormatCase> FormatCases() {
  // Orientation 6 shows the stored picture turned a quarter clockwise; the
  // irot property 1 turns it a quarter anticlockwise.
  const auto clockwise = [](int x, int y) { return StoredPoint{15 - y, x}; };
  const auto anticlockwise = [](int x, int y) { return StoredPoint{y, 31 - x}; };
  return {
      {"lossless.webp", "webp", 32, 16, 24, 0, Blocks()},
      {"lossy.webp", "webp", 32, 16, 24, 3, Blocks()},
      {"alpha.webp", "webp", 32, 16, 32, 0, Blocks(64)},
      // Two frames, the second all (40, 80, 120): the first is shown.
      {"animated.webp", "webp", 32, 16, 24, 0, Blocks()},
      {"exif-6.webp", "webp", 16, 32, 24, 0, TurnedBlocks(clockwise)},
      {"rgb.heic", "heif", 32, 16, 24, 3, Blocks()},
      {"alpha.heic", "heif", 32, 16, 32, 3, Blocks(64)},
      // 10-bit samples rounded to 8 bits give the 8-bit colours back.
      {"10bit.heic", "heif", 32, 16, 24, 1, Blocks()},
      {"rgb.avif", "heif", 32, 16, 24, 3, Blocks()},
      {"alpha.avif", "heif", 32, 16, 32, 3, Blocks(64)},
      {"10bit.avif", "heif", 32, 16, 24, 1, Blocks()},
      {"irot-1.avif", "heif", 16, 32, 24, 3, TurnedBlocks(anticlockwise)},
      {"lossless.jxl", "jxl", 32, 16, 24, 0, Blocks()},
      // XYB at distance 0.5 moves the saturated primaries by up to 26.
      {"lossy.jxl", "jxl", 32, 16, 24, 28, Blocks()},
      {"alpha.jxl", "jxl", 32, 16, 32, 0, Blocks(64)},
  };
}

class ModernFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ModernFormatTest, DecodesSizeDepthAndPixels) {
  const FormatCase& c = GetParam();
  std::string_view format;
  std::optional<LoadedImage> image = Load(c.file, &format);
  ASSERT_TRUE(image);
  EXPECT_EQ(format, c.format);
  EXPECT_EQ(image->width(), c.width);
  EXPECT_EQ(image->height(), c.height);
  EXPECT_EQ(image->depth(), c.depth);
  for (const PixelCheck& check : c.pixels) {
    EXPECT_PRED3(Near, PixelAt(*image, check.x, check.y), check.color, c.tolerance)
        << "at " << check.x << ", " << check.y;
  }
  // The probe gives the decode's size and depth without the pixels.
  std::string_view probed_format;
  const std::optional<ImageHeader> header =
      ProbeImageData(ReadBytes(Fixture("modern/" + c.file)), &probed_format);
  ASSERT_TRUE(header);
  EXPECT_EQ(probed_format, c.format);
  EXPECT_EQ(header->width, c.width);
  EXPECT_EQ(header->height, c.height);
  EXPECT_EQ(header->depth, c.depth);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ModernFormatTest, ::testing::ValuesIn(FormatCases()));

// Root-mean-square difference of the colour channels, as a fraction of 255.
double Rmse(const Image& a, const Image& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const Rgba p = PixelAt(a, x, y);
      const Rgba q = PixelAt(b, x, y);
      sum += (p.r - q.r) * (p.r - q.r) + (p.g - q.g) * (p.g - q.g) + (p.b - q.b) * (p.b - q.b);
    }
  }
  return std::sqrt(sum / (3.0 * a.width() * a.height())) / 255;
}

// Switches colour management off while it lives.
class StoredColoursOnly {
 public:
  StoredColoursOnly() { SetColourManagement(false); }
  ~StoredColoursOnly() { SetColourManagement(true); }
};

struct ColourCase {
  std::string file;
  std::string source;  // the sRGB picture it was converted from
};

void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.file; }

class ColourProfileTest : public ::testing::TestWithParam<ColourCase> {};

// Read through its profile, each file is its sRGB source again, to within
// the codec's loss; read as stored values it is far from it.
TEST_P(ColourProfileTest, ConvertsToTheSourceColours) {
  const ColourCase& c = GetParam();
  std::optional<LoadedImage> source = Load(c.source);
  std::optional<LoadedImage> image = Load(c.file);
  ASSERT_TRUE(source && image);
  ASSERT_EQ(image->width(), source->width());
  ASSERT_EQ(image->height(), source->height());
  EXPECT_LT(Rmse(*image, *source), 0.015);
  StoredColoursOnly stored;
  std::optional<LoadedImage> unconverted = Load(c.file);
  ASSERT_TRUE(unconverted);
  EXPECT_GT(Rmse(*unconverted, *source), 0.03);
}

INSTANTIATE_TEST_SUITE_P(Profiles, ColourProfileTest,
                         ::testing::Values(ColourCase{"a98.jpg", "gradient.png"},
                                           ColourCase{"prophoto.png", "gradient.png"},
                                           ColourCase{"a98.tif", "gradient.png"},
                                           ColourCase{"a98.webp", "gradient.png"},
                                           ColourCase{"a98.heic", "gradient.png"},
                                           ColourCase{"a98.jxl", "gradient.png"},
                                           ColourCase{"a98.jp2", "gradient.png"},
                                           ColourCase{"p3-nclx.avif", "gradient.png"},
                                           ColourCase{"cmyk-profile.jpg", "muted.png"},
                                           ColourCase{"cmyk-profile.tif", "muted.png"}));

// The gradient converted into Display P3 and saved as a JPEG that carries
// the profile.
std::vector<uint8_t> DisplayP3Jpeg(const Image& srgb) {
  cmsHPROFILE p3 = DisplayP3Profile();
  cmsHPROFILE srgb_profile = cmsCreate_sRGBProfile();
  cmsHTRANSFORM to_p3 =
      cmsCreateTransform(srgb_profile, TYPE_BGR_8, p3, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  std::vector<uint8_t> rgb(static_cast<size_t>(srgb.width()) * srgb.height() * 3);
  cmsDoTransform(to_p3, srgb.data(), rgb.data(), static_cast<cmsUInt32Number>(rgb.size() / 3));
  const std::vector<uint8_t> icc = ProfileBytes(p3);
  cmsDeleteTransform(to_p3);
  cmsCloseProfile(srgb_profile);
  cmsCloseProfile(p3);

  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  jpeg_mem_dest(&cinfo, &out, &out_size);
  cinfo.image_width = static_cast<JDIMENSION>(srgb.width());
  cinfo.image_height = static_cast<JDIMENSION>(srgb.height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  jpeg_write_icc_profile(&cinfo, icc.data(), static_cast<unsigned int>(icc.size()));
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = rgb.data() + static_cast<size_t>(cinfo.next_scanline) * srgb.width() * 3;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> bytes(out, out + out_size);
  std::free(out);
  return bytes;
}

TEST(ColourProfileTest, DisplayP3PhotoComesOutAsItsSource) {
  std::optional<LoadedImage> source = Load("gradient.png");
  ASSERT_TRUE(source);
  const std::vector<uint8_t> jpeg = DisplayP3Jpeg(*source);
  std::optional<LoadedImage> image = DecodeImageData(jpeg);
  ASSERT_TRUE(image);
  EXPECT_LT(Rmse(*image, *source), 0.015);
}

// Files without a profile, or with an sRGB one, give exactly the stored
// values, so strips made of them stay byte-identical.
TEST(ColourProfileTest, UntaggedAndSrgbFilesKeepTheirStoredValues) {
  const std::string files[] = {
      "modern/untagged.jpg", "modern/srgb-tagged.jpg", "modern/gradient.png",
      "library/rgb.jpg",     "library/cmyk.jpg",       "library/grey.jpg",
      "library/rgb.tif",     "library/rgba16.png",     "modern/cmyk-untagged.tif"};
  for (const std::string& file : files) {
    std::optional<LoadedImage> converted = LoadImageFile(Fixture(file));
    std::optional<LoadedImage> stored;
    {
      StoredColoursOnly only;
      stored = LoadImageFile(Fixture(file));
    }
    ASSERT_TRUE(converted && stored) << file;
    ASSERT_EQ(converted->byte_count(), stored->byte_count()) << file;
    EXPECT_EQ(std::memcmp(converted->data(), stored->data(), stored->byte_count()), 0) << file;
  }
  std::optional<LoadedImage> untagged = Load("untagged.jpg");
  std::optional<LoadedImage> tagged = Load("srgb-tagged.jpg");
  ASSERT_TRUE(untagged && tagged);
  EXPECT_EQ(std::memcmp(untagged->data(), tagged->data(), tagged->byte_count()), 0);
  // A CMYK TIFF without its profile gives libtiff's own conversion of the
  // inks, as the tagged one does when read as stored values.
  std::optional<LoadedImage> cmyk_untagged = Load("cmyk-untagged.tif");
  std::optional<LoadedImage> cmyk_stored;
  {
    StoredColoursOnly only;
    cmyk_stored = Load("cmyk-profile.tif");
  }
  ASSERT_TRUE(cmyk_untagged && cmyk_stored);
  ASSERT_EQ(cmyk_untagged->byte_count(), cmyk_stored->byte_count());
  EXPECT_EQ(std::memcmp(cmyk_untagged->data(), cmyk_stored->data(), cmyk_stored->byte_count()), 0);
}

// The strip engine reads JPEG and PNG files by rows: the rows are converted
// as the whole decode is, and a JPEG that needs converting gives pixels,
// never its stored planes.
TEST(ColourProfileTest, RowDecodersConvertAsTheWholeDecode) {
  const std::vector<uint8_t> a98 = ReadBytes(Fixture("modern/a98.jpg"));
  const std::vector<uint8_t> untagged = ReadBytes(Fixture("modern/untagged.jpg"));
  EXPECT_TRUE(JpegRowDecoder::Open(untagged, 4)->OffersYccRows());
  std::unique_ptr<JpegRowDecoder> jpeg = JpegRowDecoder::Open(a98, 4);
  ASSERT_TRUE(jpeg);
  EXPECT_FALSE(jpeg->OffersYccRows());
  std::optional<LoadedImage> whole = DecodeImageData(a98);
  ASSERT_TRUE(whole);
  std::vector<uint8_t> rows(size_t{4} * whole->width() * whole->height());
  ASSERT_TRUE(jpeg->ReadRows(rows.data(), size_t{4} * whole->width(), whole->height()));
  int wrong = 0;
  for (int y = 0; y < whole->height(); ++y) {
    for (int x = 0; x < whole->width(); ++x) {
      const uint8_t* got = rows.data() + (static_cast<size_t>(y) * whole->width() + x) * 4;
      const uint8_t* want = whole->Row(y) + 3 * x;
      wrong += got[0] != want[0] || got[1] != want[1] || got[2] != want[2] || got[3] != 255;
    }
  }
  EXPECT_EQ(wrong, 0);

  const std::vector<uint8_t> prophoto = ReadBytes(Fixture("modern/prophoto.png"));
  std::optional<LoadedImage> png_whole = DecodeImageData(prophoto);
  std::unique_ptr<PngRowDecoder> png = PngRowDecoder::Open(prophoto);
  ASSERT_TRUE(png_whole && png);
  std::vector<uint8_t> png_rows(png_whole->byte_count());
  ASSERT_TRUE(png->ReadRows(png_rows.data(), png_whole->stride(), png_whole->height()));
  EXPECT_EQ(std::memcmp(png_rows.data(), png_whole->data(), png_rows.size()), 0);
}

std::string WriteTemp(const std::vector<uint8_t>& bytes, const std::string& name) {
  const std::filesystem::path path = MakeTempDir() / name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

// Every new format has a firm signature and stands before TGA, which has
// none: renamed .tga, each still loads as itself.
TEST(ModernTrialOrderTest, RenamedFilesLoadAsThemselves) {
  const std::pair<std::string, std::string_view> files[] = {{"lossless.webp", "webp"},
                                                            {"rgb.heic", "heif"},
                                                            {"rgb.avif", "heif"},
                                                            {"lossless.jxl", "jxl"}};
  for (const auto& [file, expected] : files) {
    std::string_view format;
    std::optional<LoadedImage> image =
        LoadImageFile(WriteTemp(ReadBytes(Fixture("modern/" + file)), "photo.tga"), &format);
    ASSERT_TRUE(image) << file;
    EXPECT_EQ(format, expected) << file;
    EXPECT_EQ(image->width(), 32) << file;
  }
}

// Damaged files are refused, or decoded at their declared size; never a
// crash (these run under ASan too). Once the signature is whole, the file
// stays with its own reader.
TEST(ModernDamageTest, TruncatedFilesAreRefusedOrLoadWhole) {
  const std::pair<std::string, std::string_view> files[] = {
      {"lossy.webp", "webp"}, {"alpha.webp", "webp"}, {"animated.webp", "webp"},
      {"rgb.heic", "heif"},   {"10bit.avif", "heif"}, {"alpha.avif", "heif"},
      {"lossy.jxl", "jxl"},   {"alpha.jxl", "jxl"},   {"a98.jxl", "jxl"}};
  for (const auto& [file, expected] : files) {
    const std::vector<uint8_t> whole = ReadBytes(Fixture("modern/" + file));
    ASSERT_GT(whole.size(), 40u);
    const size_t lengths[] = {
        8, 16, 40, whole.size() / 3, whole.size() / 2, whole.size() - 8, whole.size() - 1};
    for (const size_t length : lengths) {
      const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(length));
      std::string_view format;
      std::optional<LoadedImage> image = DecodeImageData(cut, &format);
      ProbeImageData(cut);
      if (image) {
        EXPECT_EQ(image->width() * image->height(), 32 * 16) << file << " cut at " << length;
      }
      if (length >= 40) {
        EXPECT_EQ(format, expected) << file << " cut at " << length;
      }
    }
  }
}

// A header that claims far more pixels than its few bytes can hold is
// refused before anything is allocated for them.
TEST(ModernDamageTest, HugeDeclaredSizesAreRefused) {
  // WebP lossless: 14-bit width - 1 and height - 1 after the 0x2F byte.
  std::vector<uint8_t> webp = ReadBytes(Fixture("modern/lossless.webp"));
  ASSERT_EQ(std::memcmp(webp.data() + 12, "VP8L", 4), 0);
  webp[21] = 0xFF;
  webp[22] = 0xFF;
  webp[23] = 0xFF;
  webp[24] = (webp[24] & 0xF0) | 0x0F;
  std::string_view format;
  EXPECT_FALSE(DecodeImageData(webp, &format));
  EXPECT_EQ(format, "webp");
  EXPECT_FALSE(ProbeImageData(webp));

  // HEIF: the ispe property's width and height.
  std::vector<uint8_t> heic = ReadBytes(Fixture("modern/rgb.heic"));
  const auto ispe = std::search(heic.begin(), heic.end(), "ispe", "ispe" + 4);
  ASSERT_NE(ispe, heic.end());
  const size_t at = static_cast<size_t>(ispe - heic.begin()) + 8;
  for (size_t i = 0; i < 8; ++i) heic[at + i] = i % 4 == 1 ? 0x7F : 0;  // 0x007F0000 each
  EXPECT_FALSE(DecodeImageData(heic, &format));
  EXPECT_EQ(format, "heif");
  EXPECT_FALSE(ProbeImageData(heic));
}

// libheif's failures in the user's words: the codes are libheif's own
// (6 a failed allocation, 7 a decoder plugin's error, subcode 0 unspecified).
struct HeifFailureCase {
  int code;
  int subcode;
  const char* message;
  HeifStep step;
  const char* text;
};

class HeifFailureTextTest : public ::testing::TestWithParam<HeifFailureCase> {};

TEST_P(HeifFailureTextTest, NamesTheStepWhereLibheifSaysNothing) {
  const HeifFailureCase& c = GetParam();
  EXPECT_EQ(HeifFailureText(c.code, c.subcode, c.message, c.step), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, HeifFailureTextTest,
    ::testing::Values(HeifFailureCase{7, 0, "Decoder plugin generated an error: Unspecified",
                                      HeifStep::kAv1Decode,
                                      "the AV1 decoder failed: damaged data or not enough memory"},
                      HeifFailureCase{7, 0, "Decoder plugin generated an error: Unspecified",
                                      HeifStep::kHevcDecode,
                                      "the HEVC decoder failed: damaged data or not enough memory"},
                      HeifFailureCase{2, 0, "", HeifStep::kStructure,
                                      "the HEIF structure could not be read: damaged data"},
                      HeifFailureCase{6, 0, "Memory allocation error: Unspecified",
                                      HeifStep::kHevcDecode, "not enough memory"},
                      HeifFailureCase{2, 100, "Invalid input: No 'ftyp' box\n",
                                      HeifStep::kStructure, "Invalid input: No 'ftyp' box"},
                      HeifFailureCase{2, 100, "Invalid input: No 'ftyp' box\\n",
                                      HeifStep::kStructure, "Invalid input: No 'ftyp' box"}));

// A profile that cannot be used leaves the stored values, and the file that
// carries it says so in a warning.
enum class BadProfile { kTruncated, kGreyOnRgb, kOversized };

struct BadProfileCase {
  const char* name;
  BadProfile profile;
  const char* warning;
};

std::vector<uint8_t> BadProfileBytes(BadProfile kind) {
  switch (kind) {
    case BadProfile::kTruncated: {
      cmsHPROFILE p3 = DisplayP3Profile();
      std::vector<uint8_t> bytes = ProfileBytes(p3);
      cmsCloseProfile(p3);
      bytes.resize(bytes.size() / 2);
      return bytes;
    }
    case BadProfile::kGreyOnRgb: {
      cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
      cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), curve);
      std::vector<uint8_t> bytes = ProfileBytes(grey);
      cmsCloseProfile(grey);
      cmsFreeToneCurve(curve);
      return bytes;
    }
    case BadProfile::kOversized:
      return std::vector<uint8_t>((size_t{9} << 20) + 1, 0);
  }
  return {};
}

class BadProfileTest : public ::testing::TestWithParam<BadProfileCase> {};

TEST_P(BadProfileTest, IsIgnoredWithAWarning) {
  const std::vector<uint8_t> icc = BadProfileBytes(GetParam().profile);
  ASSERT_FALSE(icc.empty());
  std::vector<std::string> warnings;
  SetReadWarningSink([&warnings](const std::string& path, const std::string& message) {
    warnings.push_back(path + ": " + message);
  });
  const std::string path = "tagged.png";
  std::shared_ptr<const ColourTransform> transform;
  {
    ReadingFile reading(path);
    transform = FindColourTransform(icc, StoredColours::kRgb, 4);
  }
  SetReadWarningSink({});

  EXPECT_EQ(transform, nullptr);
  EXPECT_EQ(warnings, std::vector<std::string>{"tagged.png: " + std::string(GetParam().warning)});
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, BadProfileTest,
    ::testing::Values(
        BadProfileCase{"Truncated", BadProfile::kTruncated,
                       "colour profile ignored: truncated after 292 of its 584 bytes"},
        BadProfileCase{"GreyOnRgb", BadProfile::kGreyOnRgb,
                       "colour profile ignored: a grey profile on RGB pixels"},
        BadProfileCase{"Oversized", BadProfile::kOversized,
                       "colour profile ignored: a profile of 9 MB, more than the 8 MB that "
                       "Quillon reads"}),
    [](const ::testing::TestParamInfo<BadProfileCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quillon::testing
