// A read position inside a block of file data that can never leave it: every
// read past the end yields 0 and clears a sticky ok() flag, so a decoder can
// read a whole header and test once whether all of it was there.
#ifndef QUILLON_IMAGEFILES_BYTE_CURSOR_H_
#define QUILLON_IMAGEFILES_BYTE_CURSOR_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillon {

class ByteCursor {
 public:
  explicit ByteCursor(std::span<const uint8_t> data, size_t position = 0) : data_(data) {
    Seek(position);
  }

  bool ok() const { return ok_; }
  size_t position() const { return position_; }
  size_t remaining() const { return data_.size() - position_; }
  bool AtEnd() const { return position_ >= data_.size(); }

  // Moving beyond the end lands on the end and clears ok().
  void Seek(uint64_t position) {
    if (position > data_.size()) {
      ok_ = false;
      position_ = data_.size();
      return;
    }
    position_ = static_cast<size_t>(position);
  }
  void Skip(uint64_t count) {
    Seek(count > remaining() ? uint64_t{data_.size()} + 1 : position_ + count);
  }

  uint8_t U8() {
    if (position_ >= data_.size()) {
      ok_ = false;
      return 0;
    }
    return data_[position_++];
  }
  uint16_t U16() {
    uint16_t low = U8();
    return static_cast<uint16_t>(low | (U8() << 8));
  }
  uint32_t U32() {
    uint32_t low = U16();
    return low | (static_cast<uint32_t>(U16()) << 16);
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }

  // Up to `count` bytes from the position on, fewer when the data ends first
  // (which also clears ok()).
  std::span<const uint8_t> Take(size_t count) {
    size_t available = count > remaining() ? remaining() : count;
    if (available < count) ok_ = false;
    std::span<const uint8_t> bytes = data_.subspan(position_, available);
    position_ += available;
    return bytes;
  }

 private:
  std::span<const uint8_t> data_;
  size_t position_ = 0;
  bool ok_ = true;
};

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_BYTE_CURSOR_H_
