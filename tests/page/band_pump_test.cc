// What the band pump promises every sink: the strip's rows [top, top + n)
// for bands of any height asked from the top, as pixels or as stored
// planes, from one source or many, and a source that fails midway failing
// its own file and stopping the strip at the band that reaches it.
#include "page/band_pump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/fill.h"
#include "image/worker_pool.h"
#include "page/ycc_strip.h"

namespace quillon {
namespace {

constexpr Color kBackground = 0x302010;  // red 0x10, green 0x20, blue 0x30

// The colour of a source's pixel: every row and column tell apart.
uint8_t Shade(int x, int y, int seed) { return static_cast<uint8_t>(x * 7 + y * 13 + seed * 31); }

// A picture made up as it is read, top row first; it fails (or throws) when
// a read reaches row `fail_at`.
class PatternSource : public PictureSource {
 public:
  PatternSource(int width, int height, int seed, int fail_at, bool throws)
      : width_(width), height_(height), seed_(seed), fail_at_(fail_at), throws_(throws) {}
  int width() const override { return width_; }
  int height() const override { return height_; }

  bool DrawNextRows(Image& target, int64_t x, int row, int count) override {
    if (Fails(count)) return false;
    for (int i = 0; i < count; ++i, ++next_) {
      uint8_t* p = target.Row(row + i) + x * 4;
      for (int c = 0; c < width_; ++c, p += 4) {
        p[0] = Shade(c, next_, seed_);
        p[1] = static_cast<uint8_t>(seed_);
        p[2] = static_cast<uint8_t>(255 - seed_);
      }
    }
    return true;
  }

  bool OffersYccRows() const override { return true; }
  bool ReadYccBand(const YccRows& band) override {
    const int count = std::min(kYccBandRows, height_ - next_);
    if (Fails(count)) return false;
    for (int i = 0; i < count; ++i) {
      for (int c = 0; c < width_; ++c) band.y[i * band.y_stride + c] = Shade(c, next_ + i, seed_);
    }
    for (int i = 0; i < count / 2; ++i) {
      std::memset(band.cb + i * band.c_stride, seed_, width_ / 2);
      std::memset(band.cr + i * band.c_stride, 255 - seed_, width_ / 2);
    }
    next_ += count;
    return true;
  }

 private:
  bool Fails(int count) {
    if (fail_at_ < 0 || next_ + count <= fail_at_) return false;
    if (throws_) throw std::runtime_error("decoder gave up");
    return true;
  }

  const int width_;
  const int height_;
  const int seed_;
  const int fail_at_;
  const bool throws_;
  int next_ = 0;
};

// One picture of a hand-made strip: where it goes, and where its file
// fails (-1: never).
struct Placement {
  Rect rect;
  int fail_at = -1;
  bool throws = false;
};

// The pieces of a strip of the given size, one source a picture.
struct HandMadeStrip {
  HandMadeStrip(int64_t width, int64_t height, const std::vector<Placement>& placements) {
    pieces.layout = {width, height, kBackground, {}};
    pieces.failed_midway = std::vector<std::atomic<bool>>(placements.size());
    for (size_t k = 0; k < placements.size(); ++k) {
      const Rect& r = placements[k].rect;
      sources.push_back(std::make_unique<PatternSource>(
          static_cast<int>(r.width), static_cast<int>(r.height), static_cast<int>(k + 1),
          placements[k].fail_at, placements[k].throws));
      pieces.pieces.push_back({k, r, sources.back().get(), 0});
    }
  }

  StripPieces pieces;
  std::vector<std::unique_ptr<PatternSource>> sources;
};

// The strip's blue at (x, y) as the placements draw it.
uint8_t ExpectedBlue(const std::vector<Placement>& placements, int64_t x, int64_t y) {
  for (size_t k = 0; k < placements.size(); ++k) {
    const Rect& r = placements[k].rect;
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) {
      return Shade(static_cast<int>(x - r.x), static_cast<int>(y - r.y), static_cast<int>(k + 1));
    }
  }
  return BlueOf(kBackground);
}

// The same as luma, which the planes carry.
uint8_t ExpectedLuma(const std::vector<Placement>& placements, int64_t x, int64_t y) {
  for (size_t k = 0; k < placements.size(); ++k) {
    const Rect& r = placements[k].rect;
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) {
      return Shade(static_cast<int>(x - r.x), static_cast<int>(y - r.y), static_cast<int>(k + 1));
    }
  }
  return YccOf(RedOf(kBackground), GreenOf(kBackground), BlueOf(kBackground))[0];
}

