// The desktop program's save and preview without a window: the page loaded
// as drops load it, then the very engine calls that app/save_page.cc and
// app/preview.cc make, for the workloads of bench/make-workloads.sh (W1-W3)
// in every output format. Workloads that are absent are skipped: make them
// with bench/make-workloads.sh into $QUILLON_WORKLOADS (by default
// ${TMPDIR:-/tmp}/quillon-workloads).
//
// Besides the time, each benchmark reports the process's peak resident
// memory before the first save and after the last, in MiB (VmHWM): the save
// should add little to what loading the page took. The preview also reports
// its canvas and what the process held just before it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "imagefiles/codec_registry.h"
#include "page/page_state.h"
#include "page/strip_engine.h"

namespace quillon {
namespace {

namespace fs = std::filesystem;

fs::path WorkloadRoot() {
  if (const char* root = std::getenv("QUILLON_WORKLOADS")) return root;
  const char* tmp = std::getenv("TMPDIR");
  return fs::path(tmp ? tmp : "/tmp") / "quillon-workloads";
}

// A field of /proc/self/status in MiB: VmHWM (the peak) or VmRSS (now).
double StatusMiB(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(field.size())) / 1024.0;
  }
  return 0.0;
}

double PeakMiB() { return StatusMiB("VmHWM:"); }

// The workload's files in name order (in1, in2, ... as made), each loaded
// into its slot as a drop loads it; nothing when the folder is absent.
const PageState* LoadedPage(const std::string& workload) {
  static std::map<std::string, PageState> pages;
  auto it = pages.find(workload);
  if (it != pages.end()) return &it->second;
  const fs::path dir = WorkloadRoot() / workload;
  if (!fs::is_directory(dir)) return nullptr;
  std::vector<std::string> files;
  for (int i = 1; fs::exists(dir / ("in" + std::to_string(i) + ".jpg")) ||
                  fs::exists(dir / ("in" + std::to_string(i) + ".png"));
       ++i) {
    const fs::path jpg = dir / ("in" + std::to_string(i) + ".jpg");
    files.push_back((fs::exists(jpg) ? jpg : dir / ("in" + std::to_string(i) + ".png")).string());
  }
  if (files.empty()) return nullptr;
  PageState page = InitPage();
  for (size_t i = 0; i < files.size(); ++i) {
    LoadFileIntoSlot(page, static_cast<int64_t>(i) + 1, files[i]);
  }
  return &pages.emplace(workload, std::move(page)).first->second;
}

void SaveStrip(benchmark::State& state, const std::string& workload, ImageFormat format,
               const char* extension) {
  const PageState* page = LoadedPage(workload);
  if (!page) {
    state.SkipWithError(("no workload " + (WorkloadRoot() / workload).string()).c_str());
    return;
  }
  const std::string out =
      (fs::temp_directory_path() / ("quillon-bench-desktop." + std::string(extension))).string();
  const double before = PeakMiB();
  for (auto _ : state) {
    // As the save worker does with the program's own files and writers.
    const StripOutcome outcome = WriteStripFile(StripPlanOf(*page), out, format, StripRequest{});
    if (outcome.kind != StripOutcome::Kind::kDone) {
      state.SkipWithError("the save failed");
      break;
    }
  }
  state.counters["peak_before_MiB"] = before;
  state.counters["peak_after_MiB"] = PeakMiB();
  fs::remove(out);
}

void PreviewStrip(benchmark::State& state, const std::string& workload) {
  const PageState* page = LoadedPage(workload);
  if (!page) {
    state.SkipWithError(("no workload " + (WorkloadRoot() / workload).string()).c_str());
    return;
  }
  const double before = PeakMiB();
  const double resident = StatusMiB("VmRSS:");
  double canvas_mib = 0.0;
  for (auto _ : state) {
    StripOutcome outcome = ComposeStripCanvas(StripPlanOf(*page), StripRequest{});
    if (outcome.kind != StripOutcome::Kind::kDone) {
      state.SkipWithError("the preview failed");
      break;
    }
    canvas_mib = static_cast<double>(outcome.canvas->byte_count()) / (1024.0 * 1024.0);
  }
  state.counters["peak_before_MiB"] = before;
  state.counters["peak_after_MiB"] = PeakMiB();
  state.counters["canvas_MiB"] = canvas_mib;
  state.counters["resident_before_MiB"] = resident;
}

int RegisterAll() {
  RegisterImageCodecs();
  struct Format {
    const char* name;
    ImageFormat format;
  };
  constexpr Format kFormats[] = {
      {"png", ImageFormat::Png}, {"jpg", ImageFormat::Jpeg}, {"bmp", ImageFormat::Bmp}};
  for (const char* workload : {"w1", "w2", "w3"}) {
    for (const Format& f : kFormats) {
      benchmark::RegisterBenchmark(
          ("DesktopSave/" + std::string(workload) + "/" + f.name).c_str(),
          [workload, f](benchmark::State& state) { SaveStrip(state, workload, f.format, f.name); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  benchmark::RegisterBenchmark("DesktopPreview/w2",
                               [](benchmark::State& state) { PreviewStrip(state, "w2"); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  return 0;
}

const int kRegistered = RegisterAll();

}  // namespace
}  // namespace quillon

BENCHMARK_MAIN();
