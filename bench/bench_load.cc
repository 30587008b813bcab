// Loading a 4000x3000 photo-like JPEG and PNG into a slot (decode plus
// thumbnail), beside the bare library decode of the same file: the floor.
// The inputs are made at start-up with ImageMagick into a temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "image/resize.h"
#include "imagefiles/codec_registry.h"
#include "imagefiles/image_reading.h"
#include "page/page_state.h"

namespace {

namespace fs = std::filesystem;

// Owns the scratch folder and the two files in it. `ok` turns true only when both files were made,
// and `dir` is set before that, so a half-finished set is removed too.
struct Inputs {
  fs::path dir;
  std::string jpeg;
  std::string png;
  bool ok = false;

  ~Inputs() {
    // An empty `dir` means that no folder was created. The overload taking an error code keeps a
    // failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

// The photo-like workload of our performance notes, at 4000x3000.
const Inputs& TestInputs() {
  // The first caller makes the files, which can take a while, and later callers share them.
  // Callers reach this before their timed loop, so the making is not measured.
  static Inputs inputs = [] {
    Inputs in;
    std::string pattern = (fs::temp_directory_path() / "quillon-bench-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so `pattern` holds the real folder name afterwards. On
    // failure the result goes back with `dir` empty and `ok` false.
    if (!mkdtemp(pattern.data())) return in;
    in.dir = pattern;
    in.jpeg = (in.dir / "photo.jpg").string();
    in.png = (in.dir / "photo.png").string();
    std::string make_jpeg =
        "/usr/bin/convert -limit thread 1 -seed 101 -size 4000x3000 plasma:fractal -blur 0x1 "
        "-attenuate 0.4 +noise Gaussian -strip -sampling-factor 2x2 -quality 90 '" +
        in.jpeg + "'";
    // Converting from the JPEG gives both formats the same picture, so the JPEG must be written
    // first. PNG24 means three colour samples per pixel and no alpha.
    std::string make_png =
        "/usr/bin/convert '" + in.jpeg + "' -strip -depth 8 PNG24:'" + in.png + "'";
    in.ok = std::system(make_jpeg.c_str()) == 0 && std::system(make_png.c_str()) == 0;
    return in;
  }();
  return inputs;
}

// On false the benchmark is already marked as skipped, and the caller must leave without entering
// its loop.
bool RequireInputs(benchmark::State& state) {
  if (TestInputs().ok) return true;
  state.SkipWithError("could not make the inputs with /usr/bin/convert");
  return false;
}

// --- Bare libjpeg: the file to RGB rows, library defaults plus the same
// accurate integer IDCT that our reader asks for.
struct BareJpegError {
  // Must stay the first member: BareJpegExit gets a pointer to this part and casts it to the whole
  // struct.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void BareJpegExit(j_common_ptr cinfo) {
  // libjpeg requires that error_exit never returns. The jump lands in BareJpegDecode, whose frame
  // is still live during any library call it makes.
  std::longjmp(reinterpret_cast<BareJpegError*>(cinfo->err)->jump, 1);
}

// `*pixels` is used when set, else allocated here.
bool BareJpegDecode(std::FILE* file, uint8_t** pixels) {
  // The caller keeps ownership of both the file and `*pixels`, also on failure: a buffer allocated
  // before the error is left there for the caller to free.
  jpeg_decompress_struct cinfo;
  BareJpegError error;
  cinfo.err = jpeg_std_error(&error.pub);
  // Set after jpeg_std_error, which fills in a default handler that would end the whole process.
  error.pub.error_exit = BareJpegExit;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);
  // These choices belong between the header read, which sets the defaults, and
  // jpeg_start_decompress, which acts on them.
  cinfo.dct_method = JDCT_ISLOW;
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  // For 4000x3000 in RGB the stride is 4000 * 3 = 12,000 bytes and the buffer 36,000,000 bytes. A
  // buffer passed in is not checked against this size.
  const size_t stride = size_t{cinfo.output_width} * cinfo.output_components;
  if (!*pixels) *pixels = static_cast<uint8_t*>(std::malloc(stride * cinfo.output_height));
  while (cinfo.output_scanline < cinfo.output_height) {
    // jpeg_read_scanlines advances output_scanline, so the row address is worked out afresh on
    // each turn.
    JSAMPROW row = *pixels + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

void BM_JpegBareLibjpeg(benchmark::State& state) {
  if (!RequireInputs(state)) return;
  for (auto _ : state) {
    std::FILE* file = std::fopen(TestInputs().jpeg.c_str(), "rb");
    // Null on each pass, so the decode allocates anew, and the allocation and the free are both
    // timed.
    uint8_t* pixels = nullptr;
    bool ok = file && BareJpegDecode(file, &pixels);
    if (file) std::fclose(file);
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
    if (!ok) state.SkipWithError("bare decode failed");
  }
}

// The strictest floor: the buffer is allocated and touched once, so fresh
// pages are not paid for on every decode.
void BM_JpegBareLibjpegReusedBuffer(benchmark::State& state) {
  if (!RequireInputs(state)) return;
  // Lives across passes: the first decode allocates it and later ones overwrite it, which fits
  // because each pass decodes the same file.
  uint8_t* pixels = nullptr;
  for (auto _ : state) {
    std::FILE* file = std::fopen(TestInputs().jpeg.c_str(), "rb");
    bool ok = file && BareJpegDecode(file, &pixels);
    if (file) std::fclose(file);
    benchmark::DoNotOptimize(pixels);
    if (!ok) state.SkipWithError("bare decode failed");
  }
  std::free(pixels);
}

// --- Bare libpng: the file to RGB rows.
bool BarePngDecode(std::FILE* file, uint8_t** pixels) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Testing `info` first covers a failed `png` as well and keeps setjmp off a null struct. Errors
  // in the libpng calls below return here.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  // No conversions are requested, so rows keep the file's own layout and the row size read next is
  // that of the stored pixels.
  png_read_update_info(png, info);
  const size_t stride = png_get_rowbytes(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  *pixels = static_cast<uint8_t*>(std::malloc(stride * height));
  // One pass over the rows is enough only for a PNG that is not interlaced.
  for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, *pixels + stride * y, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

void BM_PngBareLibpng(benchmark::State& state) {
  if (!RequireInputs(state)) return;
  for (auto _ : state) {
    std::FILE* file = std::fopen(TestInputs().png.c_str(), "rb");
    uint8_t* pixels = nullptr;
    bool ok = file && BarePngDecode(file, &pixels);
    if (file) std::fclose(file);
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
    if (!ok) state.SkipWithError("bare decode failed");
  }
}

// --- Ours: the whole file read and decoded, then with the thumbnail.
void LoadImageFileOnly(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    std::optional<quillon::LoadedImage> image = quillon::LoadImageFile(path);
    if (!image) state.SkipWithError("load failed");
    // The image is released at the end of each pass, inside the timing, as the bare decodes free
    // their buffers.
    benchmark::DoNotOptimize(image);
  }
}

void LoadIntoSlot(benchmark::State& state, const std::string& path) {
  quillon::PageState page = quillon::InitPage();
  for (auto _ : state) {
    quillon::LoadOutcome outcome = quillon::LoadFileIntoSlot(page, 1, path);
    if (!outcome.loaded()) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(outcome);
    // Runs on the clock, so its cost is part of the result.
    quillon::ResetPage(page);
  }
}

// The thumbnail step alone, on an image decoded once.
void ThumbnailOnly(benchmark::State& state, const std::string& path) {
  std::optional<quillon::LoadedImage> decoded = quillon::LoadImageFile(path);
  if (!decoded) {
    state.SkipWithError("load failed");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    // The thumbnail step changes the image it is given, so each pass needs a full-size copy; the
    // copying is kept off the clock.
    std::optional<quillon::Image> image = decoded->Clone();
    state.ResumeTiming();
    quillon::MakeThumbnail(*image, 200);
    benchmark::DoNotOptimize(image);
  }
}

void BM_JpegLoadImageFile(benchmark::State& state) {
  if (RequireInputs(state)) LoadImageFileOnly(state, TestInputs().jpeg);
}
void BM_JpegLoadFileIntoSlot(benchmark::State& state) {
  if (RequireInputs(state)) LoadIntoSlot(state, TestInputs().jpeg);
}
void BM_JpegThumbnailOnly(benchmark::State& state) {
  if (RequireInputs(state)) ThumbnailOnly(state, TestInputs().jpeg);
}
void BM_PngLoadImageFile(benchmark::State& state) {
  if (RequireInputs(state)) LoadImageFileOnly(state, TestInputs().png);
}
void BM_PngLoadFileIntoSlot(benchmark::State& state) {
  if (RequireInputs(state)) LoadIntoSlot(state, TestInputs().png);
}

// Wall-clock time is used throughout, so the bare decodes and our loads are compared on the same
// measure.
BENCHMARK(BM_JpegBareLibjpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegBareLibjpegReusedBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegLoadImageFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegLoadFileIntoSlot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JpegThumbnailOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PngBareLibpng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PngLoadImageFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PngLoadFileIntoSlot)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Must precede the run, since the benchmarks call the image loader.
  quillon::RegisterImageCodecs();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
