// A count of the allocations that the system refused, so that a failure far
// from where memory ran out can still be reported as "not enough memory"
// rather than as a file that would not load or could not be written.
#ifndef QUILLON_IMAGE_MEMORY_SHORTAGE_H_
#define QUILLON_IMAGE_MEMORY_SHORTAGE_H_

#include <cstdint>

namespace quillon {

// Records that an allocation (or a thread, which needs memory for its stack)
// was refused. Safe from any thread.
void NoteMemoryShortage();

// How many refusals have been recorded since the process started: a caller
// compares the count before and after a piece of work.
uint64_t MemoryShortages();

}  // namespace quillon

#endif  // QUILLON_IMAGE_MEMORY_SHORTAGE_H_
