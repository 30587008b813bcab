#include "imagefiles/bmp_run_length.h"

#include "imagefiles/byte_cursor.h"

namespace quillon {
namespace {

constexpr uint8_t kEndOfRow = 0;
constexpr uint8_t kEndOfImage = 1;
constexpr uint8_t kMove = 2;

// The paint position; stored rows count from the bottom unless the image
// is stored top row first.
class RunPainter {
 public:
  RunPainter(const DibLayout& layout, Image& image) : layout_(layout), image_(image) {}

  bool Done() const { return row_ >= layout_.height; }
  void NextRow() {
    x_ = 0;
    ++row_;
  }
  void Move(int dx, int dy) {
    x_ += dx;
    row_ += dy;
  }
  void Put(uint32_t index) {
    if (x_ < layout_.width && row_ < layout_.height) {
      int64_t y = layout_.top_down ? row_ : layout_.height - 1 - row_;
      DibColor color = index < layout_.palette.size() ? layout_.palette[index] : DibColor{};
      int bytes = image_.bytes_per_pixel();
      PutDibColor(image_.Row(static_cast<int>(y)) + x_ * bytes, bytes, color, 255);
    }
    ++x_;
  }

 private:
  const DibLayout& layout_;
  Image& image_;
  int64_t x_ = 0;
  int64_t row_ = 0;
};

// Index `i` of a run whose indexes are packed in `byte`: two 4-bit indexes
// per byte, high nibble first, or one 8-bit index.
uint32_t IndexInByte(uint8_t byte, int bits, int i) {
  if (bits == 8) return byte;
  return i % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

void PaintRepeat(RunPainter& painter, int bits, int count, uint8_t value) {
  for (int i = 0; i < count; ++i) painter.Put(IndexInByte(value, bits, i));
}

// An absolute run of `count` indexes; the stored bytes are padded to an
// even number. Returns false when the data ended inside the run.
bool PaintAbsolute(RunPainter& painter, ByteCursor& in, int bits, int count) {
  size_t bytes = bits == 8 ? count : (count + 1) / 2;
  std::span<const uint8_t> run = in.Take(bytes);
  int painted = bits == 8 ? static_cast<int>(run.size()) : static_cast<int>(run.size()) * 2;
  if (painted > count) painted = count;
  for (int i = 0; i < painted; ++i) painter.Put(IndexInByte(run[bits == 8 ? i : i / 2], bits, i));
  if (bytes % 2 == 1) in.U8();
  return in.ok();
}

}  // namespace

bool DecodeBmpRunLength(const DibLayout& layout, std::span<const uint8_t> data, Image& image) {
  const int bits = layout.bits_per_pixel;
  RunPainter painter(layout, image);
  ByteCursor in(data);
  while (!painter.Done() && in.remaining() >= 2) {
    uint8_t count = in.U8();
    uint8_t value = in.U8();
    if (count > 0) {
      PaintRepeat(painter, bits, count, value);
      continue;
    }
    if (value == kEndOfRow) {
      painter.NextRow();
    } else if (value == kEndOfImage) {
      return true;
    } else if (value == kMove) {
      int dx = in.U8();
      int dy = in.U8();
      if (!in.ok()) return false;
      painter.Move(dx, dy);
    } else if (!PaintAbsolute(painter, in, bits, value)) {
      return false;
    }
  }
  return painter.Done();
}

}  // namespace quillon
