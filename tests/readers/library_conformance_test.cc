// The third-party suites in ../shared/testimages through the readers.
// Skipped when the folder is absent (as on a user's machine).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "imagefiles/image_reading.h"
#include "imagefiles/jpeg_reader.h"
#include "imagefiles/png_reader.h"
#include "imagefiles/tiff_reader.h"
#include "tests/readers/pixels.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> FilesWithExtension(const fs::path& dir, std::set<std::string> extensions) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (extensions.count(entry.path().extension().string())) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Every integer in a JSON array of numbers.
std::vector<int> JsonNumbers(const fs::path& path) {
  std::ifstream in(path);
  std::vector<int> numbers;
  std::string token;
  char ch;
  while (in.get(ch)) {
    if (std::isdigit(static_cast<unsigned char>(ch))) {
      token += ch;
    } else if (!token.empty()) {
      numbers.push_back(std::stoi(token));
      token.clear();
    }
  }
  if (!token.empty()) numbers.push_back(std::stoi(token));
  return numbers;
}

// How many pixels differ from `rgba` (red, green, blue, alpha rows) by more
// than `tolerance`; a 24-bit image stands for alpha 255.
int CountDifferences(const Image& image, const std::vector<int>& rgba, int tolerance) {
  int differences = 0;
  size_t i = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x, i += 4) {
      Rgba expected{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
      if (!Near(PixelAt(image, x, y), expected, tolerance)) ++differences;
    }
  }
  return differences;
}

TEST(PngSuiteTest, EveryImageMatchesItsTruthAndCorruptFilesFail) {
  std::optional<fs::path> suite = TestImagesDir("pngsuite");
  if (!suite) GTEST_SKIP() << "../shared/testimages/pngsuite is absent";
  int checked = 0;
  for (const fs::path& file : FilesWithExtension(*suite / "png", {".png"})) {
    std::string name = file.stem().string();
    SCOPED_TRACE(name);
    ReadResult result = ReadPng(ReadBytes(file));
    if (name[0] == 'x') {
      EXPECT_NE(result.status, ReadStatus::kDecoded);
      continue;
    }
    ASSERT_EQ(result.status, ReadStatus::kDecoded);
    // The suite names end in the bit depth. Its "_to8" truths of 16-bit
    // files round differently; we keep the high byte of the 16-bit truth.
    std::vector<int> rgba = JsonNumbers(*suite / "json" / (name + ".json"));
    if (name.ends_with("16")) {
      for (int& v : rgba) v >>= 8;
    }
    const Image& image = *result.image;
    ASSERT_EQ(rgba.size(), size_t{4} * image.width() * image.height());
    EXPECT_EQ(CountDifferences(image, rgba, 0), 0);
    ++checked;
  }
  EXPECT_GT(checked, 150);
}

// Netpbm references: P4 (1 = black), P5 and P6 with 8 or 16 bits (the high
// byte is kept), as red, green, blue, alpha 255.
std::vector<int> ReadNetpbm(const fs::path& path, int* width, int* height) {
  std::ifstream in(path, std::ios::binary);
  auto next_field = [&in]() {
    std::string field;
    while (in >> field && field.starts_with("#")) in.ignore(1 << 20, '\n');
    return field;
  };
  std::string magic = next_field();
  *width = std::stoi(next_field());
  *height = std::stoi(next_field());
  int max = magic == "P4" ? 1 : std::stoi(next_field());
  in.get();
  std::vector<int> rgba;
  const size_t pixels = static_cast<size_t>(*width) * *height;
  if (magic == "P4") {
    for (int y = 0; y < *height; ++y) {
      std::vector<char> row((*width + 7) / 8);
      in.read(row.data(), static_cast<std::streamsize>(row.size()));
      for (int x = 0; x < *width; ++x) {
        int v = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
        rgba.insert(rgba.end(), {v, v, v, 255});
      }
    }
    return rgba;
  }
  const int channels = magic == "P6" ? 3 : 1;
  const int bytes = max > 255 ? 2 : 1;
  for (size_t i = 0; i < pixels; ++i) {
    int c[3];
    for (int k = 0; k < channels; ++k) {
      c[k] = in.get();
      if (bytes == 2) in.get();
    }
    if (channels == 1) c[1] = c[2] = c[0];
    rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
  }
  return rgba;
}

