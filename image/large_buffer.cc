#include "image/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "image/memory_shortage.h"

namespace quillon {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;
// Below this, buffers come from the ordinary heap. Above it they are fresh
// pages anyway (glibc maps them on their own and unmaps them on free, from
// 32 MiB at the latest): a decoded 12-megapixel photo is 36 MB, and touching
// it page by page cost more than its decode. A 3 MB photo file read whole
// cost 800 page faults, a tenth of its decode, so files ask too; a strip of
// 25 PNG files of 1.7 MB, all held while they are decoded band by band,
// still paid for every page until the line came down to 1 MiB. Rounding up
// to whole huge pages wastes at most half of such a buffer.
constexpr size_t kHugeBufferBytes = size_t{1} << 20;

}  // namespace

void LargeBufferDeleter::operator()(uint8_t* p) const { std::free(p); }

// Fresh pages are slow to touch on our machines; a big buffer asks for huge
// pages so that filling it does not pay for every 4 KiB page.
LargeBuffer AllocateLargeBuffer(size_t bytes) {
  if (bytes >= kHugeBufferBytes) {
    size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p == nullptr) NoteMemoryShortage();
    if (p != nullptr) madvise(p, rounded, MADV_HUGEPAGE);
    return LargeBuffer(static_cast<uint8_t*>(p));
  }
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) NoteMemoryShortage();
  return LargeBuffer(static_cast<uint8_t*>(p));
}

// calloc takes large buffers from fresh mappings, which are zero already:
// an image that a file leaves mostly blank (a run-length page, a transparent
// GIF screen) then costs only the pages actually written.
LargeBuffer AllocateZeroedLargeBuffer(size_t bytes) {
  void* p = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (p == nullptr) NoteMemoryShortage();
  if (p != nullptr && bytes >= kHugeBufferBytes) {
    uintptr_t start = (reinterpret_cast<uintptr_t>(p) + kHugePage - 1) / kHugePage * kHugePage;
    uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) / kHugePage * kHugePage;
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
  return LargeBuffer(static_cast<uint8_t*>(p));
}

}  // namespace quillon