struct PumpCase {
  const char* name;
  int64_t width;
  int64_t height;
  std::vector<Placement> placements;
  std::vector<int> band_heights;  // asked for in turn, the last repeated
  size_t buffers;                 // the stream draws one band fewer ahead
};

// Pictures side by side with odd sizes, one under another across band
// edges, and a single picture filling the strip.
const std::vector<Placement> kSideBySide = {{{4, 3, 10, 21}}, {{18, 2, 7, 30}}, {{29, 5, 12, 9}}};
const std::vector<Placement> kStacked = {{{2, 2, 20, 17}}, {{2, 21, 14, 12}}, {{4, 35, 9, 1}}};
const std::vector<Placement> kOne = {{{0, 0, 24, 40}}};

class PixelPumpTest : public ::testing::TestWithParam<PumpCase> {};

// Each band straight from the pump (any heights), or from a stream that
// draws ahead into `buffers` buffers (one height).
TEST_P(PixelPumpTest, BandsHoldTheStripsRows) {
  const PumpCase& c = GetParam();
  HandMadeStrip strip(c.width, c.height, c.placements);
  const size_t buffers = std::max<size_t>(c.buffers, 1);
  std::unique_ptr<PixelBands> bands = PixelBands::Make(buffers, strip.pieces.layout, strip.pieces);
  ASSERT_TRUE(bands);
  BandPump pump(strip.pieces, *bands);
  const ProgressCallback progress;
  Stopper stopper(progress);
  BandStream stream(pump, stopper, buffers);
  size_t asked = 0;
  for (int64_t top = 0; top < c.height;) {
    const int count = static_cast<int>(std::min<int64_t>(
        c.band_heights[std::min(asked++, c.band_heights.size() - 1)], c.height - top));
    std::optional<size_t> buffer = 0;
    if (c.buffers == 0) {
      ASSERT_TRUE(pump.DrawBand(0, top, count)) << "band at " << top;
    } else {
      buffer = stream.Rows(top, count);
    }
    ASSERT_TRUE(buffer) << "band at " << top;
    for (int i = 0; i < count; ++i) {
      const uint8_t* row = bands->Rows(*buffer, i);
      for (int64_t x = 0; x < c.width; ++x) {
        ASSERT_EQ(row[x * 4], ExpectedBlue(c.placements, x, top + i))
            << "x " << x << ", y " << top + i;
      }
    }
    top += count;
  }
  EXPECT_FALSE(strip.pieces.any_failed.load());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PixelPumpTest,
    ::testing::Values(PumpCase{"SideBySideAheadInFullBands", 44, 37, kSideBySide, {16}, 2},
                      PumpCase{"SideBySideTwoAheadInBandsOfOneRow", 44, 37, kSideBySide, {1}, 3},
                      PumpCase{"StackedTwoAheadInBandsOfThree", 28, 38, kStacked, {3}, 3},
                      PumpCase{"StackedInUnevenBands", 28, 38, kStacked, {3, 16, 7, 1, 11}, 0},
                      PumpCase{"OneSourceInBandsOfFive", 24, 40, kOne, {5}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The pictures are read from the top down: a band that does not start
// where the last one ended is refused, never filled with other rows.
TEST(PixelPumpTest, ABandOutOfOrderIsRefused) {
  HandMadeStrip strip(44, 37, kSideBySide);
  std::unique_ptr<PixelBands> bands = PixelBands::Make(2, strip.pieces.layout, strip.pieces);
  ASSERT_TRUE(bands);
  BandPump pump(strip.pieces, *bands);
  const ProgressCallback progress;
  Stopper stopper(progress);
  BandStream stream(pump, stopper, 2);
  ASSERT_TRUE(stream.Rows(0, 8));
  EXPECT_FALSE(stream.Rows(0, 8));
  EXPECT_FALSE(stream.Rows(16, 8));
  const std::optional<size_t> next = stream.Rows(8, 8);
  ASSERT_TRUE(next);
  EXPECT_EQ(bands->Rows(*next, 0)[4 * 4], ExpectedBlue(kSideBySide, 4, 8));
}

// Opened once by one thread, waited for by another (for at most a few
// seconds, so that a pump that never opens it fails rather than hangs).
class Gate {
 public:
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  bool WaitOpen() {
    std::unique_lock lock(mutex_);
    return opened_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// A pattern that waits at its first rows until `wait` opens, or opens
// `opens` once it has drawn more than `open_after` rows.
class GatedSource : public PictureSource {
 public:
  GatedSource(int width, int height, int seed, Gate* wait, Gate* opens, int open_after)
      : pattern_(width, height, seed, -1, false),
        wait_(wait),
        opens_(opens),
        open_after_(open_after) {}
  int width() const override { return pattern_.width(); }
  int height() const override { return pattern_.height(); }
  bool DrawNextRows(Image& target, int64_t x, int row, int count) override {
    if (wait_ != nullptr && drawn_ == 0 && !wait_->WaitOpen()) waited_out = true;
    const bool drawn = pattern_.DrawNextRows(target, x, row, count);
    drawn_ += count;
    if (opens_ != nullptr && drawn_ > open_after_) opens_->Open();
    return drawn;
  }

  bool waited_out = false;

 private:
  PatternSource pattern_;
  Gate* const wait_;
  Gate* const opens_;
  const int open_after_;
  int drawn_ = 0;
};

// Each picture is read from its top down, but a picture need not wait for
// the others at a band's end: while the first picture's top band is still
// being drawn, the second goes on to its next band. Here the first one's
// top band ends only once the second's next band is drawn.
TEST(PixelPumpTest, APictureGoesOnToItsNextBandWhileAnotherIsStillDrawn) {
  if (WorkerPool::Shared().concurrency() < 2) GTEST_SKIP() << "no helper beside the sink";
  const std::vector<Placement> placements = {{{2, 0, 10, 32}}, {{20, 0, 10, 32}}};
  Gate gate;
  GatedSource first(10, 32, 1, &gate, nullptr, 0);
  GatedSource second(10, 32, 2, nullptr, &gate, kBandRows);
  StripPieces pieces;
  pieces.layout = {32, 32, kBackground, {}};
  pieces.failed_midway = std::vector<std::atomic<bool>>(2);
  pieces.pieces = {{0, placements[0].rect, &first, 0}, {1, placements[1].rect, &second, 0}};
  std::unique_ptr<PixelBands> bands = PixelBands::Make(2, pieces.layout, pieces);
  ASSERT_TRUE(bands);
  BandPump pump(pieces, *bands);
  const ProgressCallback progress;
  Stopper stopper(progress);
  BandStream stream(pump, stopper, 2);
  for (int64_t top = 0; top < 32; top += kBandRows) {
    const std::optional<size_t> buffer = stream.Rows(top, kBandRows);
    ASSERT_TRUE(buffer) << "band at " << top;
    for (int i = 0; i < kBandRows; ++i) {
      for (const int64_t x : {2, 11, 20, 29}) {
        ASSERT_EQ(bands->Rows(*buffer, i)[x * 4], ExpectedBlue(placements, x, top + i))
            << "x " << x << ", y " << top + i;
      }
    }
  }
  EXPECT_FALSE(first.waited_out);
}

// A writer of planes that writes the strip's luma rows as they are.
bool WriteLuma(const YccRowSource& source, int width, int height, std::FILE* file,
               const ProgressCallback&) {
  for (int top = 0; top < height; top += kYccBandRows) {
    const std::optional<YccRows> band = source(top);
    if (!band) return false;
    for (int i = 0; i < std::min(kYccBandRows, height - top); ++i) {
      if (std::fwrite(band->y + i * band->y_stride, 1, width, file) != static_cast<size_t>(width))
        return false;
    }
  }
  return true;
}

// Bands a writer of planes took before it was stopped.
int64_t planes_handed_over = 0;

bool CountBands(const YccRowSource& source, int, int height, std::FILE*, const ProgressCallback&) {
  for (int top = 0; top < height; top += kYccBandRows, ++planes_handed_over) {
    if (!source(top)) return false;
  }
  return true;
}

// Planes come in the encoder's bands of 16 rows from even rows; pictures
// sit at even places with even sizes.
TEST(PlanesPumpTest, BandsHoldEachPicturesPlanesWhereItSits) {
  const std::vector<Placement> placements = {{{2, 2, 10, 20}}, {{14, 6, 6, 30}}, {{2, 24, 8, 12}}};
  HandMadeStrip strip(22, 38, placements);
  ASSERT_TRUE(CanPassYccPlanes(strip.pieces));
  const std::string path = ::testing::TempDir() + "/planes_pump.jpg";
  const ProgressCallback progress;
  Stopper stopper(progress);
  int error = 0;
  ASSERT_TRUE(WriteYccStrip(strip.pieces, WriteLuma, path, stopper, progress, &error));
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> luma((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
  ASSERT_EQ(luma.size(), 22u * 38u);
  for (int64_t y = 0; y < 38; ++y) {
    for (int64_t x = 0; x < 22; ++x) {
      ASSERT_EQ(static_cast<uint8_t>(luma[y * 22 + x]), ExpectedLuma(placements, x, y))
          << "x " << x << ", y " << y;
    }
  }
}

struct FailureCase {
  const char* name;
  bool planes;
  bool throws;
  int fail_at;           // row of the second picture where its file fails
  int64_t bands_before;  // whole bands handed over before the failing one
};

class PumpFailureTest : public ::testing::TestWithParam<FailureCase> {};

// The second of three pictures fails at a row: the bands above it come
// through, the band that reaches it does not, and only its file is marked.
TEST_P(PumpFailureTest, AFileFailingMidwayFailsItselfAtItsBand) {
  const FailureCase& c = GetParam();
  const std::vector<Placement> placements = {
      {{2, 2, 10, 44}}, {{14, 2, 8, 44}, c.fail_at, c.throws}, {{24, 2, 6, 44}}};
  HandMadeStrip strip(32, 48, placements);
  const ProgressCallback progress;
  Stopper stopper(progress);
  int64_t handed_over = 0;
  if (c.planes) {
    planes_handed_over = 0;
    int error = 0;
    EXPECT_FALSE(WriteYccStrip(strip.pieces, CountBands,
                               ::testing::TempDir() + "/failing_planes.jpg", stopper, progress,
                               &error));
    handed_over = planes_handed_over;
  } else {
    std::unique_ptr<PixelBands> bands = PixelBands::Make(2, strip.pieces.layout, strip.pieces);
    ASSERT_TRUE(bands);
    BandPump pump(strip.pieces, *bands);
    BandStream stream(pump, stopper, 2);
    for (int64_t top = 0; top < 48 && stream.Rows(top, kBandRows); top += kBandRows) {
      ++handed_over;
    }
  }
  EXPECT_EQ(handed_over, c.bands_before);
  EXPECT_TRUE(strip.pieces.any_failed.load());
  EXPECT_FALSE(strip.pieces.failed_midway[0].load());
  EXPECT_TRUE(strip.pieces.failed_midway[1].load());
  EXPECT_FALSE(strip.pieces.failed_midway[2].load());
}

INSTANTIATE_TEST_SUITE_P(Cases, PumpFailureTest,
                         ::testing::Values(FailureCase{"PixelsAtTheTop", false, false, 0, 0},
                                           FailureCase{"PixelsInTheThirdBand", false, false, 33, 2},
                                           FailureCase{"PixelsByAThrow", false, true, 20, 1},
                                           FailureCase{"PlanesInTheSecondBand", true, false, 20, 1},
                                           FailureCase{"PlanesByAThrow", true, true, 40, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon
