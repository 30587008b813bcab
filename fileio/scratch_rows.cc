/*
 * Parks bytes in a scratch file and reads ranges of them back by offset, the object owning the
 * descriptor until it is destroyed.
 */
#include "fileio/scratch_rows.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "fileio/durable_save.h"

namespace quillon {

std::unique_ptr<ScratchRows> ScratchRows::Write(std::span<const uint8_t> bytes) {
  std::string folder;
  const int fd = OpenScratchFile(&folder);
  if (fd < 0) return nullptr;
  // Owning the descriptor from here, a failed write below closes it on return.
  std::unique_ptr<ScratchRows> rows(new ScratchRows(fd));
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return nullptr;  // full, or closed to us
    done += static_cast<size_t>(wrote);
  }
  return rows;
}

ScratchRows::~ScratchRows() { close(fd_); }

bool ScratchRows::Read(uint64_t offset, std::span<uint8_t> out) const {
  for (size_t done = 0; done < out.size();) {
    // pread takes its own offset and leaves the file position alone; zero means the range passes
    // the file's end.
    const ssize_t got =
        pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace quillon
