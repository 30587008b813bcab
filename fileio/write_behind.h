// A stdio stream over a file descriptor that has the kernel start writing
// to disk what it has been given, and syncs it in the background, while the
// rest is still being encoded.
#ifndef QUILLON_FILEIO_WRITE_BEHIND_H_
#define QUILLON_FILEIO_WRITE_BEHIND_H_

#include <cstdio>

namespace quillon {

// A writable, seekable stream over `fd`, which it owns from now on (closed
// by fclose, or at once when no stream can be made: then null). A write
// that fails leaves its errno in `*write_error` when that is given (ENOSPC
// for a write that the system took no byte of), so that the caller can say
// why the save failed after the stream is gone.
std::FILE* OpenWriteBehind(int fd, int* write_error = nullptr);

}  // namespace quillon

#endif  // QUILLON_FILEIO_WRITE_BEHIND_H_
