// Every fixture cut short at every length up to 4 KiB and at a spread of
// lengths beyond: each cut loads or fails, and never reads outside the data
// (the sanitizer build checks that).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "imagefiles/image_reading.h"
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

}  // namespace
}  // namespace quillon::testing
