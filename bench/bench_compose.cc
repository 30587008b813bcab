// Composing and saving a strip of 25 photo-like 1200 x 900 JPEGs, beside the
// floor for the same work: the bare library decodes of the 25 files plus the
// bare encode of a ready canvas with the same settings.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "image/fill.h"
#include "imagefiles/codec_registry.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/image_writing.h"
#include "imagefiles/png_writer.h"
#include "page/compose.h"
#include "page/page_state.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 25;

// The inputs are the same every time (seeded), so they are made once and
// kept in the temporary folder for later runs and for compare-peers.sh.
fs::path InputFolder() {
  static const fs::path folder = [] {
    fs::path dir = fs::temp_directory_path() / "quillon-bench-w1";
    fs::create_directories(dir);
    for (int i = 1; i <= kFiles; ++i) {
      const fs::path file = dir / ("in" + std::to_string(i) + ".jpg");
      if (fs::exists(file)) continue;
      const fs::path partial = dir / ("partial" + std::to_string(i) + ".jpg");
      const std::string command =
          "/usr/bin/convert -limit thread 1 -seed " + std::to_string(i) +
          " -size 1200x900 plasma:fractal -blur 0x1 -attenuate 0.4 +noise Gaussian -strip"
          " -sampling-factor 2x2 -quality 90 " +
          partial.string();
      if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not make %s\n", file.c_str());
        std::exit(1);
      }
      fs::rename(partial, file);
    }
    return dir;
  }();
  return folder;
}

std::vector<std::string> InputFiles() {
  std::vector<std::string> files;
  for (int i = 1; i <= kFiles; ++i) {
    files.push_back((InputFolder() / ("in" + std::to_string(i) + ".jpg")).string());
  }
  return files;
}

std::string OutputPath(const char* extension) {
  return (fs::temp_directory_path() / ("quillon-bench-out." + std::string(extension))).string();
}

const PageState& LoadedPage() {
  static const PageState page = [] {
    RegisterImageCodecs();
    PageState p = InitPage();
    std::vector<std::string> files = InputFiles();
    for (int i = 0; i < kFiles; ++i) LoadFileIntoSlot(p, i + 1, files[i]);
    return p;
  }();
  return page;
}

// ---- What the program does ----

void BM_ComposeAndSave(benchmark::State& state, ImageFormat format, const char* extension) {
  const PageState& page = LoadedPage();
  const std::string out = OutputPath(extension);
  for (auto _ : state) {
    std::optional<StripImage> strip = ComposeStrip(page);
    if (!strip || !SaveImageFile(*strip, out, format)) state.SkipWithError("save failed");
  }
  fs::remove(out);
}

void BM_ComposeOnly(benchmark::State& state) {
  const PageState& page = LoadedPage();
  for (auto _ : state) benchmark::DoNotOptimize(ComposeStrip(page));
}

// ---- The floor: bare library calls ----

struct BareJpegDecode {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr error;
  std::jmp_buf jump;
  const uint8_t* data;
  size_t size;
  uint8_t* pixels;  // room for the largest input, 3 bytes a pixel
};

[[noreturn]] void JumpOnJpegError(j_common_ptr cinfo) {
  std::longjmp(static_cast<BareJpegDecode*>(cinfo->client_data)->jump, 1);
}

// The reader's settings: accurate integer DCT, blue-green-red out.
bool DecodeBareJpeg(BareJpegDecode* d) {
  d->cinfo.err = jpeg_std_error(&d->error);
  d->error.error_exit = JumpOnJpegError;
  if (setjmp(d->jump)) {
    jpeg_destroy_decompress(&d->cinfo);
    return false;
  }
  jpeg_create_decompress(&d->cinfo);
  d->cinfo.client_data = d;
  jpeg_mem_src(&d->cinfo, d->data, d->size);
  jpeg_read_header(&d->cinfo, TRUE);
  d->cinfo.out_color_space = JCS_EXT_BGR;
  d->cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&d->cinfo);
  const size_t stride = size_t{d->cinfo.output_width} * 3;
  while (d->cinfo.output_scanline < d->cinfo.output_height) {
    JSAMPROW row = d->pixels + d->cinfo.output_scanline * stride;
    jpeg_read_scanlines(&d->cinfo, &row, 1);
  }
  jpeg_finish_decompress(&d->cinfo);
  jpeg_destroy_decompress(&d->cinfo);
  return true;
}

void DecodeAllBare(const std::vector<std::string>& files, std::vector<uint8_t>& pixels) {
  for (const std::string& file : files) {
    std::optional<std::string> bytes = ReadWholeFile(file);
    BareJpegDecode d{};
    d.data = reinterpret_cast<const uint8_t*>(bytes->data());
    d.size = bytes->size();
    d.pixels = pixels.data();
    DecodeBareJpeg(&d);
  }
}

struct BareJpegEncode {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  std::jmp_buf jump;
  const uint8_t* rgb;
  int width;
  int height;
  std::FILE* file;
};

[[noreturn]] void JumpOnJpegEncodeError(j_common_ptr cinfo) {
  std::longjmp(static_cast<BareJpegEncode*>(cinfo->client_data)->jump, 1);
}

