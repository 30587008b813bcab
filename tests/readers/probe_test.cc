// The header probe against the full decode, over every fixture and every file
// of the conformance suites: the same reader, the same size and depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "imagefiles/image_reading.h"
#include "tests/support/test_paths.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> FilesUnder(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The probe accepts what the decode accepts and gives its size and depth; a
// file that the probe refuses does not decode either.
void ExpectProbeMatchesDecode(std::span<const uint8_t> data, const std::string& what) {
  std::string_view probed_format;
  std::string_view decoded_format;
  std::optional<ImageHeader> header = ProbeImageData(data, &probed_format);
  std::optional<LoadedImage> image = DecodeImageData(data, &decoded_format);
  if (!header) {
    EXPECT_FALSE(image) << what << ": decodes but fails the probe";
    return;
  }
  EXPECT_EQ(probed_format, decoded_format) << what;
  if (!image) return;  // accepted, then failed while decoding: allowed
  EXPECT_EQ(header->width, image->width()) << what;
  EXPECT_EQ(header->height, image->height()) << what;
  EXPECT_EQ(header->depth, image->depth()) << what;
}

struct Folder {
  std::string name;
  bool fixture;  // in tests/fixtures, else a conformance suite
};

class ProbeTest : public ::testing::TestWithParam<Folder> {
 protected:
  std::optional<fs::path> Dir() const {
    if (GetParam().fixture) return testing::FixtureDir() / GetParam().name;
    return testing::TestImagesDir(GetParam().name);
  }
};

TEST_P(ProbeTest, GivesTheSizeAndDepthOfTheDecode) {
  std::optional<fs::path> dir = Dir();
  if (!dir || !fs::exists(*dir)) GTEST_SKIP() << GetParam().name << " is absent";
  int decoded = 0;
  for (const fs::path& file : FilesUnder(*dir)) {
    std::vector<uint8_t> data = testing::ReadBytes(file);
    ExpectProbeMatchesDecode(data, file.string());
    decoded += DecodeImageData(data) ? 1 : 0;
  }
  EXPECT_GT(decoded, 0);
}

// Cut short anywhere, a file fails the probe or the decode cleanly (the
// sanitizer build watches every byte read), or still agrees with its probe.
TEST_P(ProbeTest, FilesCutShortFailCleanlyOrAgree) {
  std::optional<fs::path> dir = Dir();
  if (!dir || !fs::exists(*dir)) GTEST_SKIP() << GetParam().name << " is absent";
  std::vector<fs::path> files = FilesUnder(*dir);
  // Every file of the fixtures, every seventh of a suite, to keep it short.
  const size_t step = GetParam().fixture ? 1 : 7;
  for (size_t i = 0; i < files.size(); i += step) {
    std::vector<uint8_t> data = testing::ReadBytes(files[i]);
    for (size_t cut : {size_t{1}, size_t{16}, size_t{40}, data.size() / 2, data.size() - 1}) {
      if (cut >= data.size()) continue;
      ExpectProbeMatchesDecode(std::span(data).first(cut),
                               files[i].string() + " cut to " + std::to_string(cut));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ProbeTest,
                         ::testing::Values(Folder{"library", true}, Folder{"own", true},
                                           Folder{"pngsuite", false}, Folder{"bmpsuite", false},
                                           Folder{"jpeg-libjpeg-turbo", false},
                                           Folder{"tiff-libtiff", false},
                                           Folder{"gif-ancell-testsuite", false}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace quillon
