// Files that bend the rules of the BMP, TGA and icon formats: cut short,
// impossible sizes, colour indexes beyond the table, runs beyond the image,
// icon entries that cannot be decoded.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imagefiles/bmp_reader.h"
#include "imagefiles/ico_reader.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/tga_reader.h"
#include "tests/ownreaders/pictures.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& out, uint32_t v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}
void Put32(Bytes& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

struct BmpLayout {
  int32_t width = 2;
  int32_t height = 2;
  uint16_t bits = 24;
  uint32_t compression = 0;
  Bytes after_header;  // masks and colour table
  Bytes pixels;
  int64_t pixel_offset = -1;  // where the header puts the pixels; -1: right after
};

Bytes MakeBmp(const BmpLayout& layout) {
  Bytes out = {'B', 'M'};
  uint32_t offset = 14 + 40 + static_cast<uint32_t>(layout.after_header.size());
  Put32(out, offset + static_cast<uint32_t>(layout.pixels.size()));
  Put32(out, 0);
  Put32(out, layout.pixel_offset >= 0 ? static_cast<uint32_t>(layout.pixel_offset) : offset);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(layout.width));
  Put32(out, static_cast<uint32_t>(layout.height));
  Put16(out, 1);
  Put16(out, layout.bits);
  Put32(out, layout.compression);
  for (int i = 0; i < 5; ++i) Put32(out, 0);
  out.insert(out.end(), layout.after_header.begin(), layout.after_header.end());
  out.insert(out.end(), layout.pixels.begin(), layout.pixels.end());
  return out;
}

