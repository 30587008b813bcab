// A stdio stream over a file descriptor that has the kernel start writing
// to disk what it has been given, and syncs it in the background, while the
// rest is still being encoded.
#ifndef QUILLON_IMAGEFILES_WRITE_BEHIND_H_
#define QUILLON_IMAGEFILES_WRITE_BEHIND_H_

#include <cstdio>

namespace quillon {

// A writable, seekable stream over `fd`, which it owns from now on (closed
// by fclose, or at once when no stream can be made: then null).
std::FILE* OpenWriteBehind(int fd);

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_WRITE_BEHIND_H_
