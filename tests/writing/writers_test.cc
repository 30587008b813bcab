// The bytes that the three writers produce, and their round trips through
// our own readers.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "imagefiles/bmp_writer.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/jpeg_writer.h"
#include "imagefiles/png_writer.h"
#include "tests/support/test_paths.h"
#include "tests/writing/test_images.h"

namespace quillon {
namespace {

using testing::Bgra;
using testing::PatternImage;
using testing::PixelAt;
using testing::SolidImage;
using Bytes = std::vector<uint8_t>;

using Writer = bool (*)(const Image&, std::FILE*, const ProgressCallback&);

// Runs `write` on a temporary file and returns what it wrote; empty when it
// fails.
Bytes Written(const std::function<bool(std::FILE*)>& write) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return {};
  Bytes bytes;
  if (write(file) && std::fflush(file) == 0) {
    // The file position serves as the size, so `write` must leave it at the end of its output.
    const long size = std::ftell(file);
    bytes.resize(static_cast<size_t>(size));
    std::rewind(file);
    // A short read is reported like a failed writer, as no bytes, so a test never examines a
    // half-filled buffer.
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
  }
  std::fclose(file);
  return bytes;
}

Bytes Encode(Writer write, const Image& image, const ProgressCallback& progress = {}) {
  // Capturing by reference is enough here, because Written calls the lambda before it returns.
  return Written([&](std::FILE* file) { return write(image, file, progress); });
}

// Keeps what a writer reports, and notices two threads reporting at once.
class ProgressRecorder {
 public:
  // The callback keeps `this`, so the recorder must outlive the encoding that uses it.
  ProgressCallback Callback() {
    return [this](double fraction) {
      // A failed try means another thread is inside the callback at this moment. The overlap is
      // noted, and then the lock is awaited so that the value is still recorded.
      std::unique_lock lock(mutex_, std::try_to_lock);
      if (!lock.owns_lock()) {
        overlapped_ = true;
        lock.lock();
      }
      values_.push_back(fraction);
      return true;
    };
  }
  // Each value above the one before, the last exactly 1.
  void ExpectRisingToOne() const {
    // Reads the values without the mutex, so call it after the writer has returned. The assertion
    // leaves the function on an empty list, where front() and back() would be undefined.
    ASSERT_FALSE(values_.empty());
    EXPECT_GT(values_.front(), 0.0);
    // The comparison is strict, so a fraction reported twice fails as well as one that goes back.
    for (size_t i = 1; i < values_.size(); ++i) EXPECT_GT(values_[i], values_[i - 1]) << i;
    EXPECT_EQ(values_.back(), 1.0);
    EXPECT_FALSE(overlapped_) << "two threads reported at once";
  }
  size_t count() const { return values_.size(); }

