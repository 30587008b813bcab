// Composing and saving a strip of 25 photo-like 1200 x 900 JPEGs, beside the
// floor for the same work: the bare library decodes of the 25 files plus the
// bare encode of a ready canvas with the same settings.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bare_codecs.h"
#include "fileio/file_bytes.h"
#include "image/fill.h"
#include "imagefiles/codec_registry.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/image_writing.h"
#include "imagefiles/png_writer.h"
#include "page/page_state.h"
#include "tests/support/compose.h"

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

void DecodeAllBare(const std::vector<std::string>& files, std::vector<uint8_t>& pixels) {
  for (const std::string& file : files) {
    std::optional<FileBytes> bytes = ReadWholeFile(file);
    DecodeBareJpeg(bytes->span(), pixels.data());
  }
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
      EncodeBareJpeg(rgb.data(), canvas.width(), canvas.height(), file);
      break;
    }
    case ImageFormat::Png:
      // The samples' order does not change the work.
      EncodeBarePng(canvas.data(), canvas.width(), canvas.height(), file);
      break;
    case ImageFormat::Bmp:
      EncodeBareBmp(canvas.data(), canvas.width(), canvas.height(), file);
      break;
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
