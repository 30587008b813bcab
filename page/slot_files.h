// Several files decoded for their slots at once, as a drop of many files
// needs: each file decodes and shrinks to its thumbnail on the shared pool,
// into a result of its own, so no page is touched off the caller's thread.
#ifndef QUILLON_PAGE_SLOT_FILES_H_
#define QUILLON_PAGE_SLOT_FILES_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "page/page_state.h"

namespace quillon {

// Called on a worker thread as each file ends, with how many have ended;
// false asks that no further file be begun.
using FilesProgress = std::function<bool(size_t done)>;

// Decodes paths[i] into element i, at most WorkerPool::Shared().concurrency()
// at a time. A file that fails (or runs out of memory) gives a result without
// a thumbnail; a file never begun because progress said stop gives nothing.
// Files already being decoded when that happens run to their end: a decoder
// cannot be stopped half-way.
std::vector<std::optional<DecodedSlotFile>> DecodeSlotFiles(const std::vector<std::string>& paths,
                                                            int tile_size, const ImageLoader& load,
                                                            const FilesProgress& progress);

// Receives file `index`'s result on the worker thread that decoded it, as
// soon as it has ended.
using FileDecoded = std::function<void(size_t index, DecodedSlotFile decoded)>;

// DecodeSlotFiles for a caller that shows each file as it ends: each
// result goes to `decoded` (before `progress` hears of it) instead of into
// the returned vector. A file never begun gives no call.
void DecodeSlotFilesAsTheyEnd(const std::vector<std::string>& paths, int tile_size,
                              const ImageLoader& load, const FileDecoded& decoded,
                              const FilesProgress& progress);

// DecodeSlotFile, with a decoder's std::bad_alloc turned into a failed file.
DecodedSlotFile DecodeSlotFileOrFail(const std::string& path, int tile_size,
                                     const ImageLoader& load);

}  // namespace quillon

#endif  // QUILLON_PAGE_SLOT_FILES_H_