 private:
  std::mutex mutex_;
  std::vector<double> values_;
  // Atomic because it is set by a thread that does not yet hold the mutex.
  std::atomic<bool> overlapped_{false};
};

uint32_t BigEndian32(const Bytes& b, size_t at) {
  // Each byte is widened before its shift; a plain uint8_t would become a signed int, and 0x80 or
  // more shifted by 24 would reach the sign bit. The bytes 0, 0, 1, 44 give 300.
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
// The BMP counterpart, lowest byte first: 454 is stored as C6 01 00 00. As above, at + 3 must lie
// inside the vector.
uint32_t LittleEndian32(const Bytes& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}

// `format` may be null when a test has no interest in the detected type.
std::optional<LoadedImage> Decode(const Bytes& bytes, std::string_view* format) {
  return DecodeImageData(std::span(bytes.data(), bytes.size()), format);
}

// ---- BMP ----

TEST(BmpWriterTest, TenByTenImageIs454BytesBottomRowFirst) {
  // 10 x 10 pixels of 4 bytes make 400, and 54 bytes of headers before them bring the file to 454.
  Image image = PatternImage(10, 10);

  const Bytes bmp = Encode(WriteBmp, image);

  ASSERT_EQ(bmp.size(), 454u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  // Maps a byte offset to the 32-bit value expected there. The positive height at offset 22 is
  // what tells a reader that the bottom row comes first.
  const std::map<size_t, uint32_t> fields = {{2, 454}, {6, 0},   {10, 54}, {14, 40},
                                             {18, 10}, {22, 10}, {30, 0},  {34, 400},
                                             {38, 0},  {42, 0},  {46, 0},  {50, 0}};
  for (const auto& [offset, value] : fields)
    EXPECT_EQ(LittleEndian32(bmp, offset), value) << offset;
  // These two fields are 16 bits wide, so a 32-bit read at 26 would mix them.
  EXPECT_EQ(bmp[26] | bmp[27] << 8, 1);   // planes
  EXPECT_EQ(bmp[28] | bmp[29] << 8, 32);  // bits per pixel
  for (int file_row = 0; file_row < 10; ++file_row) {
    // File row 0 must equal image row 9. A row is 40 bytes, already a multiple of four, so no
    // padding comes between rows.
    const uint8_t* stored = image.Row(9 - file_row);  // alpha as stored, too
    EXPECT_TRUE(std::equal(stored, stored + 40, bmp.begin() + 54 + 40 * file_row)) << file_row;
  }
}

// ---- PNG ----

struct PngChunk {
  std::string type;
  Bytes data;
};

std::vector<PngChunk> PngChunks(const Bytes& png) {
  std::vector<PngChunk> chunks;
  // Skips the 8-byte signature. Each chunk then costs 12 bytes besides its data: length, type and
  // CRC. An IHDR with 13 bytes of data thus puts the next chunk at 8 + 25 = 33.
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const uint32_t length = BigEndian32(png, at);
    // A chunk that claims more bytes than remain ends the walk and is left out, so a truncated
    // file shows up as a missing chunk. The CRC is stepped over, not checked.
    if (at + 12 + length > png.size()) break;
    chunks.push_back({std::string(png.begin() + at + 4, png.begin() + at + 8),
                      Bytes(png.begin() + at + 8, png.begin() + at + 8 + length)});
    at += 12 + length;
  }
  return chunks;
}

TEST(PngWriterTest, WritesOnlyHeaderDataAndEndChunks) {
  const Bytes png = Encode(WritePng, SolidImage(300, 7, {1, 2, 3, 255}));  // opaque

  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(Bytes(png.begin(), png.begin() + 8),
            (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
  std::vector<std::string> types;
  for (const PngChunk& chunk : PngChunks(png)) {
    // Runs of one type count once, so the number of IDAT chunks is free, but a chunk out of order
    // or of another type changes the list.
    if (types.empty() || types.back() != chunk.type) types.push_back(chunk.type);
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  // Copied, because the vector that PngChunks returns is gone after this statement.
  const PngChunk ihdr = PngChunks(png).front();
  // 300 x 7, bit depth 8, colour type 6, compression 0, filter 0, no interlace.
  EXPECT_EQ(ihdr.data, (Bytes{0, 0, 1, 44, 0, 0, 0, 7, 8, 6, 0, 0, 0}));
}

TEST(PngWriterTest, RowsAreUnfilteredRgbaMarkedMaximumCompression) {
  Image image = PatternImage(37, 5);

  const Bytes png = Encode(WritePng, image);

  // The zlib stream runs across IDAT chunks without regard to their borders, so their data must be
  // joined before it can be inflated.
  Bytes stream;
  for (const PngChunk& chunk : PngChunks(png)) {
    if (chunk.type == "IDAT") stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
  }
  ASSERT_GE(stream.size(), 2u);
  // The top two bits of the second zlib byte state the compression level; 3 is the highest.
  EXPECT_EQ(stream[1] >> 6, 3) << "zlib header does not say maximum compression";
  const size_t row_bytes = 1 + 4 * 37;
  // One byte more than the expected 5 * 149 = 745, so a stream that inflates to too much is
  // noticed instead of just filling the buffer.
  Bytes raw(row_bytes * 5 + 1);
  uLongf raw_size = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &raw_size, stream.data(), stream.size()), Z_OK);
  ASSERT_EQ(raw_size, row_bytes * 5);
  for (int y = 0; y < 5; ++y) {
    const uint8_t* row = raw.data() + y * row_bytes;
    EXPECT_EQ(row[0], 0) << "filter of row " << y;
    for (int x = 0; x < 37; ++x) {
      const Bgra p = PixelAt(image, x, y);
      // PNG stores red first and the image blue first, hence the offsets 2, 1, 0 within a pixel.
      const Bgra written = {row[1 + 4 * x + 2], row[1 + 4 * x + 1], row[1 + 4 * x],
                            row[1 + 4 * x + 3]};
      ASSERT_EQ(written, p) << x << ", " << y;
    }
  }
}

// ---- PNG on several workers ----

// The image data as the PNG rows hold it: filter byte 0, then red, green,
// blue, alpha.
Bytes FilteredRows(const Image& image) {
  Bytes raw;
  for (int y = 0; y < image.height(); ++y) {
    raw.push_back(0);
    for (int x = 0; x < image.width(); ++x) {
      const Bgra p = PixelAt(image, x, y);
      // Swaps blue and red into PNG order; the result has height * (1 + 4 * width) bytes, the
      // length that the piece count is worked out from.
      raw.insert(raw.end(), {p[2], p[1], p[0], p[3]});
    }
  }
  return raw;
}

// libpng's own decode of a whole file into blue, green, red, alpha pixels,
// without our reader's limit on the sides.
std::optional<Image> DecodeWithLibpng(const Bytes& png) {
  png_image decoded{};
  // libpng's simplified reader refuses a struct whose version is not set, and expects the other
  // fields to be zero at the start.
  decoded.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&decoded, png.data(), png.size())) return std::nullopt;
  // Must come between the two read calls: the first fills in the file's own format, the second
  // converts to whichever is set here.
  decoded.format = PNG_FORMAT_BGRA;
  std::optional<Image> image = Image::Create(decoded.width, decoded.height, 32);
  // A row stride of 0 means rows packed without gaps, which fits 4-byte pixels. If Create fails,
  // finish_read never runs, so the reader's state has to be freed by hand.
  if (!image || !png_image_finish_read(&decoded, nullptr, image->data(), 0, nullptr)) {
    png_image_free(&decoded);
    return std::nullopt;
  }
  return image;
}

// One image size with the number of filtered bytes, filter bytes included, that go into a piece.
// The name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
struct PieceLayout {
  std::string name;
  int width;
  int height;
  size_t piece_bytes;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of PieceLayout.
// Failures then show the name in place of the raw fields.
void PrintTo(const PieceLayout& layout, std::ostream* out) { *out << layout.name; }

const PieceLayout kPieceLayouts[] = {
    {"OneRow", 3000, 1, kPngPieceBytes},
    {"SmallerThanOnePiece", 37, 5, kPngPieceBytes},
    // Rows of 4001 bytes: two pieces, the cut inside a row.
    {"CutInMidRow", 1000, 300, kPngPieceBytes},
    // The widest strip: the one cut falls inside the fifth row.
    {"WideStrip", 65500, 5, kPngPieceBytes},
    // Pieces shorter than a row, several to a row.
    {"PiecesShorterThanARow", 3000, 12, 5000},
    // Rows of 4001 bytes, five to a piece: the last piece ends with the
    // data, and no empty one follows it.
    {"LastPieceEndsWithTheData", 1000, 10, 20005},
};

class PngPiecesTest : public ::testing::TestWithParam<std::tuple<PieceLayout, size_t>> {
 protected:
  Bytes EncodeOn(size_t workers, const Image& image, const ProgressCallback& progress = {}) {
    // A fresh pool for each call, declared outside the lambda so that it lives until the file has
    // been written and read back.
    WorkerPool pool(workers);
    return Written([&](std::FILE* file) {
      return WritePngRows(ImageRows(image), image.width(), image.height(), file, progress, pool,
                          std::get<0>(GetParam()).piece_bytes);
    });
  }
};

TEST_P(PngPiecesTest, DecodesToTheSameBytesAndPixelsOnAnyNumberOfWorkers) {
  // `layout` and `workers` are references into the test's parameter.
  const auto& [layout, workers] = GetParam();
  const Image image = PatternImage(layout.width, layout.height);
  ProgressRecorder progress;

  const Bytes png = EncodeOn(workers, image, progress.Callback());

  std::vector<std::string> types;
  Bytes stream;
  // The list of types shows the pieces forming one unbroken run of IDAT, and the joined data must
  // inflate as a single zlib stream however many pieces were compressed.
  for (const PngChunk& chunk : PngChunks(png)) {
    if (types.empty() || types.back() != chunk.type) types.push_back(chunk.type);
    if (chunk.type == "IDAT") stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  // zlib checks the stream's Adler-32 before it answers Z_OK.
  const Bytes expected = FilteredRows(image);
  Bytes raw(expected.size() + 1);
  uLongf raw_size = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &raw_size, stream.data(), stream.size()), Z_OK);
  // Cut to the inflated size, so that the comparison also catches a missing or surplus byte.
  raw.resize(raw_size);
  EXPECT_TRUE(raw == expected) << "the inflated rows differ";
  // A second, independent path: this one also depends on the chunk CRCs and the header, which the
  // inflating above ignores.
  std::optional<Image> decoded = DecodeWithLibpng(png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(testing::FirstDifference(*decoded, image), "");
  // Rounds up. 3000 x 12 gives 144012 bytes, so 29 pieces of 5000; 1000 x 10 gives 40010 bytes,
  // exactly 2 pieces of 20005 and not a third, empty one.
  const size_t pieces = (expected.size() + layout.piece_bytes - 1) / layout.piece_bytes;
  EXPECT_EQ(progress.count(), pieces);
  progress.ExpectRisingToOne();
  // The one-worker file is the reference for the others; with one worker it would be compared with
  // its own repeat.
  if (workers > 1) {
    EXPECT_TRUE(png == EncodeOn(1, image)) << "the file depends on the workers";
  }
}

// Every layout runs with every worker count, 6 x 4 = 24 tests, with names such as
// CutInMidRowOn3Workers.
INSTANTIATE_TEST_SUITE_P(Layouts, PngPiecesTest,
                         ::testing::Combine(::testing::ValuesIn(kPieceLayouts),
                                            ::testing::Values(1, 2, 3, 8)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "On" +
                                  std::to_string(std::get<1>(info.param)) + "Workers";
                         });

// ---- PNG size ----

// Three kinds of strip, made the same way on every machine: a photo
// (smooth shapes under sensor noise), a flat gradient, and dark strokes of
// text on white.
enum class Content { kPhoto, kGradient, kText };

Image ContentImage(Content content) {
  constexpr int kWidth = 1000;
  constexpr int kHeight = 750;
  Image image = *Image::Create(kWidth, kHeight, 32);
  // The seed is fixed because the sizes recorded in the SizeCase list belong to exactly these
  // pixels. Changing the seed, the dimensions or the order of the calls to `next` means measuring
  // those sizes again.
  uint32_t noise = 12345;
  const auto next = [&noise] {
    // Unsigned arithmetic wraps at 32 bits by definition, so each machine gets the same sequence.
    // The top byte is used since the low bits of such a generator repeat after short periods.
    noise = noise * 1664525u + 1013904223u;
    return noise >> 24;
  };
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = image.Row(y);
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = row + 4 * x;
      switch (content) {
        case Content::kPhoto:
          for (int c = 0; c < 3; ++c) {
            // The shift of 40 columns per channel keeps the three channels from being equal. The
            // shape stays within 50 to 170, and with noise of -12 to 11 within 38 to 181, so the
            // clamp does not flatten anything.
            const double shape = 110 + 60 * std::sin((x + 40 * c) / 53.0) * std::cos(y / 41.0);
            p[c] = static_cast<uint8_t>(std::clamp<double>(shape + (next() % 24) - 12.0, 0, 255));
          }
          break;
        case Content::kGradient:
          // The division rounds down, so the last column gets 999 * 255 / 1000 = 254 and the ramp
          // stops short of 255. Rows behave alike in the next channel.
          p[0] = static_cast<uint8_t>(x * 255 / kWidth);
          p[1] = static_cast<uint8_t>(y * 255 / kHeight);
          p[2] = 200;
          break;
        case Content::kText: {
          // Lines of 14 px with glyphs of 6 to 9 px and 2 px gaps.
          const int line = y % 20;
          const int cell = x % 11;
          // Ink lies in rows 3 to 16 of a 20-row line and columns 0 to 7 of an 11-column cell. One
          // cell in five stays blank like a space: in the first line cells 0, 5, 10 and so on.
          // Inside a glyph there is a left stem, a bottom bar and diagonals every four pixels.
          const bool ink = line >= 3 && line < 17 && cell < 8 && ((x / 11 * 7 + y / 20) % 5 != 0) &&
                           ((cell + line) % 4 == 0 || cell == 0 || line == 16);
          p[0] = p[1] = p[2] = ink ? 20 : 255;
          break;
        }
      }
      p[3] = 255;
    }
  }
  return image;
}

