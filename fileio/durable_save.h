// Saving a file so that it is whole or not there: the old file at the path
// stays untouched until the new one is complete and on disk.
#ifndef QUILLON_FILEIO_DURABLE_SAVE_H_
#define QUILLON_FILEIO_DURABLE_SAVE_H_

#include <cstdio>
#include <functional>
#include <string>

namespace quillon {

// Writes the whole file into the open stream; false on any failure.
using FileEncoder = std::function<bool(std::FILE* file)>;

// The same save for a file that `encode` writes, say while the picture is
// still being made. Unless `may_write_in_place`, a folder that refuses new
// files fails the save instead, so that an encode that gives up midway can
// never damage the old file.
// A file written in place is first encoded whole into a scratch file
// ($TMPDIR, else the user's cache folder), and the old file is touched only
// once the new one's room is reserved, under an exclusive flock, with the
// terminating signals held until the copy is done.
int SaveEncodedFile(const std::string& path, const FileEncoder& encode, bool may_write_in_place);
// The same, leaving in `*error` (when given) why a save failed: the errno
// value of the call that failed (ENOSPC for a full disk, EACCES, ENOENT for
// a missing folder, EISDIR ...), ENOMEM when memory ran out, or 0 when the
// encoder gave up for no reason of the system's. 0 after a success.
int SaveEncodedFile(const std::string& path, const FileEncoder& encode, bool may_write_in_place,
                    int* error);

}  // namespace quillon

#endif  // QUILLON_FILEIO_DURABLE_SAVE_H_