struct ReferenceCase {
  const char* suite;
  const char* file;
  const char* reference;
  int tolerance;        // per channel
  double max_mismatch;  // share of pixels allowed beyond the tolerance
};

class ReferenceTest : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceTest, DecodesLikeTheReference) {
  const ReferenceCase& c = GetParam();
  std::optional<fs::path> suite = TestImagesDir(c.suite);
  if (!suite) GTEST_SKIP() << "../shared/testimages/" << c.suite << " is absent";
  std::optional<LoadedImage> image = DecodeImageData(ReadBytes(*suite / c.file));
  ASSERT_TRUE(image.has_value());
  int width = 0, height = 0;
  std::vector<int> rgba = ReadNetpbm(*suite / c.reference, &width, &height);
  ASSERT_EQ(image->width(), width);
  ASSERT_EQ(image->height(), height);
  int differences = CountDifferences(*image, rgba, c.tolerance);
  EXPECT_LE(differences, c.max_mismatch * width * height);
}

// testorig.ppm is the source image that the libjpeg test JPEGs were
// compressed from: lossy, so compared loosely. The TIFFs are lossless.
INSTANTIATE_TEST_SUITE_P(
    Samples, ReferenceTest,
    ::testing::Values(ReferenceCase{"jpeg-libjpeg-turbo", "testimages/testorig.jpg",
                                    "testimages/testorig.ppm", 24, 0.01},
                      ReferenceCase{"jpeg-libjpeg-turbo", "testimages/testimgint.jpg",
                                    "testimages/testorig.ppm", 24, 0.01},
                      ReferenceCase{"jpeg-libjpeg-turbo", "testimages/testimgari.jpg",
                                    "testimages/testorig.ppm", 24, 0.01},
                      ReferenceCase{"tiff-libtiff", "test/images/rgb-3c-8b.tiff",
                                    "test/images/rgb-3c-8b.ppm", 0, 0},
                      ReferenceCase{"tiff-libtiff", "test/images/rgb-3c-16b.tiff",
                                    "test/images/rgb-3c-16b.ppm", 1, 0},
                      ReferenceCase{"tiff-libtiff", "test/images/minisblack-1c-8b.tiff",
                                    "test/images/minisblack-1c-8b.pgm", 0, 0},
                      ReferenceCase{"tiff-libtiff", "test/images/miniswhite-1c-1b.tiff",
                                    "test/images/miniswhite-1c-1b.pbm", 0, 0}),
    [](const auto& info) {
      std::string name = fs::path(info.param.file).stem().string();
      std::replace_if(
          name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
      return name;
    });

TEST(JpegSamplesTest, TwelveBitJpegIsNotTaken) {
  std::optional<fs::path> suite = TestImagesDir("jpeg-libjpeg-turbo");
  if (!suite) GTEST_SKIP() << "../shared/testimages/jpeg-libjpeg-turbo is absent";
  EXPECT_EQ(ReadJpeg(ReadBytes(*suite / "testimages/monkey12.jpg")).status, ReadStatus::kNotMine);
}

TEST(TiffSamplesTest, EverySampleLoadsOrFailsCleanly) {
  std::optional<fs::path> suite = TestImagesDir("tiff-libtiff");
  if (!suite) GTEST_SKIP() << "../shared/testimages/tiff-libtiff is absent";
  std::set<std::string> loaded;
  for (const fs::path& file : FilesWithExtension(*suite / "test/images", {".tif", ".tiff"})) {
    std::string name = file.filename().string();
    std::vector<uint8_t> data = ReadBytes(file);
    ReadResult result = ReadTiff(data);
    if (name.starts_with("ojpeg")) {
      EXPECT_EQ(result.status, ReadStatus::kNotMine) << name;
    }
    if (result.status == ReadStatus::kDecoded) {
      EXPECT_EQ(result.image->depth(), 32);
      loaded.insert(name);
    }
  }
  for (const char* name :
       {"palette-1c-8b.tiff", "palette-1c-4b.tiff", "palette-1c-1b.tiff", "minisblack-1c-16b.tiff",
        "minisblack-2c-8b-alpha.tiff", "lzw-single-strip.tiff", "quad-lzw-compat.tiff",
        "quad-tile.jpg.tiff", "32bpp-None.tiff", "test_two_ifds.tif", "testfax4.tiff"}) {
    EXPECT_TRUE(loaded.count(name)) << name;
  }
}

// The suite's .conf files: the first frame's expected RGBA pixels.
std::map<std::string, std::string> ReadConf(const fs::path& path) {
  std::map<std::string, std::string> values;
  std::ifstream in(path);
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.starts_with("[")) {
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    size_t eq = line.find(" = ");
    if (eq != std::string::npos) values[section + "." + line.substr(0, eq)] = line.substr(eq + 3);
  }
  return values;
}

