// Files read as a decoder goes: the same bytes as the file holds, taken in
// pieces of any size, and a clean failure where the file ends early.
#include "fileio/file_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/support/test_paths.h"

namespace quillon::testing {
namespace {

namespace fs = std::filesystem;

// Bytes that differ from their neighbours, so a piece out of place shows.
std::vector<uint8_t> Counting(size_t size) {
  std::vector<uint8_t> bytes(size);
  // Neighbours differ by 7, or by 8 where i / 251 steps up. That second term also stops the
  // pattern repeating every 256 bytes: byte 0 is 0, byte 256 is 1 and byte 65536 is 5, so data
  // shifted by a whole block shows too.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

fs::path WriteFile(const std::vector<uint8_t>& bytes) {
  const fs::path path = MakeTempDir() / "data";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes it, so
  // the file has its full size before a caller opens the path.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

struct PieceCase {
  size_t file_bytes;
  size_t piece_bytes;
};

class FileStreamPiecesTest : public ::testing::TestWithParam<PieceCase> {};

TEST_P(FileStreamPiecesTest, GiveTheFileByteForByteAndNothingMore) {
  const std::vector<uint8_t> bytes = Counting(GetParam().file_bytes);
  std::optional<FileStream> stream = FileStream::Open(WriteFile(bytes).string());
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->size(), bytes.size());
  // Looking at the buffered bytes must not consume them: the reads below still start at byte 0.
  const std::span<const uint8_t> head = stream->Buffered();
  ASSERT_FALSE(head.empty());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));

  std::vector<uint8_t> got(bytes.size());
  for (size_t at = 0; at < got.size(); at += GetParam().piece_bytes) {
    // The last piece is cut to what remains: 200000 bytes in pieces of 65539 leave 3383 for the
    // fourth read.
    ASSERT_TRUE(stream->Read(got.data() + at, std::min(GetParam().piece_bytes, got.size() - at)));
  }
  EXPECT_EQ(got, bytes);
  uint8_t one = 0;
  EXPECT_FALSE(stream->Read(&one, 1));
  // A read of nothing succeeds even at the end and after a failed read.
  EXPECT_TRUE(stream->Read(&one, 0));
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileStreamPiecesTest,
                         ::testing::Values(PieceCase{10, 1}, PieceCase{200000, 7},
                                           PieceCase{200000, 65539}, PieceCase{200000, 200000},
                                           PieceCase{65536, 65536}));

TEST(FileStreamTest, FileShortenedAfterOpeningFailsWhereItEnds) {
  const std::vector<uint8_t> bytes = Counting(300000);
  const fs::path path = WriteFile(bytes);
  std::optional<FileStream> stream = FileStream::Open(path.string());
  ASSERT_TRUE(stream);
  // Shortened through its path while the stream is open, so the size taken at opening, 300000, no
  // longer holds.
  ASSERT_EQ(truncate(path.c_str(), 100000), 0);
  std::vector<uint8_t> got(bytes.size());
  EXPECT_TRUE(stream->Read(got.data(), 100000));
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 100000, bytes.begin()));
  EXPECT_FALSE(stream->Read(got.data(), 1));
}

TEST(FileStreamTest, FileThatGrowsGivesOnlyItsSizeWhenOpened) {
  const fs::path path = WriteFile(Counting(100000));
  std::optional<FileStream> stream = FileStream::Open(path.string());
  ASSERT_TRUE(stream);
  // Appended and closed before the first read; the file now holds 100004 bytes.
  std::ofstream(path, std::ios::binary | std::ios::app) << "more";
  std::vector<uint8_t> got(100000);
  EXPECT_TRUE(stream->Read(got.data(), got.size()));
  uint8_t one = 0;
  EXPECT_FALSE(stream->Read(&one, 1));
}

TEST(FileStreamTest, OpensOnlyRegularFiles) {
  const fs::path folder = MakeTempDir();
  EXPECT_FALSE(FileStream::Open(folder.string()));
  EXPECT_FALSE(FileStream::Open((folder / "missing").string()));
  // This path exists but is a character device, so it is refused for its type.
  EXPECT_FALSE(FileStream::Open("/dev/null"));
  // An empty regular file still opens; it just has nothing to buffer.
  std::optional<FileStream> empty = FileStream::Open(WriteFile({}).string());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 0u);
  EXPECT_TRUE(empty->Buffered().empty());
}

}  // namespace
}  // namespace quillon::testing
