// Every fixture cut short at every length up to 4 KiB and at a spread of
// lengths beyond: each cut loads or fails, and never reads outside the data
// (the sanitizer build checks that).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "imagefiles/image_reading.h"
#include "imagefiles/read_warnings.h"
#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

constexpr size_t kEveryLengthUpTo = 4096;
constexpr size_t kLengthsBeyond = 64;

std::vector<std::string> FixtureFiles() {
  std::vector<std::string> files;
  for (const char* folder : {"own", "library"}) {
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(FixtureDir() / folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file()) {
        files.push_back(std::filesystem::relative(it->path(), FixtureDir()).string());
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<size_t> CutLengths(size_t size) {
  std::vector<size_t> lengths;
  for (size_t n = 0; n < size && n <= kEveryLengthUpTo; ++n) lengths.push_back(n);
  if (size > kEveryLengthUpTo) {
    for (size_t i = 1; i <= kLengthsBeyond; ++i) {
      lengths.push_back(kEveryLengthUpTo + (size - kEveryLengthUpTo) * i / (kLengthsBeyond + 1));
    }
    lengths.push_back(size - 1);
  }
  return lengths;
}

class Truncation : public ::testing::TestWithParam<std::string> {};

TEST_P(Truncation, EveryCutLoadsOrFailsCleanly) {
  const std::vector<uint8_t> whole = ReadBytes(Fixture(GetParam()));
  ASSERT_FALSE(whole.empty());
  for (size_t length : CutLengths(whole.size())) {
    // An exact-size copy, so that a read one byte past the cut is caught.
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + length);
    cut.shrink_to_fit();
    std::optional<LoadedImage> image = DecodeImageData(cut, nullptr);
    if (!image) continue;
    ASSERT_GE(image->width(), 1) << "cut at " << length;
    ASSERT_GE(image->height(), 1) << "cut at " << length;
    ASSERT_LE(image->width(), kMaxLoadedSide) << "cut at " << length;
    ASSERT_LE(image->height(), kMaxLoadedSide) << "cut at " << length;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Truncation, ::testing::ValuesIn(FixtureFiles()),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// Our own readers' files cut inside their pixels: what is there loads, and
// the file is named in a warning, as libjpeg names a JPEG cut short. A
// whole file gives no warning.
struct CutCase {
  const char* file;
  size_t removed;  // bytes cut off the end: within the pixel data
};

const CutCase kCutCases[] = {
    {"own/bmp-24bit.bmp", 100},     {"own/bmp-8bit.bmp", 8},
    {"own/bmp-4bit.bmp", 8},        {"own/bmp-16bit-565-fields.bmp", 10},
    {"own/bmp-core.bmp", 20},       {"own/bmp-top-down.bmp", 100},
    {"own/bmp-rle8.bmp", 8},        {"own/bmp-rle4.bmp", 8},
    {"own/tga-24.tga", 100},        {"own/tga-16-rle.tga", 40},
    {"own/tga-32-rle-rtl.tga", 40}, {"own/ico-and-mask.ico", 8},
};

class TruncationWarning : public ::testing::TestWithParam<CutCase> {
 protected:
  void SetUp() override {
    SetReadWarningSink([this](const std::string& path, const std::string& message) {
      warnings_.push_back(path + ": " + message);
    });
  }
  void TearDown() override { SetReadWarningSink(nullptr); }
  std::vector<std::string> warnings_;  // the decodes run on this thread
};

TEST_P(TruncationWarning, CutFileLoadsWithAWarningAndWholeFileWithout) {
  const std::vector<uint8_t> whole = ReadBytes(Fixture(GetParam().file));
  ASSERT_GT(whole.size(), GetParam().removed);
  const std::string name = "cut";
  ReadingFile reading(name);
  ASSERT_TRUE(DecodeImageData(whole, nullptr));
  EXPECT_TRUE(warnings_.empty()) << warnings_.front();

  const size_t length = whole.size() - GetParam().removed;
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + length);
  const std::optional<LoadedImage> image = DecodeImageData(cut, nullptr);
  const std::optional<LoadedImage> full = DecodeImageData(whole, nullptr);

  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), full->width());
  EXPECT_EQ(image->height(), full->height());
  EXPECT_EQ(warnings_,
            std::vector<std::string>{"cut: truncated after " + std::to_string(length) + " bytes"});
}

INSTANTIATE_TEST_SUITE_P(OwnFormats, TruncationWarning, ::testing::ValuesIn(kCutCases),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace quillon::testing
