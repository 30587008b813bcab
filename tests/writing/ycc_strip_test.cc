// JPEG strips of JPEG files made from the files' stored planes: the planes
// through the reader and the writer, which strips take that way, and that
// they lose no more than the way through pixels.
#include "page/ycc_strip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imagefiles/codec_registry.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/image_writing.h"
#include "imagefiles/jpeg_reader.h"
#include "imagefiles/jpeg_writer.h"
#include "page/strip_engine.h"
#include "tests/support/test_paths.h"
#include "tests/writing/test_images.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
constexpr StripOrientation kH = StripOrientation::kHorizontal;
constexpr StripOrientation kV = StripOrientation::kVertical;

// Smooth shades with a hard diagonal edge, as photos have both; `tint`
// tells the files apart.
Image PhotoLike(int width, int height, int tint) {
  Image image = testing::SolidImage(width, height, {0, 0, 0, 255});
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.Row(y) + 4 * x;
      const bool edge = x + y > (width + height) / 2;
      p[0] = static_cast<uint8_t>((x * 255 / width + tint) % 256);
      p[1] = static_cast<uint8_t>(edge ? 40 : 200 - y * 150 / height);
      p[2] = static_cast<uint8_t>((tint * 3 + (x + y) * 2) % 256);
    }
  }
  return image;
}

std::string SaveJpeg(const fs::path& dir, const std::string& name, const Image& image) {
  const std::string path = (dir / name).string();
  EXPECT_TRUE(SaveImageFile(image, path, ImageFormat::Jpeg));
  return path;
}

StripPlan PlanOf(const std::vector<std::string>& paths, int64_t margin,
                 StripOrientation orientation, Color background = 0xFFFFFF) {
  StripPlan plan;
  plan.margin = margin;
  plan.orientation = orientation;
  plan.background = background;
  for (size_t i = 0; i < paths.size(); ++i) {
    plan.pictures.push_back({static_cast<int64_t>(i) + 1, paths[i], ""});
  }
  return plan;
}

// Mean squared difference over the colour samples of two images of one
// size, of 24 or 32 bits.
double MeanSquaredError(const Image& a, const Image& b) {
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      for (int c = 0; c < 3; ++c) {
        const double d = testing::PixelAt(a, x, y)[c] - testing::PixelAt(b, x, y)[c];
        sum += d * d;
      }
    }
  }
  return sum / (3.0 * a.width() * a.height());
}

LoadedImage Decoded(const fs::path& path) {
  std::optional<LoadedImage> image = LoadImageFile(path.string());
  EXPECT_TRUE(image.has_value()) << path;
  return image ? std::move(*image) : testing::SolidImage(1, 1, {});
}

TEST(YccOfTest, GivesTheEncodersOwnSamples) {
  EXPECT_EQ(YccOf(255, 255, 255), (std::array<uint8_t, 3>{255, 128, 128}));
  EXPECT_EQ(YccOf(0, 0, 0), (std::array<uint8_t, 3>{0, 128, 128}));
  EXPECT_EQ(YccOf(255, 0, 0), (std::array<uint8_t, 3>{76, 85, 255}));
  EXPECT_EQ(YccOf(0x40, 0x80, 0x20), (std::array<uint8_t, 3>{98, 91, 104}));
}

