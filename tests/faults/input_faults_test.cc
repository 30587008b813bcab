// Inputs that are not what they seem: files that are not regular files, a
// JPEG cut short, and a tiny PNG that declares a huge interlaced image.
#include <fcntl.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fileio/file_bytes.h"
#include "fileio/file_stream.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/image_writing.h"
#include "imagefiles/png_reader.h"
#include "imagefiles/read_warnings.h"
#include "tests/faults/fault_support.h"
#include "tests/faults/sanitizers.h"
#include "tests/support/test_paths.h"
#include "tests/writing/test_images.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

enum class Odd { kFifoWithoutWriter, kFifoWithWriter, kDevice, kFolder, kSocket };

struct OddInput {
  const char* name;
  Odd kind;
  int error;  // what OpenRegularFile says (open itself refuses a socket)
};

// Makes the odd file at `path`; the descriptor returned holds a FIFO's
// writer end or the socket open (-1 when there is none to hold).
int MakeOddFile(Odd kind, fs::path& path) {
  switch (kind) {
    case Odd::kFifoWithoutWriter:
      return mkfifo(path.c_str(), 0600) == 0 ? -1 : -2;
    case Odd::kFifoWithWriter:
      // Opened for reading and writing, a FIFO never waits for the other end.
      return mkfifo(path.c_str(), 0600) == 0 ? open(path.c_str(), O_RDWR) : -2;
    case Odd::kDevice:
      path = "/dev/null";
      return -1;
    case Odd::kFolder:
      return fs::create_directory(path) ? -1 : -2;
    case Odd::kSocket: {
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address = {};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
      return bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fd : -2;
    }
  }
  return -2;
}

class OddInputTest : public ::testing::TestWithParam<OddInput> {};

// Every way in refuses the file without waiting on it (the child is killed
// after a generous bound, which would fail the test).
TEST_P(OddInputTest, IsRefusedWithoutBlocking) {
  fs::path path = testing::MakeTempDir() / "input";
  const int held = MakeOddFile(GetParam().kind, path);
  ASSERT_NE(held, -2) << std::strerror(errno);

  const testing::ChildEnd end = testing::RunInChild([&] {
    if (OpenRegularFile(path) != -1 || errno != GetParam().error) return 10;
    if (FileStream::Open(path)) return 11;
    if (LoadImageFile(path)) return 12;
    if (ProbeImageFile(path)) return 13;
    return 0;
  });
  if (held >= 0) close(held);

  EXPECT_FALSE(end.timed_out);
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OddInputTest,
    ::testing::Values(OddInput{"FifoWithoutWriter", Odd::kFifoWithoutWriter, ENODEV},
                      OddInput{"FifoWithWriter", Odd::kFifoWithWriter, ENODEV},
                      OddInput{"Device", Odd::kDevice, ENODEV},
                      OddInput{"Folder", Odd::kFolder, EISDIR},
                      OddInput{"Socket", Odd::kSocket, ENXIO}),
    [](const ::testing::TestParamInfo<OddInput>& info) { return info.param.name; });

// A JPEG cut short loads as before, with libjpeg's grey below the cut, and
// the warning names the file once.
TEST(DamagedJpegTest, LoadsAndWarnsOnceNamingTheFile) {
  const fs::path path = testing::MakeTempDir() / "cut.jpg";
  ASSERT_TRUE(SaveImageFile(testing::PatternImage(200, 150), path.string(), ImageFormat::Jpeg));
  fs::resize_file(path, 1000);
  std::vector<std::pair<std::string, std::string>> warnings;
  SetReadWarningSink([&](const std::string& file, const std::string& message) {
    warnings.emplace_back(file, message);
  });

  const std::optional<LoadedImage> image = LoadImageFile(path.string());
  SetReadWarningSink({});

  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 200);
  EXPECT_EQ(image->height(), 150);
  // The last rows are libjpeg's fill: mid grey.
  const uint8_t* last = image->Row(149);
  EXPECT_EQ((std::vector<uint8_t>(last, last + 3)), (std::vector<uint8_t>{128, 128, 128}));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].first, path.string());
  EXPECT_EQ(warnings[0].second, "Premature end of JPEG file");
}