// Files that our rules refuse, and why.
const std::set<std::string> kRefusedGifs = {
    "image-outside-bg.gif",   // the first image leaves the logical screen
    "image-overlap-bg.gif",   // likewise
    "image-zero-width.gif",   // giflib will not read an image without pixels
    "image-zero-height.gif",  //
    "image-zero-size.gif",    //
    "max-width.gif",          // 65535 wide: beyond 32767
    "max-height.gif",         //
    "max-codes.gif",          // giflib stops at a full code table that is not cleared
    "no-data.gif",            // no image at all
};

// Files whose first frame the suite composes from several images, where we
// show the first image alone.
const std::set<std::string> kComposedGifs = {
    "images-combine.gif",
    "images-overlap.gif",
    "high-color.gif",
    "dispose-restore-previous.gif",
};

TEST(GifSuiteTest, FirstFramesMatchWhereTheyAreOpaque) {
  std::optional<fs::path> suite = TestImagesDir("gif-ancell-testsuite");
  if (!suite) GTEST_SKIP() << "../shared/testimages/gif-ancell-testsuite is absent";
  const fs::path dir = *suite / "test-suite";
  int compared = 0;
  for (const fs::path& conf_path : FilesWithExtension(dir, {".conf"})) {
    std::map<std::string, std::string> conf = ReadConf(conf_path);
    const std::string input = conf["config.input"];
    SCOPED_TRACE(input);
    std::optional<LoadedImage> image = DecodeImageData(ReadBytes(dir / input));
    if (kRefusedGifs.count(input)) {
      EXPECT_FALSE(image.has_value());
      continue;
    }
    std::string frames = conf["config.frames"];
    std::string first = frames.substr(0, frames.find(','));
    if (first.empty() || !conf.count(first + ".pixels")) continue;  // no frame to show
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width(), std::stoi(conf["config.width"]));
    EXPECT_EQ(image->height(), std::stoi(conf["config.height"]));
    if (kComposedGifs.count(input)) continue;
    std::vector<uint8_t> bytes = ReadBytes(dir / conf[first + ".pixels"]);
    ASSERT_EQ(bytes.size(), size_t{4} * image->width() * image->height());
    // The suite shows the background as transparent where we fill it with
    // the background colour: only its opaque pixels must match.
    int differences = 0;
    for (int y = 0; y < image->height(); ++y) {
      for (int x = 0; x < image->width(); ++x) {
        const uint8_t* p = &bytes[(static_cast<size_t>(y) * image->width() + x) * 4];
        if (p[3] != 255) continue;
        if (PixelAt(*image, x, y) != Rgba{p[0], p[1], p[2], 255}) ++differences;
      }
    }
    EXPECT_EQ(differences, 0);
    ++compared;
  }
  EXPECT_GT(compared, 30);
}

}  // namespace
}  // namespace quillon::testing
