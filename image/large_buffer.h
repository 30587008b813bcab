// Memory for big buffers (pixels, whole files) that does not pay the first
// touch of every 4 KiB page again on each allocation.
#ifndef QUILLON_IMAGE_LARGE_BUFFER_H_
#define QUILLON_IMAGE_LARGE_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quillon {

struct LargeBufferDeleter {
  void operator()(uint8_t* p) const;
};
using LargeBuffer = std::unique_ptr<uint8_t[], LargeBufferDeleter>;

// `bytes` of unset memory, or null when it cannot be had.
LargeBuffer AllocateLargeBuffer(size_t bytes);
// The same with every byte 0.
LargeBuffer AllocateZeroedLargeBuffer(size_t bytes);

}  // namespace quillon

#endif  // QUILLON_IMAGE_LARGE_BUFFER_H_