// Planes written with the writer come back from the reader as they went
// in, but for the loss of a JPEG at quality 70 on smooth shades.
TEST(YccPlanesTest, WriterAndReaderPassThePlanes) {
  constexpr int kWidth = 40;  // off the 16-pixel blocks: padded rows
  constexpr int kHeight = 36;
  const size_t stride = YccLumaStride(kWidth);
  std::vector<uint8_t> luma(stride * kYccBandRows);
  std::vector<uint8_t> blue(stride / 2 * kYccBandRows / 2);
  std::vector<uint8_t> red(blue.size());
  auto luma_at = [](int x, int y) { return static_cast<uint8_t>(40 + 3 * x + 2 * y); };
  const YccRowSource source = [&](int top) -> std::optional<YccRows> {
    for (int y = 0; y < kYccBandRows; ++y) {
      for (size_t x = 0; x < stride; ++x) luma[y * stride + x] = luma_at(x, top + y);
    }
    std::fill(blue.begin(), blue.end(), 90);
    std::fill(red.begin(), red.end(), 170);
    return YccRows{luma.data(), stride, blue.data(), red.data(), stride / 2};
  };
  const fs::path path = testing::MakeTempDir() / "planes.jpg";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(WriteJpegYccRows(source, kWidth, kHeight, file));
  ASSERT_EQ(std::fclose(file), 0);

  const std::vector<uint8_t> bytes = testing::ReadBytes(path);
  std::unique_ptr<JpegRowDecoder> decoder = JpegRowDecoder::Open(bytes, 4);
  ASSERT_TRUE(decoder && decoder->OffersYccRows());
  ASSERT_EQ(decoder->width(), kWidth);
  ASSERT_EQ(decoder->height(), kHeight);
  for (int top = 0; top < kHeight; top += kYccBandRows) {
    ASSERT_TRUE(decoder->ReadYccRows({luma.data(), stride, blue.data(), red.data(), stride / 2}));
    for (int y = 0; y < std::min(kYccBandRows, kHeight - top); ++y) {
      for (int x = 0; x < kWidth; ++x) {
        EXPECT_NEAR(luma[y * stride + x], luma_at(x, top + y), 3) << x << ", " << top + y;
      }
    }
    for (int x = 0; x < kWidth / 2; ++x) {
      EXPECT_NEAR(blue[x], 90, 1);
      EXPECT_NEAR(red[x], 170, 1);
    }
  }
  EXPECT_FALSE(decoder->ReadYccRows({luma.data(), stride, blue.data(), red.data(), stride / 2}));
  // Pixels and planes are never mixed on one decoder.
  EXPECT_FALSE(decoder->ReadRows(luma.data(), stride, 1));
}

TEST(YccPlanesTest, RowsOnceReadOfferNoPlanes) {
  const fs::path dir = testing::MakeTempDir();
  const std::vector<uint8_t> bytes =
      testing::ReadBytes(SaveJpeg(dir, "a.jpg", PhotoLike(32, 32, 0)));
  std::unique_ptr<JpegRowDecoder> decoder = JpegRowDecoder::Open(bytes, 4);
  ASSERT_TRUE(decoder && decoder->OffersYccRows());
  std::vector<uint8_t> row(32 * 4 * kYccBandRows * 2);
  ASSERT_TRUE(decoder->ReadRows(row.data(), 32 * 4, 1));
  EXPECT_FALSE(decoder->OffersYccRows());
  EXPECT_FALSE(decoder->ReadYccRows({row.data(), 32, row.data(), row.data(), 16}));
}

struct YccCase {
  std::string name;
  int64_t margin;
  StripOrientation orientation;
  Color background;
  std::vector<std::pair<int, int>> sizes;  // of the JPEG files, in slot order
};

void PrintTo(const YccCase& c, std::ostream* out) { *out << c.name; }

class YccStripTest : public ::testing::TestWithParam<YccCase> {};

