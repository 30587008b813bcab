#include "imagefiles/exif_orientation.h"

#include <algorithm>
#include <iterator>

#include "imagefiles/byte_cursor.h"

namespace quillon {
namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;

// ByteCursor reads little-endian; TIFF structures come in either order.
class TiffCursor {
 public:
  TiffCursor(std::span<const uint8_t> data, bool big_endian)
      : cursor_(data), big_endian_(big_endian) {}

  bool ok() const { return cursor_.ok(); }
  void Seek(uint64_t position) { cursor_.Seek(position); }
  void Skip(uint64_t count) { cursor_.Skip(count); }
  uint16_t U16() {
    uint16_t first = cursor_.U8();
    uint16_t second = cursor_.U8();
    return big_endian_ ? static_cast<uint16_t>(first << 8 | second)
                       : static_cast<uint16_t>(second << 8 | first);
  }
  uint32_t U32() {
    uint32_t first = U16();
    uint32_t second = U16();
    return big_endian_ ? first << 16 | second : second << 16 | first;
  }

 private:
  ByteCursor cursor_;
  bool big_endian_;
};

bool StartsJpeg(std::span<const uint8_t> data) {
  return data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

bool StartsTiff(std::span<const uint8_t> data) {
  if (data.size() < 4) return false;
  return (data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
         (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42);
}

// The TIFF structure inside the first Exif APP1 segment before the image
// data, or an empty span. Markers are walked by their lengths, so the scan
// ends at the data's end whatever the bytes say; `ran_out` tells whether it
// ended there, before an answer.
std::span<const uint8_t> FindExifTiff(std::span<const uint8_t> data, bool* ran_out) {
  *ran_out = false;
  constexpr uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  constexpr uint8_t kApp1 = 0xE1;
  constexpr uint8_t kStartOfScan = 0xDA;
  constexpr uint8_t kEndOfImage = 0xD9;
  size_t position = 2;
  for (;;) {
    if (position + 4 > data.size()) {
      *ran_out = true;
      return {};
    }
    if (data[position] != 0xFF) return {};
    const uint8_t marker = data[position + 1];
    if (marker == 0xFF) {  // fill byte before a marker
      ++position;
      continue;
    }
    if (marker == kStartOfScan || marker == kEndOfImage) return {};
    const size_t length = size_t{data[position + 2]} << 8 | data[position + 3];
    if (length < 2) return {};
    if (length > data.size() - position - 2) {
      *ran_out = true;
      return {};
    }
    std::span<const uint8_t> payload = data.subspan(position + 4, length - 2);
    if (marker == kApp1 && payload.size() >= sizeof(kExifHeader) &&
        std::equal(std::begin(kExifHeader), std::end(kExifHeader), payload.begin())) {
      return payload.subspan(sizeof(kExifHeader));
    }
    position += 2 + length;
  }
}

}  // namespace

int ReadTiffOrientation(std::span<const uint8_t> tiff) {
  if (!StartsTiff(tiff)) return kOrientationUpright;
  TiffCursor cursor(tiff, tiff[0] == 'M');
  cursor.Seek(4);
  cursor.Seek(cursor.U32());
  const uint16_t entries = cursor.U16();
  // Each entry is 12 bytes; a count beyond the data ends on a failed read.
  for (uint16_t i = 0; i < entries && cursor.ok(); ++i) {
    const uint16_t tag = cursor.U16();
    const uint16_t type = cursor.U16();
    const uint32_t count = cursor.U32();
    if (tag != kOrientationTag) {
      cursor.Skip(4);
      continue;
    }
    if (type != kShortType || count != 1) return kOrientationUpright;
    const uint16_t value = cursor.U16();  // a lone SHORT sits left in the field
    if (!cursor.ok() || value < 1 || value > 8) return kOrientationUpright;
    return value;
  }
  return kOrientationUpright;
}

int ReadOrientation(std::span<const uint8_t> file_data) {
  bool ran_out = false;
  if (StartsJpeg(file_data)) return ReadTiffOrientation(FindExifTiff(file_data, &ran_out));
  return ReadTiffOrientation(file_data);
}

std::optional<int> ReadJpegOrientationFromHead(std::span<const uint8_t> head) {
  if (!StartsJpeg(head)) return std::nullopt;
  bool ran_out = false;
  const std::span<const uint8_t> tiff = FindExifTiff(head, &ran_out);
  if (ran_out) return std::nullopt;
  return ReadTiffOrientation(tiff);
}

}  // namespace quillon
