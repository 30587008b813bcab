// Thumbnail resizes of a photo-sized image, the work that LoadFileIntoSlot
// adds to every decode.
#include <benchmark/benchmark.h>

#include <random>

#include "image/image.h"
#include "image/resize.h"

namespace quillon {
namespace {

Image NoisyImage(int width, int height, int depth) {
  std::optional<Image> image = Image::Create(width, height, depth);
  // The fixed seed gives the same noise on every run, so results stay comparable.
  std::mt19937 random(7);
  for (size_t i = 0; i < image->byte_count(); ++i) image->data()[i] = random() & 0xFF;
  return std::move(*image);
}

void BM_Thumbnail(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  const Image source = NoisyImage(4000, 3000, depth);
  for (auto _ : state) {
    state.PauseTiming();
    // Resizing alters the image in place, so each pass starts from a fresh copy. Both sides shrink
    // by 20: 4000 to 200 and 3000 to 150.
    std::optional<Image> image = source.Clone();
    state.ResumeTiming();
    ResizeImage(*image, 200, 150);
    benchmark::DoNotOptimize(image->data());
  }
}
// Each Arg arrives as range(0), the depth in bits.
BENCHMARK(BM_Thumbnail)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillon

BENCHMARK_MAIN();