// The strip from the planes is the exact strip but for a JPEG's loss, and
// loses no more than the way through pixels (compose, then encode), whose
// file it does not repeat byte for byte.
TEST_P(YccStripTest, LosesNoMoreThanThePixelWay) {
  const YccCase& c = GetParam();
  const fs::path dir = testing::MakeTempDir();
  std::vector<std::string> files;
  for (size_t i = 0; i < c.sizes.size(); ++i) {
    const auto [w, h] = c.sizes[i];
    files.push_back(SaveJpeg(dir, "in" + std::to_string(i) + ".jpg",
                             PhotoLike(w, h, static_cast<int>(i) * 70)));
  }
  const StripPlan plan = PlanOf(files, c.margin, c.orientation, c.background);
  StripOutcome exact = ComposeStripCanvas(plan, {});
  ASSERT_EQ(exact.kind, StripOutcome::Kind::kDone);
  ASSERT_TRUE(SaveImageFile(*exact.canvas, (dir / "pixels.jpg").string(), ImageFormat::Jpeg));

  const StripOutcome outcome =
      WriteStripFile(plan, (dir / "planes.jpg").string(), ImageFormat::Jpeg, {});

  ASSERT_EQ(outcome.kind, StripOutcome::Kind::kDone);
  EXPECT_TRUE(outcome.failed.empty());
  const LoadedImage planes = Decoded(dir / "planes.jpg");
  const LoadedImage pixels = Decoded(dir / "pixels.jpg");
  ASSERT_EQ(planes.width(), exact.canvas->width());
  ASSERT_EQ(planes.height(), exact.canvas->height());
  EXPECT_NE(testing::ReadBytes(dir / "planes.jpg"), testing::ReadBytes(dir / "pixels.jpg"));
  const double planes_error = MeanSquaredError(planes, *exact.canvas);
  const double pixels_error = MeanSquaredError(pixels, *exact.canvas);
  // A misplaced, missing or shifted band of any image would cost thousands.
  EXPECT_LE(planes_error, pixels_error * 1.02) << planes_error << " against " << pixels_error;
  // A corner block of the background alone is the background.
  if (c.margin >= 16) {
    EXPECT_EQ(testing::PixelAt(planes, 0, 0), testing::PixelAt(pixels, 0, 0));
    EXPECT_EQ(testing::PixelAt(planes, planes.width() - 1, planes.height() - 1),
              testing::PixelAt(pixels, planes.width() - 1, planes.height() - 1));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, YccStripTest,
    ::testing::Values(
        // Heights off the 16-row bands, so that each image's bands straddle
        // the strip's, and widths off the blocks.
        YccCase{"Horizontal", 10, kH, 0xFFFFFF, {{64, 48}, {98, 34}, {40, 70}, {30, 18}}},
        YccCase{"Vertical", 10, kV, 0xFFFFFF, {{64, 48}, {98, 34}, {40, 70}}},
        // The images touch the strip's edges: the padding repeats them.
        YccCase{"NoMargin", 0, kH, 0xFFFFFF, {{50, 38}, {22, 38}}},
        YccCase{"ColouredBackground", 16, kH, 0x408020, {{64, 48}, {34, 66}}},
        YccCase{"ColouredVertical", 16, kV, 0x102030, {{34, 66}, {64, 48}}}),
    [](const auto& info) { return info.param.name; });

struct PixelWayCase {
  std::string name;
  int64_t margin;
  std::vector<std::string> files;  // "jpg W H" or "png W H"
};

void PrintTo(const PixelWayCase& c, std::ostream* out) { *out << c.name; }

class PixelWayTest : public ::testing::TestWithParam<PixelWayCase> {};

// Where a chroma sample would mix an image with the background or another
// file, or a file has no planes to give, the strip goes the way of pixels:
// the file is the canvas's, byte for byte.
TEST_P(PixelWayTest, StripsThatCannotPassPlanesAreTheCanvas) {
  const PixelWayCase& c = GetParam();
  const fs::path dir = testing::MakeTempDir();
  std::vector<std::string> files;
  for (size_t i = 0; i < c.files.size(); ++i) {
    char ext[4] = {};
    int w = 0;
    int h = 0;
    ASSERT_EQ(std::sscanf(c.files[i].c_str(), "%3s %d %d", ext, &w, &h), 3);
    const std::string path = (dir / ("in" + std::to_string(i) + "." + ext)).string();
    const ImageFormat format = std::string(ext) == "png" ? ImageFormat::Png : ImageFormat::Jpeg;
    ASSERT_TRUE(SaveImageFile(PhotoLike(w, h, static_cast<int>(i) * 50), path, format));
    files.push_back(path);
  }
  const StripPlan plan = PlanOf(files, c.margin, kH);
  StripOutcome canvas = ComposeStripCanvas(plan, {});
  ASSERT_EQ(canvas.kind, StripOutcome::Kind::kDone);
  ASSERT_TRUE(SaveImageFile(*canvas.canvas, (dir / "canvas.jpg").string(), ImageFormat::Jpeg));

  ASSERT_EQ(WriteStripFile(plan, (dir / "strip.jpg").string(), ImageFormat::Jpeg, {}).kind,
            StripOutcome::Kind::kDone);

  EXPECT_EQ(testing::ReadBytes(dir / "strip.jpg"), testing::ReadBytes(dir / "canvas.jpg"));
}

INSTANTIATE_TEST_SUITE_P(Layouts, PixelWayTest,
                         ::testing::Values(PixelWayCase{"OddWidth", 10, {"jpg 64 48", "jpg 37 48"}},
                                           PixelWayCase{
                                               "OddHeight", 10, {"jpg 64 48", "jpg 38 45"}},
                                           PixelWayCase{"OddMargin", 9, {"jpg 64 48", "jpg 38 44"}},
                                           PixelWayCase{"APng", 10, {"jpg 64 48", "png 38 44"}}),
                         [](const auto& info) { return info.param.name; });

// Planes that fail at their third band, as a file whose data breaks off.
class FailingPlanes : public PictureSource {
 public:
  int width() const override { return 40; }
  int height() const override { return 60; }
  bool DrawNextRows(Image&, int64_t, int, int) override { return false; }
  bool OffersYccRows() const override { return bands_ == 0; }
  bool ReadYccBand(const YccRows&) override { return ++bands_ < 3; }

 private:
  int bands_ = 0;
};

// A file that fails midway is found while the planes stream: the strip is
// made again without it. quillon-strip's rule names it alone: the real
// files, read on to their end through their planes, pass.
TEST(YccStripFailureTest, FileFailingMidwayIsLeftOutAndNamed) {
  const fs::path dir = testing::MakeTempDir();
  const std::string a = SaveJpeg(dir, "a.jpg", PhotoLike(64, 48, 0));
  const std::string b = SaveJpeg(dir, "b.jpg", PhotoLike(96, 80, 90));
  StripRequest request;
  request.open = [](const std::string& path) -> std::unique_ptr<PictureSource> {
    if (path == "bad") return std::make_unique<FailingPlanes>();
    return OpenFileSource(path);
  };
  ASSERT_EQ(WriteStripFile(PlanOf({a, a}, 10, kH), (dir / "without.jpg").string(),
                           ImageFormat::Jpeg, request)
                .kind,
            StripOutcome::Kind::kDone);

  const StripOutcome outcome = WriteStripFile(
      PlanOf({a, "bad", a}, 10, kH), (dir / "strip.jpg").string(), ImageFormat::Jpeg, request);

  EXPECT_EQ(outcome.kind, StripOutcome::Kind::kDone);
  EXPECT_EQ(outcome.failed, std::vector<std::string>{"bad"});
  EXPECT_EQ(testing::ReadBytes(dir / "strip.jpg"), testing::ReadBytes(dir / "without.jpg"));

  request.all_or_nothing = true;
  const StripOutcome strict = WriteStripFile(
      PlanOf({a, "bad", b, a}, 10, kH), (dir / "strict.jpg").string(), ImageFormat::Jpeg, request);
  EXPECT_EQ(strict.kind, StripOutcome::Kind::kFailedFiles);
  EXPECT_EQ(strict.failed, std::vector<std::string>{"bad"});
  EXPECT_FALSE(fs::exists(dir / "strict.jpg"));
}

// A picture that offers planes and counts the rows decoded.
class CountedPlanes : public PictureSource {
 public:
  explicit CountedPlanes(std::atomic<int>* rows) : rows_(rows) {}
  int width() const override { return 40; }
  int height() const override { return 2000; }
  bool DrawNextRows(Image&, int64_t, int, int) override { return false; }
  bool OffersYccRows() const override { return true; }
  bool ReadYccBand(const YccRows&) override {
    *rows_ += kYccBandRows;
    return true;
  }

 private:
  std::atomic<int>* rows_;
};

// Once the stop comes, no picture begins another band: at most the one
// under way on each is finished.
TEST(YccStripStopTest, EndsWithinOneBandOfEachPicture) {
  for (StripOrientation orientation : {kH, kV}) {
    constexpr int kFiles = 3;
    std::atomic<int> rows = 0;
    int rows_at_stop = -1;
    StripRequest request;
    request.open = [&rows](const std::string&) { return std::make_unique<CountedPlanes>(&rows); };
    request.progress = [&](double) {
      if (rows_at_stop < 0 && rows >= 300) rows_at_stop = rows;
      return rows_at_stop < 0;
    };
    const fs::path out = testing::MakeTempDir() / "out.jpg";

    const StripOutcome outcome =
        WriteStripFile(PlanOf(std::vector<std::string>(kFiles, "f"), 10, orientation), out.string(),
                       ImageFormat::Jpeg, request);

    EXPECT_EQ(outcome.kind, StripOutcome::Kind::kStopped);
    ASSERT_GE(rows_at_stop, 300);
    EXPECT_LE(rows - rows_at_stop, kYccBandRows * kFiles);
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace quillon