bool EncodeBareJpeg(BareJpegEncode* e) {
  e->cinfo.err = jpeg_std_error(&e->error);
  e->error.error_exit = JumpOnJpegEncodeError;
  if (setjmp(e->jump)) {
    jpeg_destroy_compress(&e->cinfo);
    return false;
  }
  jpeg_create_compress(&e->cinfo);
  e->cinfo.client_data = e;
  jpeg_stdio_dest(&e->cinfo, e->file);
  e->cinfo.image_width = e->width;
  e->cinfo.image_height = e->height;
  e->cinfo.input_components = 3;
  e->cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&e->cinfo);
  jpeg_set_quality(&e->cinfo, 70, FALSE);
  jpeg_start_compress(&e->cinfo, TRUE);
  const size_t stride = size_t{3} * e->width;
  while (e->cinfo.next_scanline < e->cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(e->rgb) + e->cinfo.next_scanline * stride;
    jpeg_write_scanlines(&e->cinfo, &row, 1);
  }
  jpeg_finish_compress(&e->cinfo);
  jpeg_destroy_compress(&e->cinfo);
  return true;
}

struct BarePngEncode {
  const uint8_t* rgba;
  int width;
  int height;
  std::FILE* file;
  png_structp png;
  png_infop info;
};

bool EncodeBarePng(BarePngEncode* e) {
  if (setjmp(png_jmpbuf(e->png))) return false;
  png_init_io(e->png, e->file);
  png_set_IHDR(e->png, e->info, e->width, e->height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(e->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(e->png, 9);
  png_write_info(e->png, e->info);
  for (int y = 0; y < e->height; ++y) png_write_row(e->png, e->rgba + size_t{4} * e->width * y);
  png_write_end(e->png, nullptr);
  return true;
}

// The strip that the program makes, as the bare encoders want it.
const Image& ReadyCanvas() {
  static const Image canvas = *ComposeStrip(LoadedPage());
  return canvas;
}

void EncodeFloor(ImageFormat format, std::FILE* file) {
  const Image& canvas = ReadyCanvas();
  switch (format) {
    case ImageFormat::Jpeg: {
      static const std::vector<uint8_t> rgb = [&] {
        std::vector<uint8_t> v(size_t{3} * canvas.width() * canvas.height());
        for (size_t i = 0; i < v.size() / 3; ++i) {
          for (int c = 0; c < 3; ++c) v[3 * i + c] = canvas.data()[4 * i + 2 - c];
        }
        return v;
      }();
      BareJpegEncode e{};
      e.rgb = rgb.data();
      e.width = canvas.width();
      e.height = canvas.height();
      e.file = file;
      EncodeBareJpeg(&e);
      break;
    }
    case ImageFormat::Png: {
      BarePngEncode e{};
      e.rgba = canvas.data();  // the samples' order does not change the work
      e.width = canvas.width();
      e.height = canvas.height();
      e.file = file;
      e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
      e.info = png_create_info_struct(e.png);
      EncodeBarePng(&e);
      png_destroy_write_struct(&e.png, &e.info);
      break;
    }
    case ImageFormat::Bmp: {
      uint8_t header[54] = {'B', 'M'};
      std::fwrite(header, 1, sizeof header, file);
      for (int y = canvas.height() - 1; y >= 0; --y) {
        std::fwrite(canvas.Row(y), 1, canvas.stride(), file);
      }
      break;
    }
  }
}

void BM_Floor(benchmark::State& state, ImageFormat format, const char* extension) {
  const std::vector<std::string> files = InputFiles();
  ReadyCanvas();
  std::vector<uint8_t> pixels(size_t{1200} * 900 * 3);
  const std::string out = OutputPath(extension);
  for (auto _ : state) {
    DecodeAllBare(files, pixels);
    std::FILE* file = std::fopen(out.c_str(), "wb");
    EncodeFloor(format, file);
    std::fclose(file);
  }
  fs::remove(out);
}

// ---- The PNG writer alone against one core ----

// The parallel writer on the shared pool (QUILLON_THREADS pins its size),
// with the file's size as a counter to set beside the single stream's.
void BM_PngWriterOnly(benchmark::State& state) {
  const Image& canvas = ReadyCanvas();
  const std::string out = OutputPath("png");
  for (auto _ : state) {
    std::FILE* file = std::fopen(out.c_str(), "wb");
    if (!WritePng(canvas, file)) state.SkipWithError("write failed");
    std::fclose(file);
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(out));
  fs::remove(out);
}

// The bare single-thread libpng encode at level 9 of the same canvas.
void BM_PngEncodeFloor(benchmark::State& state) {
  ReadyCanvas();
  const std::string out = OutputPath("png");
  for (auto _ : state) {
    std::FILE* file = std::fopen(out.c_str(), "wb");
    EncodeFloor(ImageFormat::Png, file);
    std::fclose(file);
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(out));
  fs::remove(out);
}

void BM_FloorDecodeOnly(benchmark::State& state) {
  const std::vector<std::string> files = InputFiles();
  std::vector<uint8_t> pixels(size_t{1200} * 900 * 3);
  for (auto _ : state) DecodeAllBare(files, pixels);
}

BENCHMARK_CAPTURE(BM_ComposeAndSave, Jpeg, ImageFormat::Jpeg, "jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Floor, Jpeg, ImageFormat::Jpeg, "jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ComposeAndSave, Bmp, ImageFormat::Bmp, "bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Floor, Bmp, ImageFormat::Bmp, "bmp")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ComposeAndSave, Png, ImageFormat::Png, "png")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Floor, Png, ImageFormat::Png, "png")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_PngWriterOnly)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PngEncodeFloor)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ComposeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorDecodeOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillon

BENCHMARK_MAIN();
