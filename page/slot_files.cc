/*
 * Runs one task per path on the shared pool and ties each result to its path by index, so the
 * order in which files end does not matter. DecodeSlotFiles is DecodeSlotFilesAsTheyEnd with a
 * callback that stores. Both rely on ParallelFor returning only after its tasks, which hold
 * references to locals.
 */
#include "page/slot_files.h"

#include <atomic>
#include <new>
#include <utility>

#include "image/worker_pool.h"
#include "imagefiles/image_reading.h"

namespace quillon {

DecodedSlotFile DecodeSlotFileOrFail(const std::string& path, int tile_size,
                                     const ImageLoader& load) {
  try {
    return DecodeSlotFile(path, tile_size, load);
  } catch (const std::bad_alloc&) {
    DecodedSlotFile failed;
    failed.reason = NoMemoryToDecode(path);
    return failed;
  }
}

void DecodeSlotFilesAsTheyEnd(const std::vector<std::string>& paths, int tile_size,
                              const ImageLoader& load, const FileDecoded& decoded,
                              const FilesProgress& progress) {
  std::atomic<size_t> done{0};
  std::atomic<bool> stopped{false};
  // `done` and `stopped` are the only state the tasks share; `decoded`
  // answers for its own.
  WorkerPool::Shared().ParallelFor(paths.size(), [&](size_t i) {
    // A stop is seen only here, before a file begins; the tasks left then return uncounted.
    if (stopped.load()) return;
    decoded(i, DecodeSlotFileOrFail(paths[i], tile_size, load));
    // fetch_add gives the count before this file, hence the + 1.
    const size_t now = done.fetch_add(1) + 1;
    if (progress && !progress(now)) stopped.store(true);
  });
}

std::vector<std::optional<DecodedSlotFile>> DecodeSlotFiles(const std::vector<std::string>& paths,
                                                            int tile_size, const ImageLoader& load,
                                                            const FilesProgress& progress) {
  // Sized beforehand, so no element moves while tasks write.
  std::vector<std::optional<DecodedSlotFile>> decoded(paths.size());
  // Each task writes only its own element.
  DecodeSlotFilesAsTheyEnd(
      paths, tile_size, load,
      [&decoded](size_t i, DecodedSlotFile file) { decoded[i] = std::move(file); }, progress);
  return decoded;
}

}  // namespace quillon
