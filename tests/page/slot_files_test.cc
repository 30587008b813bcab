// Several files decoded at once: each result in its file's place, failures
// as failed files, and a stop that begins no further file.
#include "page/slot_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <new>
#include <set>

#include "image/fill.h"
#include "image/worker_pool.h"

namespace quillon::testing {
namespace {

// Decodes "WxH" names into images of that size; "bad" fails and "huge"
// throws as a reader out of memory does.
std::optional<LoadedImage> FakeLoad(const std::string& path) {
  if (path == "huge") throw std::bad_alloc();
  int width = 0;
  int height = 0;
  if (std::sscanf(path.c_str(), "%dx%d", &width, &height) != 2) return std::nullopt;
  std::optional<Image> image = CreateFilledImage(width, height, 0x102030);
  if (!image) return std::nullopt;
  return std::move(*image);
}

TEST(SlotFilesTest, EachFileLandsInItsPlaceAndFailuresStayFailures) {
  const std::vector<std::string> paths = {"300x200", "bad", "100x400", "huge", "50x50"};
  const std::vector<std::optional<DecodedSlotFile>> decoded =
      DecodeSlotFiles(paths, 200, FakeLoad, nullptr);
  ASSERT_EQ(decoded.size(), 5u);
  struct Expected {
    bool loaded;
    int64_t width, height;
    int thumb_width, thumb_height;
  };
  const Expected expected[] = {{true, 300, 200, 200, 133},
                               {false, 0, 0, 0, 0},
                               {true, 100, 400, 50, 200},
                               {false, 0, 0, 0, 0},
                               {true, 50, 50, 200, 200}};
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    ASSERT_TRUE(decoded[i]);
    EXPECT_EQ(decoded[i]->thumbnail.has_value(), expected[i].loaded);
    EXPECT_EQ(decoded[i]->width, expected[i].width);
    EXPECT_EQ(decoded[i]->height, expected[i].height);
    if (!decoded[i]->thumbnail) continue;
    EXPECT_EQ(decoded[i]->thumbnail->width(), expected[i].thumb_width);
    EXPECT_EQ(decoded[i]->thumbnail->height(), expected[i].thumb_height);
  }
}

TEST(SlotFilesTest, ProgressCountsEveryFileOnce) {
  const std::vector<std::string> paths(12, "20x10");
  std::mutex mutex;
  std::multiset<size_t> counts;
  DecodeSlotFiles(paths, 200, FakeLoad, [&](size_t done) {
    std::lock_guard lock(mutex);
    counts.insert(done);
    return true;
  });
  std::multiset<size_t> expected;
  for (size_t n = 1; n <= 12; ++n) expected.insert(n);
  EXPECT_EQ(counts, expected);
}

TEST(SlotFilesTest, StopBeginsNoFurtherFile) {
  const std::vector<std::string> paths(40, "20x10");
  std::atomic<int> loads{0};
  const ImageLoader counting = [&loads](const std::string& path) {
    ++loads;
    return FakeLoad(path);
  };
  const std::vector<std::optional<DecodedSlotFile>> decoded =
      DecodeSlotFiles(paths, 200, counting, [](size_t done) { return done < 3; });
  // Stop came when the third file ended; only files already begun then, one
  // per other worker at most, ended too.
  size_t present = 0;
  for (const auto& file : decoded) present += file ? 1 : 0;
  EXPECT_EQ(present, static_cast<size_t>(loads.load()));
  EXPECT_GE(present, 3u);
  EXPECT_LE(present, 3 + WorkerPool::Shared().concurrency());
  EXPECT_LT(present, 40u);
}

}  // namespace
}  // namespace quillon::testing
