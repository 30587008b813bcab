// Writing the composed strip to a file.
#ifndef QUILLON_IMAGEFILES_IMAGE_WRITING_H_
#define QUILLON_IMAGEFILES_IMAGE_WRITING_H_

#include <cstdio>
#include <functional>
#include <string>

#include "image/image.h"
#include "image/progress.h"
#include "imagefiles/image_format.h"

namespace quillon {

// Writes the 32-bit `image` to `path` (UTF-8) as `format`; non-zero on
// success, 0 on failure. The file is written beside the target under a
// temporary name and renamed over it only once complete, so a failed write
// leaves whatever stood at `path` untouched. A replaced file keeps its
// permission bits (and owner and group where we may set them); a symbolic
// link at `path` stays and the file it names is replaced; a file we may
// write in a folder we may not is written in place, with a weaker guarantee
// (see SaveEncodedFile). No temporary file outlives the process.
// `progress` follows the encoder; when it asks to stop, the save fails like
// any other failed write.
int SaveImageFile(const Image& image, const std::string& path, ImageFormat format,
                  const ProgressCallback& progress = {});
// The same, leaving in `*error` (when given) why a save failed: the errno
// value of the call that failed (ENOSPC for a full disk, EACCES, ENOENT for
// a missing folder, EISDIR ...), ENOMEM when memory ran out, or 0 when the
// encoder gave up for no reason of the system's (the progress callback asked
// to stop, or the format cannot hold the image). 0 after a success.
int SaveImageFile(const Image& image, const std::string& path, ImageFormat format,
                  const ProgressCallback& progress, int* error);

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
// The same, with the reason for a failure in `*error` as for SaveImageFile.
int SaveEncodedFile(const std::string& path, const FileEncoder& encode, bool may_write_in_place,
                    int* error);

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_IMAGE_WRITING_H_