void PutBigEndian32(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutChunk(Bytes& out, const char* type, const Bytes& data) {
  PutBigEndian32(out, static_cast<uint32_t>(data.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  PutBigEndian32(out, static_cast<uint32_t>(crc32(0, typed.data(), typed.size())));
}

// 20000 x 20000 RGB, interlaced, with a few hundred bytes of image data:
// deflate cannot make the 1.2 GB of rows from them.
Bytes HugeInterlacedPng() {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  PutBigEndian32(header, 20000);
  PutBigEndian32(header, 20000);
  header.insert(header.end(), {8, 2, 0, 0, 1});  // 8-bit RGB, Adam7
  PutChunk(png, "IHDR", header);
  Bytes zeros(100000, 0);
  uLongf packed_size = compressBound(zeros.size());
  Bytes packed(packed_size);
  compress2(packed.data(), &packed_size, zeros.data(), zeros.size(), 9);
  packed.resize(packed_size);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", {});
  return png;
}

TEST(HugeInterlacedPngTest, IsRefusedByTheReaderAndTheProbe) {
  const Bytes png = HugeInterlacedPng();
  ASSERT_LT(png.size(), 400u);
  EXPECT_EQ(ReadPng(png).status, ReadStatus::kFailed);
  EXPECT_EQ(ProbePng(png).status, ReadStatus::kFailed);
  EXPECT_FALSE(PngRowDecoder::Open(png));
}

// Refused before anything large is allocated: the load ends normally in a
// process that may not map more than 50 MB in all.
TEST(HugeInterlacedPngTest, IsRefusedWithinFiftyMegabytes) {
  if (testing::kUnderAddressHungrySanitizer)
    GTEST_SKIP() << testing::kNoAddressLimitUnderSanitizers;
  const Bytes png = HugeInterlacedPng();
  const testing::ChildEnd end = testing::RunInChild([&] {
    const rlimit limit = {rlim_t{50} << 20, rlim_t{50} << 20};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 10;
    return DecodeImageData(png) ? 11 : 0;
  });
  EXPECT_TRUE(end.exited) << "signal " << end.status;
  EXPECT_EQ(end.status, 0);
}

// ---- A GIF of many frames ----

// One frame of 2000 x 2000 pixels, all of colour `index`, as giflib
// writes it: the file's bytes and where the frame's own blocks start.
Bytes OneFrameGif(int index, size_t* frame_start) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* data, int n) {
        auto* bytes = static_cast<Bytes*>(g->UserData);
        bytes->insert(bytes->end(), data, data + n);
        return n;
      },
      &error);
  GifColorType colors[256] = {};
  colors[0] = {255, 0, 0};
  colors[1] = {0, 0, 255};
  ColorMapObject* map = GifMakeMapObject(256, colors);
  constexpr int kSide = 2000;
  EGifPutScreenDesc(gif, kSide, kSide, 8, 0, map);
  *frame_start = out.size();
  EGifPutImageDesc(gif, 0, 0, kSide, kSide, false, nullptr);
  std::vector<GifPixelType> row(kSide, static_cast<GifPixelType>(index));
  for (int y = 0; y < kSide; ++y) EGifPutLine(gif, row.data(), kSide);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// A blue first frame and 299 red ones: small as a file, 1.2 GB as decoded
// frames.
Bytes ManyFrameGif() {
  size_t start = 0;
  Bytes gif = OneFrameGif(1, &start);
  gif.pop_back();  // the trailer
  const Bytes red = OneFrameGif(0, &start);
  for (int frame = 1; frame < 300; ++frame)
    gif.insert(gif.end(), red.begin() + start, red.end() - 1);
  gif.push_back(';');
  return gif;
}

// Only the first frame is decoded and held: the load succeeds in a process
// that may not map more than 100 MB in all.
TEST(ManyFrameGifTest, LoadsItsFirstFrameWithinAHundredMegabytes) {
  if (testing::kUnderAddressHungrySanitizer)
    GTEST_SKIP() << testing::kNoAddressLimitUnderSanitizers;
  const Bytes gif = ManyFrameGif();
  ASSERT_LT(gif.size(), size_t{8} << 20);
  const testing::ChildEnd end = testing::RunInChild([&] {
    const rlimit limit = {rlim_t{100} << 20, rlim_t{100} << 20};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 10;
    const std::optional<LoadedImage> image = DecodeImageData(gif);
    if (!image) return 11;
    if (image->width() != 2000 || image->height() != 2000) return 12;
    // Blue (stored blue, green, red, alpha) at both corners.
    const uint8_t* first = image->Row(0);
    const uint8_t* last = image->Row(1999) + 4 * 1999;
    for (const uint8_t* p : {first, last}) {
      if (p[0] != 255 || p[1] != 0 || p[2] != 0 || p[3] != 255) return 13;
    }
    return 0;
  });
  EXPECT_TRUE(end.exited) << "signal " << end.status;
  EXPECT_EQ(end.status, 0);
}

}  // namespace
}  // namespace quillon
