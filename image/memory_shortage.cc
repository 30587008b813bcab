/*
 * Counts refusals in one process-wide atomic; relaxed order suffices because the count publishes
 * no other data.
 */
#include "image/memory_shortage.h"

#include <atomic>

namespace quillon {
namespace {

std::atomic<uint64_t> shortages{0};

}  // namespace

void NoteMemoryShortage() { shortages.fetch_add(1, std::memory_order_relaxed); }

uint64_t MemoryShortages() { return shortages.load(std::memory_order_relaxed); }

}  // namespace quillon
