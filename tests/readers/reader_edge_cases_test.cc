// What the library-backed readers refuse and how: empty and short data,
// files cut short, sizes beyond 32767, and the TIFF and GIF rules shown on
// small files built here byte by byte.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imagefiles/gif_reader.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/jpeg2000_reader.h"
#include "imagefiles/jpeg_reader.h"
#include "imagefiles/png_reader.h"
#include "imagefiles/tiff_reader.h"
#include "tests/readers/pixels.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes LibraryFixture(const std::string& name) {
  Bytes bytes = ReadBytes(Fixture("library/" + name));
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

void PutLe16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void PutLe32(Bytes& b, uint32_t v) {
  PutLe16(b, v & 0xFFFF);
  PutLe16(b, v >> 16);
}
void PutBe32(Bytes& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

TEST(LoadImageFileTest, EmptyShortMissingAndFolderFail) {
  std::filesystem::path dir = MakeTempDir();
  std::ofstream(dir / "empty.png").close();
  std::ofstream(dir / "short.jpg", std::ios::binary) << "\xFF\xD8\xFF";
  EXPECT_FALSE(LoadImageFile((dir / "empty.png").string()));
  EXPECT_FALSE(LoadImageFile((dir / "short.jpg").string()));
  EXPECT_FALSE(LoadImageFile((dir / "missing.png").string()));
  EXPECT_FALSE(LoadImageFile(dir.string()));
  EXPECT_FALSE(LoadImageFile(FixtureDir().string()));
}

TEST(DecodeImageDataTest, FirstBytesOfEachFormatAloneFail) {
  const Bytes kStarts[] = {{},
                           {0xFF},
                           {0xFF, 0xD8},
                           {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'},
                           {0xFF, 0x4F, 0xFF, 0x51, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                           {'I', 'I', 42, 0},
                           {'G', 'I', 'F', '8', '9', 'a'}};
  for (const Bytes& start : kStarts) {
    EXPECT_FALSE(DecodeImageData(start)) << start.size() << " bytes";
  }
}

// Each reader takes its own format only: the acceptance tests do not
// overlap, so the trial order cannot hand a file to the wrong reader.
TEST(AcceptanceTest, EachReaderTakesOnlyItsOwnFormat) {
  struct Reader {
    std::string_view name;
    ReadResult (*read)(std::span<const uint8_t>);
  };
  const Reader kReaders[] = {{"jpeg", ReadJpeg},
                             {"png", ReadPng},
                             {"jpeg2000", ReadJpeg2000},
                             {"tiff", ReadTiff},
                             {"gif", ReadGif}};
  const std::pair<const char*, std::string_view> kFiles[] = {
      {"rgb.jpg", "jpeg"},      {"rgb.png", "png"},  {"rgb.jp2", "jpeg2000"},
      {"rgba.j2k", "jpeg2000"}, {"rgb.tif", "tiff"}, {"animated.gif", "gif"}};
  for (const auto& [file, owner] : kFiles) {
    Bytes data = LibraryFixture(file);
    for (const Reader& reader : kReaders) {
      ReadStatus expected = reader.name == owner ? ReadStatus::kDecoded : ReadStatus::kNotMine;
      EXPECT_EQ(reader.read(data).status, expected) << file << " offered to " << reader.name;
    }
  }
}

// Every prefix of every fixture either loads or fails; under the sanitizers
// this shows that no reader reads past the end of a file cut short.
TEST(TruncationTest, EveryPrefixDecodesOrFailsCleanly) {
  for (const auto& entry : std::filesystem::directory_iterator(FixtureDir() / "library")) {
    Bytes data = ReadBytes(entry.path());
    for (size_t n = 0; n < data.size(); ++n) {
      std::span<const uint8_t> prefix(data.data(), n);
      std::optional<LoadedImage> image = DecodeImageData(prefix);
      if (image) {
        EXPECT_GT(image->width(), 0);
      }
      // A GIF without its trailer is not taken.
      if (entry.path().extension() == ".gif") {
        EXPECT_EQ(ReadGif(prefix).status, ReadStatus::kNotMine);
      }
    }
  }
}

// rgb.jpg (325 bytes) with the frame size in its SOF0 marker replaced.
Bytes JpegClaiming(uint16_t width, uint16_t height) {
  Bytes data = LibraryFixture("rgb.jpg");
  // SOF0: FF C0, length, precision, height, width (big-endian).
  const uint8_t kSof0[] = {0xFF, 0xC0};
  auto sof = std::search(data.begin(), data.end(), std::begin(kSof0), std::end(kSof0));
  if (sof == data.end()) return {};
  const size_t height_at = static_cast<size_t>(sof - data.begin()) + 5;
  data[height_at] = height >> 8;
  data[height_at + 1] = height & 0xFF;
  data[height_at + 2] = width >> 8;
  data[height_at + 3] = width & 0xFF;
  return data;
}

TEST(JpegReaderTest, SizesBeyondLimitOrDataAreRefusedNotWrapped) {
  EXPECT_EQ(ReadJpeg(JpegClaiming(40000, 8)).status, ReadStatus::kFailed);
  EXPECT_FALSE(DecodeImageData(JpegClaiming(40000, 8)));
  // 400 M pixels from 325 bytes would decode nothing for seconds.
  EXPECT_EQ(ReadJpeg(JpegClaiming(20000, 20000)).status, ReadStatus::kFailed);
  // A small claim still loads, the missing part filled in by libjpeg.
  ReadResult cut_short = ReadJpeg(JpegClaiming(64, 48));
  ASSERT_EQ(cut_short.status, ReadStatus::kDecoded);
  EXPECT_EQ(cut_short.image->width(), 64);
}

TEST(JpegReaderTest, NotAJpegAfterTheMarker) {
  Bytes data = {0xFF, 0xD8, 0xFF, 0xD9, 1, 2, 3, 4};
  EXPECT_EQ(ReadJpeg(data).status, ReadStatus::kNotMine);
}

Bytes PngChunk(const char* type, const Bytes& body) {
  Bytes chunk;
  PutBe32(chunk, static_cast<uint32_t>(body.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  chunk.insert(chunk.end(), typed.begin(), typed.end());
  PutBe32(chunk, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
  return chunk;
}

TEST(PngReaderTest, WidthBeyondLimitIsRefusedNotWrapped) {
  Bytes ihdr;
  PutBe32(ihdr, 40000);                                 // width
  PutBe32(ihdr, 1);                                     // height
  for (uint8_t b : {8, 2, 0, 0, 0}) ihdr.push_back(b);  // 8-bit RGB
  Bytes data = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const Bytes& chunk : {PngChunk("IHDR", ihdr), PngChunk("IDAT", {}), PngChunk("IEND", {})}) {
    data.insert(data.end(), chunk.begin(), chunk.end());
  }
  EXPECT_EQ(ReadPng(data).status, ReadStatus::kFailed);
}

TEST(PngReaderTest, DamagedChunkFailsAfterAcceptanceAndBeforeIt) {
  Bytes data = LibraryFixture("rgb.png");
  Bytes bad_idat = data;
  bad_idat[bad_idat.size() - 14] ^= 0xFF;  // inside the IDAT chunk's CRC
  EXPECT_EQ(ReadPng(bad_idat).status, ReadStatus::kFailed);
  Bytes bad_ihdr = data;
  bad_ihdr[16] ^= 0xFF;  // the width inside IHDR: its CRC no longer matches
  EXPECT_EQ(ReadPng(bad_ihdr).status, ReadStatus::kNotMine);
}

TEST(Jpeg2000ReaderTest, GreyImagesAreNotTaken) {
  for (const char* file : {"grey.jp2", "grey.j2k"}) {
    EXPECT_EQ(ReadJpeg2000(LibraryFixture(file)).status, ReadStatus::kNotMine) << file;
  }
}

TEST(Jpeg2000ReaderTest, WidthBeyondLimitIsRefusedNotWrapped) {
  Bytes data = LibraryFixture("rgb.j2k");
  // SIZ follows SOC: FF 4F FF 51, Lsiz, Rsiz, then Xsiz (big-endian).
  ASSERT_EQ(data[2], 0xFF);
  ASSERT_EQ(data[3], 0x51);
  const uint32_t width = 40000;
  for (int i = 0; i < 4; ++i) data[8 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
  EXPECT_EQ(ReadJpeg2000(data).status, ReadStatus::kFailed);
}

// A little-endian grey TIFF of `width` x `height` in one strip per row,
// with the given compression, bits per sample and strip data.
struct TiffLayout {
  uint32_t width = 1;
  uint32_t height = 1;
  uint16_t compression = 1;
  uint16_t bits = 8;
  Bytes rows = {0x40};
  uint32_t missing_strip_offset = 0;  // nonzero: the last strip points here
};

Bytes MakeTiff(const TiffLayout& layout) {
  const uint32_t kEntries = 9;
  const uint32_t ifd_size = 2 + kEntries * 12 + 4;
  const uint32_t offsets_at = 8 + ifd_size;
  const uint32_t counts_at = offsets_at + 4 * layout.height;
  const uint32_t data_at = counts_at + 4 * layout.height;
  const uint32_t row_bytes = (layout.width * layout.bits + 7) / 8;
  Bytes b = {'I', 'I', 42, 0};
  PutLe32(b, 8);
  PutLe16(b, kEntries);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    PutLe16(b, tag);
    PutLe16(b, type);
    PutLe32(b, count);
    if (type == 3 && count == 1) {
      PutLe16(b, value);
      PutLe16(b, 0);
    } else {
      PutLe32(b, value);
    }
  };
  const bool one_strip = layout.height == 1;
  entry(256, 4, 1, layout.width);
  entry(257, 4, 1, layout.height);
  entry(258, 3, 1, layout.bits);
  entry(259, 3, 1, layout.compression);
  entry(262, 3, 1, 1);  // min-is-black
  const uint32_t single_offset =
      layout.missing_strip_offset ? layout.missing_strip_offset : data_at;
  entry(273, 4, layout.height, one_strip ? single_offset : offsets_at);
  entry(277, 3, 1, 1);
  entry(278, 4, 1, 1);  // one row per strip
  entry(279, 4, layout.height, one_strip ? row_bytes : counts_at);
  PutLe32(b, 0);
  if (!one_strip) {
    for (uint32_t y = 0; y < layout.height; ++y) {
      bool last = y + 1 == layout.height;
      PutLe32(b, last && layout.missing_strip_offset ? layout.missing_strip_offset
                                                     : data_at + y * row_bytes);
    }
    for (uint32_t y = 0; y < layout.height; ++y) PutLe32(b, row_bytes);
  } else {
    b.resize(data_at);
  }
  b.insert(b.end(), layout.rows.begin(), layout.rows.end());
  return b;
}

TEST(TiffReaderTest, PlainGreyTiffLoadsUpright) {
  Bytes data = MakeTiff({.width = 2, .height = 2, .rows = {0x40, 0x80, 0xC0, 0xFF}});
  ReadResult result = ReadTiff(data);
  ASSERT_EQ(result.status, ReadStatus::kDecoded);
  EXPECT_EQ(result.image->depth(), 32);
  EXPECT_EQ(PixelAt(*result.image, 1, 0), (Rgba{0x80, 0x80, 0x80, 255}));
  EXPECT_EQ(PixelAt(*result.image, 0, 1), (Rgba{0xC0, 0xC0, 0xC0, 255}));
}

TEST(TiffReaderTest, OldJpegAndOldDeflateAreNotTaken) {
  for (uint16_t compression : {6, 32946}) {
    EXPECT_EQ(ReadTiff(MakeTiff({.compression = compression})).status, ReadStatus::kNotMine)
        << compression;
  }
}

TEST(TiffReaderTest, RgbaReadingThatFailsWholeFailsTheLoad) {
  // libtiff's RGBA interface cannot handle 3-bit samples: no black image.
  EXPECT_EQ(ReadTiff(MakeTiff({.bits = 3, .rows = {0xE0}})).status, ReadStatus::kFailed);
}

// A strip that cannot be read shows the strip read before it (libtiff
// keeps its buffer), never memory from outside the file; without any strip
// read before it, the reading fails as a whole.
TEST(TiffReaderTest, UnreadableStrips) {
  TiffLayout layout{.width = 1, .height = 2, .rows = {0x40, 0x80}, .missing_strip_offset = 100000};
  ReadResult result = ReadTiff(MakeTiff(layout));
  ASSERT_EQ(result.status, ReadStatus::kDecoded);
  EXPECT_EQ(PixelAt(*result.image, 0, 0), (Rgba{0x40, 0x40, 0x40, 255}));
  EXPECT_EQ(PixelAt(*result.image, 0, 1), (Rgba{0x40, 0x40, 0x40, 255}));
  layout.height = 1;
  layout.rows = {};
  EXPECT_EQ(ReadTiff(MakeTiff(layout)).status, ReadStatus::kFailed);
}

TEST(TiffReaderTest, WidthBeyondLimitIsRefusedNotWrapped) {
  EXPECT_EQ(ReadTiff(MakeTiff({.width = 40000, .rows = Bytes(40000)})).status, ReadStatus::kFailed);
}

// A GIF with a two-colour map (10,20,30) and (40,50,60) and one 1x1 image
// at (0, 0) whose pixel is `index`.
struct GifLayout {
  uint16_t screen_width = 2;
  uint16_t screen_height = 1;
  uint8_t background = 1;
  bool global_map = true;
  uint8_t index = 0;  // 0 or 3: 3 lies beyond the map
  bool trailer = true;
  uint16_t image_width = 1;
  uint16_t image_height = 1;
};

Bytes MakeGif(const GifLayout& layout) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  PutLe16(b, layout.screen_width);
  PutLe16(b, layout.screen_height);
  b.push_back(layout.global_map ? 0x80 : 0x00);  // two-entry map when present
  b.push_back(layout.background);
  b.push_back(0);
  if (layout.global_map) b.insert(b.end(), {10, 20, 30, 40, 50, 60});
  b.insert(b.end(), {0x2C, 0, 0, 0, 0});
  PutLe16(b, layout.image_width);
  PutLe16(b, layout.image_height);
  b.push_back(0);
  // LZW with 2-bit codes: clear (4), the index, end (5), in 3-bit codes.
  b.insert(b.end(), {2, 2, static_cast<uint8_t>(layout.index == 3 ? 0x5C : 0x44), 0x01, 0});
  if (layout.trailer) b.push_back(0x3B);
  return b;
}

struct GifCase {
  const char* name;
  GifLayout layout;
  Rgba image_pixel;
  Rgba canvas_pixel;
};

class GifCanvasTest : public ::testing::TestWithParam<GifCase> {};

TEST_P(GifCanvasTest, FillsCanvasThenDrawsImage) {
  const GifCase& c = GetParam();
  ReadResult result = ReadGif(MakeGif(c.layout));
  ASSERT_EQ(result.status, ReadStatus::kDecoded);
  EXPECT_EQ(PixelAt(*result.image, 0, 0), c.image_pixel);
  EXPECT_EQ(PixelAt(*result.image, 1, 0), c.canvas_pixel);
}

INSTANTIATE_TEST_SUITE_P(
    Gif, GifCanvasTest,
    ::testing::Values(
        GifCase{"BackgroundFromMap", {.background = 1}, {10, 20, 30}, {40, 50, 60}},
        GifCase{"Background255IsClear", {.background = 255}, {10, 20, 30}, {0, 0, 0, 0}},
        GifCase{"BackgroundBeyondMapIsBlack", {.background = 7}, {10, 20, 30}, {0, 0, 0}},
        GifCase{"IndexBeyondMapKeepsCanvas", {.index = 3}, {40, 50, 60}, {40, 50, 60}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GifReaderTest, RefusalsAndFailures) {
  EXPECT_EQ(ReadGif(MakeGif({.trailer = false})).status, ReadStatus::kNotMine);
  EXPECT_EQ(ReadGif(MakeGif({.screen_width = 0})).status, ReadStatus::kNotMine);
  EXPECT_EQ(ReadGif(MakeGif({.global_map = false})).status, ReadStatus::kFailed);
  EXPECT_EQ(ReadGif(MakeGif({.screen_width = 40000})).status, ReadStatus::kFailed);
  // A few bytes cannot hold the 65535 x 65535 pixels they declare.
  EXPECT_EQ(ReadGif(MakeGif({.image_width = 65535, .image_height = 65535})).status,
            ReadStatus::kNotMine);
  // Nor can they justify clearing a 364 M pixel screen; a 16 M pixel one
  // is always allowed.
  EXPECT_EQ(ReadGif(MakeGif({.screen_width = 13000, .screen_height = 28000})).status,
            ReadStatus::kNotMine);
  ReadResult large_screen = ReadGif(MakeGif({.screen_width = 4096, .screen_height = 4096}));
  ASSERT_EQ(large_screen.status, ReadStatus::kDecoded);
  EXPECT_EQ(large_screen.image->width(), 4096);
  EXPECT_EQ(ReadGif(LibraryFixture("outside.gif")).status, ReadStatus::kFailed);
  EXPECT_FALSE(LoadImageFile(Fixture("library/outside.gif")));
}

}  // namespace
}  // namespace quillon::testing
