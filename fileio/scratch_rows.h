// Bytes parked in an unnamed scratch file while a strip is written: a
// picture that its library decodes only whole waits there, not in memory,
// until the bands read it back. A strip of eight HEIC photos then holds one
// whole decode per worker at a time instead of all eight.
#ifndef QUILLON_FILEIO_SCRATCH_ROWS_H_
#define QUILLON_FILEIO_SCRATCH_ROWS_H_

#include <cstdint>
#include <memory>
#include <span>

namespace quillon {

class ScratchRows {
 public:
  // A new scratch file holding `bytes`; nothing when no scratch folder
  // takes them (no room, no folder), and the caller keeps them in memory.
  static std::unique_ptr<ScratchRows> Write(std::span<const uint8_t> bytes);
  ~ScratchRows();
  ScratchRows(const ScratchRows&) = delete;
  ScratchRows& operator=(const ScratchRows&) = delete;

  // The bytes from `offset` into `out`; false when they cannot be read.
  bool Read(uint64_t offset, std::span<uint8_t> out) const;

 private:
  explicit ScratchRows(int fd) : fd_(fd) {}
  const int fd_;
};

}  // namespace quillon

#endif  // QUILLON_FILEIO_SCRATCH_ROWS_H_