Bytes MakeTga(uint8_t type, uint8_t bits, uint16_t width, uint16_t height, uint8_t descriptor,
              const Bytes& pixels) {
  Bytes out = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put16(out, width);
  Put16(out, height);
  out.push_back(bits);
  out.push_back(descriptor);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

Rgba Pixel(const Image& image, int x, int y) {
  const uint8_t* p = image.Row(y) + x * image.bytes_per_pixel();
  return {p[2], p[1], p[0], image.depth() == 32 ? p[3] : 255};
}

std::optional<LoadedImage> Decode(const Bytes& bytes) {
  return DecodeImageData(std::span(bytes.data(), bytes.size()), nullptr);
}

TEST(BmpEdges, PixelDataCutShortLoadsWithTheRestBlack) {
  Bytes file = ReadBytes(Fixture("own/bmp-24bit.bmp"));
  // Two whole rows of 7 pixels (24 bytes each with padding) and one pixel
  // and a half of the third.
  file.resize(54 + 2 * 24 + 4);
  std::optional<LoadedImage> image = Decode(file);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(Pixel(*image, 6, 4), ColourPicture(6, 4));
  EXPECT_EQ(Pixel(*image, 0, 3), ColourPicture(0, 3));
  EXPECT_EQ(Pixel(*image, 0, 2), ColourPicture(0, 2));
  EXPECT_EQ(Pixel(*image, 1, 2), Rgba{});
  EXPECT_EQ(Pixel(*image, 6, 0), Rgba{});
}

TEST(BmpEdges, ColourIndexBeyondTheTableIsBlack) {
  BmpLayout layout;
  layout.width = 2;
  layout.height = 1;
  layout.bits = 8;
  layout.after_header = {10, 20, 30, 0, 40, 50, 60, 0};  // two entries
  layout.pixels = {1, 5, 0, 0};
  Bytes file = MakeBmp(layout);
  file[46] = 2;  // colours used
  std::optional<LoadedImage> image = Decode(file);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(Pixel(*image, 0, 0), (Rgba{60, 50, 40}));
  EXPECT_EQ(Pixel(*image, 1, 0), Rgba{});
}

TEST(BmpEdges, BitFieldsWithoutMasksAre565) {
  BmpLayout layout;
  layout.width = 1;
  layout.height = 1;
  layout.bits = 16;
  layout.compression = 3;
  layout.after_header = Bytes(12, 0);  // three zero masks
  layout.pixels = {0x1F, 0xF8, 0, 0};  // red 31, green 0, blue 31 in 5-6-5
  std::optional<LoadedImage> image = Decode(MakeBmp(layout));
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(Pixel(*image, 0, 0), (Rgba{248, 0, 248}));
}

TEST(BmpEdges, RunsBeyondTheRowAreDropped) {
  BmpLayout layout;
  layout.width = 2;
  layout.height = 2;
  layout.bits = 8;
  layout.compression = 1;
  layout.after_header = {0, 0, 0, 0, 255, 255, 255, 0};
  // A run of 200 white pixels on the bottom row, then the end of the image.
  layout.pixels = {200, 1, 0, 1};
  std::optional<LoadedImage> image = Decode(MakeBmp(layout));
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(Pixel(*image, 1, 1), (Rgba{255, 255, 255}));
  EXPECT_EQ(Pixel(*image, 0, 0), Rgba{});
}

struct ImpossibleBmp {
  const char* name;
  int32_t width;
  int32_t height;
  int64_t pixel_offset;
  const char* reason;  // what the load and the probe say
};

class BmpImpossibleHeader : public ::testing::TestWithParam<ImpossibleBmp> {};

TEST_P(BmpImpossibleHeader, FailsTheLoad) {
  BmpLayout layout;
  layout.width = GetParam().width;
  layout.height = GetParam().height;
  layout.pixel_offset = GetParam().pixel_offset;
  layout.pixels = Bytes(16, 0x80);
  Bytes file = MakeBmp(layout);
  EXPECT_EQ(ReadBmp(file).status, ReadStatus::kFailed);
  std::string reason;
  EXPECT_FALSE(DecodeImageData(file, nullptr, &reason).has_value());
  EXPECT_EQ(reason, GetParam().reason);
  EXPECT_FALSE(ProbeImageData(file, nullptr, &reason).has_value());
  EXPECT_EQ(reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BmpImpossibleHeader,
    ::testing::Values(
        ImpossibleBmp{"ZeroWidth", 0, 2, -1, "declares 0 x 2 pixels"},
        ImpossibleBmp{"NegativeWidth", -2, 2, -1, "declares -2 x 2 pixels"},
        ImpossibleBmp{"WidthAbove32767", 32768, 1, -1, "wider than 32767 px"},
        ImpossibleBmp{"ZeroHeight", 2, 0, -1, "declares 2 x 0 pixels"},
        ImpossibleBmp{"HeightAbove32767", 1, 32768, -1, "higher than 32767 px"},
        ImpossibleBmp{"TopDownHeightAbove32767", 1, -32768, -1, "higher than 32767 px"},
        ImpossibleBmp{"PixelOffsetBeyondTheData", 2, 2, 1000, "truncated after 70 bytes"}),
    [](const auto& info) { return info.param.name; });

// Files our other readers refuse, and why: the load and the probe say the
// same.
struct RefusedFile {
  const char* name;
  Bytes (*make)();
  const char* reason;
};

Bytes IconWithDepth(uint16_t bits) {
  Bytes out = {0, 0, 1, 0, 1, 0};             // an icon directory of one entry
  out.insert(out.end(), {2, 2, 0, 0, 1, 0});  // 2 x 2, no palette, one plane
  Put16(out, bits);
  Put32(out, 40 + 16);  // the entry's size
  Put32(out, 22);       // and where it starts
  Put32(out, 40);
  Put32(out, 2);
  Put32(out, 4);  // colour rows and mask rows
  Put16(out, 1);
  Put16(out, bits);
  for (int i = 0; i < 6; ++i) Put32(out, 0);
  out.insert(out.end(), 16, 0);
  return out;
}

const RefusedFile kRefusedFiles[] = {
    {"TgaDeclaringMoreThanTheLimit", [] { return MakeTga(2, 24, 30000, 30000, 0, Bytes(64, 0)); },
     "declares 30000 x 30000, more than the 64 Mpx limit"},
    {"TgaWhoseIdRunsPastTheEnd",
     [] {
       Bytes tga = MakeTga(2, 24, 2, 2, 0, {});
       tga[0] = 200;  // an image id longer than the file
       return tga;
     },
     "truncated after 18 bytes"},
    {"IconOf64Bits", [] { return IconWithDepth(64); }, "unsupported: 64-bit icon"},
    {"GifScreenBeyondTheLimit",
     [] {
       Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
       Put16(gif, 30000);
       Put16(gif, 30000);
       gif.insert(gif.end(), {0, 0, 0, ';'});
       return gif;
     },
     "declares 30000 x 30000, more than the 64 Mpx limit"},
};

class RefusedFileTest : public ::testing::TestWithParam<RefusedFile> {};

TEST_P(RefusedFileTest, LoadAndProbeSayWhy) {
  const Bytes file = GetParam().make();
  std::string reason;
  EXPECT_FALSE(DecodeImageData(file, nullptr, &reason).has_value());
  EXPECT_EQ(reason, GetParam().reason);
  EXPECT_FALSE(ProbeImageData(file, nullptr, &reason).has_value());
  EXPECT_EQ(reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(Formats, RefusedFileTest, ::testing::ValuesIn(kRefusedFiles),
                         [](const auto& info) { return info.param.name; });

TEST(BmpEdges, TopDownHeightOf32767Loads) {
  BmpLayout layout;
  layout.width = 1;
  layout.height = -32767;
  layout.pixels = {1, 2, 3, 0};
  std::optional<LoadedImage> image = Decode(MakeBmp(layout));
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->height(), 32767);
  EXPECT_EQ(Pixel(*image, 0, 0), (Rgba{3, 2, 1}));
}

TEST(BmpEdges, ShorterThanTheSmallestHeaderIsNotBmp) {
  Bytes file = ReadBytes(Fixture("own/bmp-core.bmp"));
  file.resize(25);
  EXPECT_EQ(ReadBmp(file).status, ReadStatus::kNotMine);
}

TEST(TgaEdges, UncompressedDataCutShortLoadsWithTheRestBlack) {
  // 2x2, bottom row first: only the bottom row and half a pixel are there.
  Bytes file = MakeTga(2, 24, 2, 2, 0, {1, 2, 3, 4, 5, 6, 7});
  std::optional<LoadedImage> image = Decode(file);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(Pixel(*image, 0, 1), (Rgba{3, 2, 1}));
  EXPECT_EQ(Pixel(*image, 1, 1), (Rgba{6, 5, 4}));
  EXPECT_EQ(Pixel(*image, 0, 0), Rgba{});
}

TEST(TgaEdges, RunLengthDataCutShortKeepsWhatWasDecoded) {
  Bytes file = MakeTga(10, 24, 2, 2, 0x20, {0x82, 9, 8, 7, 0x00, 1});
  std::optional<LoadedImage> image = Decode(file);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(Pixel(*image, 1, 0), (Rgba{7, 8, 9}));
  EXPECT_EQ(Pixel(*image, 0, 1), (Rgba{7, 8, 9}));
  EXPECT_EQ(Pixel(*image, 1, 1), Rgba{});
}

TEST(TgaEdges, RunOvershootingTheImageStopsAtItsEnd) {
  // One packet of 128 pixels for a 3x1 image, then bytes that are no
  // packet of this image.
  Bytes file = MakeTga(10, 16, 3, 1, 0, {0xFF, 0x1F, 0x00, 0xFF, 0xFF, 0xFF});
  std::optional<LoadedImage> image = Decode(file);
  ASSERT_TRUE(image.has_value());
  for (int x = 0; x < 3; ++x) EXPECT_EQ(Pixel(*image, x, 0), (Rgba{0, 0, 248}));
}

TEST(TgaEdges, IdFieldAndColourMapAreSkipped) {
  // Colour-map type 1 with three 15-bit entries (two bytes each) and an
  // ID field of 2 bytes before a true-colour pixel.
  Bytes file = MakeTga(2, 24, 1, 1, 0, {});
  file[0] = 2;
  file[1] = 1;
  file[5] = 3;
  file[7] = 15;
  Bytes tail = {0xAA, 0xBB, 1, 1, 2, 2, 3, 3, 30, 20, 10};
  file.insert(file.end(), tail.begin(), tail.end());
  std::optional<LoadedImage> image = Decode(file);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(Pixel(*image, 0, 0), (Rgba{10, 20, 30}));
}

struct RefusedTga {
  const char* name;
  uint8_t type;
  uint8_t bits;
  uint16_t width;
  uint16_t height;
  ReadStatus status;
};

class TgaRefused : public ::testing::TestWithParam<RefusedTga> {};

TEST_P(TgaRefused, DoesNotLoad) {
  const RefusedTga& c = GetParam();
  Bytes file = MakeTga(c.type, c.bits, c.width, c.height, 0, Bytes(64, 0x40));
  EXPECT_EQ(ReadTga(file).status, c.status);
  EXPECT_FALSE(Decode(file).has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Headers, TgaRefused,
    ::testing::Values(RefusedTga{"ColourMapped", 1, 8, 2, 2, ReadStatus::kNotMine},
                      RefusedTga{"Greyscale", 3, 8, 2, 2, ReadStatus::kNotMine},
                      RefusedTga{"EightBitTrueColour", 2, 8, 2, 2, ReadStatus::kNotMine},
                      RefusedTga{"ZeroWidth", 2, 24, 0, 2, ReadStatus::kFailed},
                      RefusedTga{"HeightAbove32767", 2, 24, 1, 40000, ReadStatus::kFailed}),
    [](const auto& info) { return info.param.name; });

// An icon with one 1x1 entry of 32 bits at `offset`, whose pixel has the
// given alpha.
Bytes MakeOneEntryIcon(uint32_t offset, uint8_t alpha) {
  Bytes out;
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, 1);
  out.insert(out.end(), {1, 1, 0, 0});
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, 40 + 4 + 4);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, 1);
  Put32(out, 2);
  Put16(out, 1);
  Put16(out, 32);
  for (int i = 0; i < 6; ++i) Put32(out, 0);
  out.insert(out.end(), {10, 20, 30, alpha, 0, 0, 0, 0});
  return out;
}

TEST(IcoEdges, AlphaChannelOfZeroIsKept) {
  // A 32-bit entry has an alpha channel, even when every value in it is 0.
  std::optional<LoadedImage> image = Decode(MakeOneEntryIcon(22, 0));
  ASSERT_TRUE(image.has_value());
  EXPECT_TRUE(image->blend_by_alpha());
  EXPECT_EQ(Pixel(*image, 0, 0), (Rgba{30, 20, 10, 0}));
}

TEST(IcoEdges, EntryThatCannotBeDecodedIsLeftToTheNextReaders) {
  Bytes file = MakeOneEntryIcon(5000, 255);
  EXPECT_EQ(ReadIco(file).status, ReadStatus::kNotMine);
  EXPECT_FALSE(Decode(file).has_value());
}

TEST(IcoEdges, DirectoryLongerThanTheFileIsNotAnIcon) {
  Bytes file = MakeOneEntryIcon(22, 255);
  file[4] = 200;  // 200 entries announced
  EXPECT_EQ(ReadIco(file).status, ReadStatus::kNotMine);
}

}  // namespace
}  // namespace quillon::testing
