// Dropping several files at once against loading them one after another, on
// the desktop program's load path without its window: decode plus thumbnail
// per file, at once on the shared pool (DecodeSlotFiles) or in turn
// (DecodeSlotFile). W1 is 25 JPEG photos of 1200x900, W2 8 of 4000x3000, as
// bench/make-workloads.sh makes them in $QUILLON_WORKLOADS (default
// $TMPDIR/quillon-workloads); a workload not made yet is skipped. The
// thumbnails from shrunk decodes stand beside today's whole decodes and
// `vipsthumbnail -s 200` on the same files (w4: 8 smooth photos of
// 4000x3000, on which decoding shrunk saves most).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imagefiles/codec_registry.h"
#include "imagefiles/image_reading.h"
#include "page/page_state.h"
#include "page/slot_files.h"

namespace {

namespace fs = std::filesystem;

fs::path WorkloadFolder() {
  if (const char* dir = std::getenv("QUILLON_WORKLOADS")) return dir;
  const char* tmp = std::getenv("TMPDIR");
  return fs::path(tmp ? tmp : "/tmp") / "quillon-workloads";
}

std::vector<std::string> Workload(const std::string& name, int count) {
  std::vector<std::string> paths;
  for (int i = 1; i <= count; ++i) {
    const fs::path path = WorkloadFolder() / name / ("in" + std::to_string(i) + ".jpg");
    if (!fs::is_regular_file(path)) return {};
    paths.push_back(path.string());
  }
  return paths;
}

const quillon::ImageLoader kLoad = [](const std::string& path) {
  return quillon::LoadImageFile(path);
};

void AtOnce(benchmark::State& state, const std::string& name, int count) {
  const std::vector<std::string> paths = Workload(name, count);
  if (paths.empty()) return state.SkipWithError("workload missing: run bench/make-workloads.sh");
  for (auto _ : state) {
    auto decoded = quillon::DecodeSlotFiles(paths, 200, kLoad, nullptr);
    benchmark::DoNotOptimize(decoded);
  }
}

void OneAfterAnother(benchmark::State& state, const std::string& name, int count) {
  const std::vector<std::string> paths = Workload(name, count);
  if (paths.empty()) return state.SkipWithError("workload missing: run bench/make-workloads.sh");
  for (auto _ : state) {
    for (const std::string& path : paths) {
      quillon::DecodedSlotFile decoded = quillon::DecodeSlotFile(path, 200, kLoad);
      benchmark::DoNotOptimize(decoded);
    }
  }
}

// The thumbnails as the desktop program makes them now: each file decoded
// at the smallest size its library offers that is still twice the tile.
void AtOnceShrunk(benchmark::State& state, const std::string& name, int count) {
  const std::vector<std::string> paths = Workload(name, count);
  if (paths.empty()) return state.SkipWithError("workload missing: run bench/make-workloads.sh");
  for (auto _ : state) {
    auto decoded = quillon::DecodeSlotFiles(paths, 200, {}, nullptr);
    benchmark::DoNotOptimize(decoded);
  }
}

// The same, one file after another on this thread: its CPU time is the
// work itself, which a busy machine does not inflate as it does real time.
void OneAfterAnotherShrunk(benchmark::State& state, const std::string& name, int count) {
  const std::vector<std::string> paths = Workload(name, count);
  if (paths.empty()) return state.SkipWithError("workload missing: run bench/make-workloads.sh");
  for (auto _ : state) {
    for (const std::string& path : paths) {
      quillon::DecodedSlotFile decoded = quillon::DecodeSlotFile(path, 200, {});
      benchmark::DoNotOptimize(decoded);
    }
  }
}

// The reference thumbnailer on the same files, one process for all of them,
// writing its thumbnails into a scratch folder.
void Vipsthumbnail(benchmark::State& state, const std::string& name, int count) {
  const std::vector<std::string> paths = Workload(name, count);
  if (paths.empty()) return state.SkipWithError("workload missing: run bench/make-workloads.sh");
  const fs::path out = fs::temp_directory_path() / "quillon-bench-vipsthumbnail";
  fs::create_directories(out);
  std::string command = "vipsthumbnail -s 200 -o '" + (out / "%s.jpg").string() + "'";
  for (const std::string& path : paths) command += " '" + path + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) return state.SkipWithError("vipsthumbnail failed");
  }
}

// Pairs of the same workload stand next to each other, so that one run
// compares them on the same machine state.
BENCHMARK_CAPTURE(AtOnce, w4_smooth_8x4000x3000, std::string("w4"), 8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(AtOnceShrunk, w4_smooth_8x4000x3000, std::string("w4"), 8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Vipsthumbnail, w4_smooth_8x4000x3000, std::string("w4"), 8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(AtOnceShrunk, w2_8x4000x3000, std::string("w2"), 8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Vipsthumbnail, w2_8x4000x3000, std::string("w2"), 8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(AtOnceShrunk, w1_25x1200x900, std::string("w1"), 25)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Vipsthumbnail, w1_25x1200x900, std::string("w1"), 25)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(OneAfterAnother, w2_8x4000x3000, std::string("w2"), 8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(AtOnce, w2_8x4000x3000, std::string("w2"), 8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(OneAfterAnother, w1_25x1200x900, std::string("w1"), 25)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(OneAfterAnotherShrunk, w1_25x1200x900, std::string("w1"), 25)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(AtOnce, w1_25x1200x900, std::string("w1"), 25)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  quillon::RegisterImageCodecs();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
