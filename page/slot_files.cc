#include "page/slot_files.h"

#include <atomic>
#include <new>

#include "image/worker_pool.h"

namespace quillon {

DecodedSlotFile DecodeSlotFileOrFail(const std::string& path, int tile_size,
                                     const ImageLoader& load) {
  try {
    return DecodeSlotFile(path, tile_size, load);
  } catch (const std::bad_alloc&) {
    return DecodedSlotFile{};
  }
}

std::vector<std::optional<DecodedSlotFile>> DecodeSlotFiles(const std::vector<std::string>& paths,
                                                            int tile_size, const ImageLoader& load,
                                                            const FilesProgress& progress) {
  std::vector<std::optional<DecodedSlotFile>> decoded(paths.size());
  std::atomic<size_t> done{0};
  std::atomic<bool> stopped{false};
  // Each task writes only its own element; `done` and `stopped` are the only
  // state the tasks share.
  WorkerPool::Shared().ParallelFor(paths.size(), [&](size_t i) {
    if (stopped.load()) return;
    decoded[i] = DecodeSlotFileOrFail(paths[i], tile_size, load);
    const size_t now = done.fetch_add(1) + 1;
    if (progress && !progress(now)) stopped.store(true);
  });
  return decoded;
}

}  // namespace quillon