// `zlib_bytes` is a measured reference and goes with the exact output of ContentImage for
// `content`.
struct SizeCase {
  const char* name;
  Content content;
  size_t zlib_bytes;  // what the writer made with zlib at level 9, in 1 MiB pieces
  double bound;       // the most it may grow, as a share
};

class PngSizeTest : public ::testing::TestWithParam<SizeCase> {};

// libdeflate stands in for zlib's level 9 only as long as files stay
// about as small: within 1% for photos, 5% for flat graphics.
TEST_P(PngSizeTest, StaysCloseToZlibLevelNine) {
  const SizeCase& c = GetParam();
  const Bytes png = Encode(WritePng, ContentImage(c.content));
  // Limits growth alone; a smaller file passes. The gradient, for example, may reach 119880 * 1.05
  // = 125874 bytes.
  EXPECT_LE(static_cast<double>(png.size()), static_cast<double>(c.zlib_bytes) * (1 + c.bound))
      << png.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Contents, PngSizeTest,
                         ::testing::Values(SizeCase{"Photo", Content::kPhoto, 2145678, 0.01},
                                           SizeCase{"Gradient", Content::kGradient, 119880, 0.05},
                                           SizeCase{"Text", Content::kText, 13011, 0.05}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- JPEG ----

struct JpegSegment {
  // The byte after 0xFF; `data` leaves out both the marker and the two length bytes.
  uint8_t marker;
  Bytes data;
};

// The marker segments before the scan data, SOS included.
std::vector<JpegSegment> JpegHeaderSegments(const Bytes& jpeg) {
  std::vector<JpegSegment> segments;
  size_t at = 2;  // after SOI
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const uint8_t marker = jpeg[at + 1];
    // The length counts its own two bytes but not the marker. The JFIF segment says 16, which
    // leaves 14 bytes of data and moves `at` by 18. A length below 2 would turn the data range
    // around, so it ends the walk.
    const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if (length < 2 || at + 2 + length > jpeg.size()) break;
    segments.push_back({marker, Bytes(jpeg.begin() + at + 4, jpeg.begin() + at + 2 + length)});
    // Compressed scan data follows SOS and carries no length, so it cannot be walked as segments.
    if (marker == 0xDA) break;
    at += 2 + length;
  }
  return segments;
}

std::vector<JpegSegment> SegmentsWithMarker(const std::vector<JpegSegment>& all, uint8_t marker) {
  std::vector<JpegSegment> found;
  for (const JpegSegment& s : all) {
    if (s.marker == marker) found.push_back(s);
  }
  return found;
}

// Maps a position in the stream to a row-by-row index in the 8 x 8 block: entry 2 is 8, so the
// third value in the stream belongs to row 1, column 0.
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The example tables of the JPEG standard, in natural order.
constexpr int kLuminanceTable[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                     58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                     22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                     77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                     103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
constexpr int kChrominanceTable[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// A standard table scaled for quality 70 (factor 60 %), in stream order.
Bytes ScaledTable(const int (&table)[64]) {
  // Rounds to nearest: 16 becomes 1010 / 100 = 10, and 99 becomes 59. The largest entry, 121,
  // becomes 73, so the results fit a byte without clamping.
  Bytes scaled(64);
  for (int k = 0; k < 64; ++k)
    scaled[k] = static_cast<uint8_t>((table[kZigzag[k]] * 60 + 50) / 100);
  return scaled;
}

class JpegStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jpeg_ = Encode(WriteJpeg, PatternImage(64, 48));
    // A fatal failure in SetUp keeps the test body from running, so the tests may index the first
    // and last two bytes freely.
    ASSERT_GT(jpeg_.size(), 4u);
    segments_ = JpegHeaderSegments(jpeg_);
  }
  Bytes jpeg_;
  std::vector<JpegSegment> segments_;
};

TEST_F(JpegStreamTest, StartsWithJfif101AndEndsWithEoi) {
  EXPECT_EQ(jpeg_[0], 0xFF);
  EXPECT_EQ(jpeg_[1], 0xD8);
  EXPECT_EQ(jpeg_[jpeg_.size() - 2], 0xFF);
  EXPECT_EQ(jpeg_.back(), 0xD9);
  ASSERT_FALSE(segments_.empty());
  EXPECT_EQ(segments_.front().marker, 0xE0);
  // "JFIF\0", version 1.01, density unit 0, density 1 by 1, no thumbnail.
  EXPECT_EQ(segments_.front().data, (Bytes{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
}

TEST_F(JpegStreamTest, IsBaselineYCbCr420WithoutRestarts) {
  const std::vector<JpegSegment> frames = SegmentsWithMarker(segments_, 0xC0);
  ASSERT_EQ(frames.size(), 1u);
  // Precision 8, 48 rows, 64 columns; Y 2x2 with table 0, Cb and Cr 1x1 with table 1.
  EXPECT_EQ(frames[0].data, (Bytes{8, 0, 48, 0, 64, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
  // Other frame types and the restart interval marker would each announce a stream that is not
  // plain baseline.
  for (uint8_t other : {0xC1, 0xC2, 0xC3, 0xC9, 0xCA, 0xDD}) {
    EXPECT_TRUE(SegmentsWithMarker(segments_, other).empty()) << int{other};
  }
  // Shows that the walk reached the scan. Had it stopped early at a malformed segment, the absence
  // checks above would prove nothing.
  EXPECT_EQ(segments_.back().marker, 0xDA);
}

TEST_F(JpegStreamTest, QuantisationTablesAreTheStandardOnesAtQuality70) {
  std::map<int, Bytes> tables;
  for (const JpegSegment& dqt : SegmentsWithMarker(segments_, 0xDB)) {
    // One DQT segment may hold several tables, each a byte for precision and id followed by 64
    // values. The assertion on precision comes first because 16-bit tables would be longer and
    // break the step of 65.
    for (size_t at = 0; at + 65 <= dqt.data.size(); at += 65) {
      ASSERT_EQ(dqt.data[at] >> 4, 0) << "8-bit precision";
      tables[dqt.data[at] & 15] = Bytes(dqt.data.begin() + at + 1, dqt.data.begin() + at + 65);
    }
  }
  // An id other than 0 or 1 also fails below, since operator[] then yields an empty table.
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0], ScaledTable(kLuminanceTable));
  EXPECT_EQ(tables[1], ScaledTable(kChrominanceTable));
}

TEST_F(JpegStreamTest, HuffmanTablesAreTheStandardOnes) {
  std::map<int, Bytes> counts;  // class << 4 | id -> the 16 code-length counts
  for (const JpegSegment& dht : SegmentsWithMarker(segments_, 0xC4)) {
    size_t at = 0;
    // A table is a class and id byte, 16 counts and then as many symbols as the counts add up to.
    // The counts for 0x00 sum to 12, so that table takes 29 bytes. The symbols are stepped over
    // and not compared.
    while (at + 17 <= dht.data.size()) {
      Bytes lengths(dht.data.begin() + at + 1, dht.data.begin() + at + 17);
      int values = 0;
      for (uint8_t n : lengths) values += n;
      counts[dht.data[at]] = lengths;
      at += 17 + values;
    }
  }
  ASSERT_EQ(counts.size(), 4u);
  EXPECT_EQ(counts[0x00], (Bytes{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(counts[0x01], (Bytes{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(counts[0x10], (Bytes{0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D}));
  EXPECT_EQ(counts[0x11], (Bytes{0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}));
}

TEST(JpegWriterTest, FullyTransparentImageComesOutWhite) {
  // The colour under alpha 0 must not leak through. Neither side is a multiple of 16, so the
  // partly filled blocks at the right and bottom edges are covered too.
  const Bytes jpeg = Encode(WriteJpeg, SolidImage(33, 17, {12, 200, 90, 0}));

  std::string_view format;
  std::optional<LoadedImage> decoded = Decode(jpeg, &format);

  ASSERT_TRUE(decoded);
  EXPECT_EQ(format, "jpeg");
  for (int y = 0; y < 17; ++y) {
    for (int x = 0; x < 33; ++x) ASSERT_EQ(PixelAt(*decoded, x, y), (Bgra{255, 255, 255, 255}));
  }
}

// Flat 16 x 16 blocks survive JPEG nearly unchanged, so each block shows
// whether its colour was composited over white as 255 - a + c * a / 255.
TEST(JpegWriterTest, PartlyTransparentPixelsAreCompositedOverWhite) {
  // Worked for the third block, alpha 64: 200 gives 191 + 50 = 241, 100 gives 216 and 0 gives 191.
  const Bgra blocks[] = {{0, 0, 0, 128}, {40, 80, 160, 255}, {200, 100, 0, 64}, {90, 90, 90, 200}};
  Image image = *Image::Create(16 * 4, 16, 32);
  for (int b = 0; b < 4; ++b) {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x)
        std::copy_n(blocks[b].data(), 4, image.Row(y) + 4 * (16 * b + x));
    }
  }

  std::optional<LoadedImage> decoded = Decode(Encode(WriteJpeg, image), nullptr);

  ASSERT_TRUE(decoded);
  for (int b = 0; b < 4; ++b) {
    // Taken from the middle of the block. At 2x2 chroma subsampling a 16 x 16 block is one coding
    // unit, so its neighbours' colours are not encoded with it.
    const Bgra got = PixelAt(*decoded, 16 * b + 8, 8);
    for (int c = 0; c < 3; ++c) {
      const int a = blocks[b][3];
      const int expected = 255 - a + blocks[b][c] * a / 255;
      EXPECT_NEAR(got[c], expected, 4) << "block " << b << " channel " << c;
    }
  }
}

// ---- Round trips ----

TEST(RoundTripTest, PngGivesBackEverySample) {
  Image image = PatternImage(61, 23);

  std::string_view format;
  std::optional<LoadedImage> decoded = Decode(Encode(WritePng, image), &format);

  ASSERT_TRUE(decoded);
  EXPECT_EQ(format, "png");
  // The comparison includes depth and alpha, so the reader must return 32 bits with alpha
  // untouched.
  EXPECT_EQ(testing::FirstDifference(*decoded, image), "");
}

TEST(RoundTripTest, BmpGivesBackEveryColour) {
  Image image = PatternImage(61, 23);

  std::string_view format;
  std::optional<LoadedImage> decoded = Decode(Encode(WriteBmp, image), &format);

  ASSERT_TRUE(decoded);
  EXPECT_EQ(format, "bmp");
  // The sizes are asserted first because the loop reads both images at the same coordinates.
  ASSERT_EQ(decoded->width(), 61);
  ASSERT_EQ(decoded->height(), 23);
  for (int y = 0; y < 23; ++y) {
    for (int x = 0; x < 61; ++x) {
      const Bgra want = PixelAt(image, x, y);
      const Bgra got = PixelAt(*decoded, x, y);
      // Compares blue, green and red and leaves alpha out.
      ASSERT_TRUE(std::equal(want.begin(), want.begin() + 3, got.begin())) << x << ", " << y;
    }
  }
}

TEST(RoundTripTest, JpegKeepsSizeAndColoursClose) {
  Image image = SolidImage(90, 70, {30, 140, 220, 255});
  // The colour changes at row 35, inside the coding units of rows 32 to 47. The points sampled
  // below, at rows 10, 25, 60 and 66, avoid those units, so loss at the edge does not count; (85,
  // 66) lies in the partly filled corner unit.
  for (int y = 35; y < 70; ++y) {
    for (int x = 0; x < 90; ++x)
      std::copy_n(Bgra{200, 60, 20, 255}.data(), 4, image.Row(y) + 4 * x);
  }

  std::optional<LoadedImage> decoded = Decode(Encode(WriteJpeg, image), nullptr);

  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->width(), 90);
  ASSERT_EQ(decoded->height(), 70);
  for (auto [x, y] : {std::pair{10, 10}, std::pair{80, 25}, std::pair{10, 60}, std::pair{85, 66}}) {
    const Bgra want = PixelAt(image, x, y);
    const Bgra got = PixelAt(*decoded, x, y);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 6) << x << ", " << y << " " << c;
  }
}

struct RefusedImage {
  std::string name;
  Writer write;
};

class WritersRefuseTest : public ::testing::TestWithParam<RefusedImage> {};

// Only 32-bit images are written; anything else is refused before a byte is
// written.
TEST_P(WritersRefuseTest, TwentyFourBitImages) {
  // Uses its own file rather than Written, which returns nothing for a failed writer whether or
  // not bytes went out.
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(GetParam().write(SolidImage(4, 4, {1, 2, 3, 255}, 24), file, {}));
  // A position still at 0 shows that nothing was written before the refusal.
  EXPECT_EQ(std::ftell(file), 0);
  std::fclose(file);
}

INSTANTIATE_TEST_SUITE_P(Writers, WritersRefuseTest,
                         ::testing::Values(RefusedImage{"Jpeg", WriteJpeg},
                                           RefusedImage{"Png", WritePng},
                                           RefusedImage{"Bmp", WriteBmp}),
                         [](const auto& info) { return info.param.name; });

// ---- Progress ----

struct ProgressCase {
  // Forms the test name; the sizes are chosen per writer so that it has several steps to report.
  std::string name;
  Writer write;
  int width;
  int height;
};

class WriterProgressTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(WriterProgressTest, ReportsRisingValuesEndingAtOne) {
  ProgressRecorder progress;

  const Bytes written = Encode(GetParam().write, PatternImage(GetParam().width, GetParam().height),
                               progress.Callback());

  ASSERT_FALSE(written.empty());
  // Rules out a writer that reports just once at the end, which would still pass the rising check.
  EXPECT_GT(progress.count(), 2u);
  progress.ExpectRisingToOne();
}

// Shrinking these images can drop the count to two or fewer and fail the test. The PNG has 800 *
// 2801 = 2240800 filtered bytes; 100 and 300 rows round up to 7 and 19 bands.
INSTANTIATE_TEST_SUITE_P(
    Writers, WriterProgressTest,
    ::testing::Values(ProgressCase{"PngPerPiece", WritePng, 700, 800},  // 3 pieces
                      ProgressCase{"JpegPerBand", WriteJpeg, 40, 100},  // 7 bands of 16 rows
                      ProgressCase{"BmpPerBand", WriteBmp, 10, 300}),   // 19 bands of 16 rows
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quillon
