// The row decoders of the readers that stream, as the strip engine meets
// them: rows as pixels, or for a JPEG that offers them, its stored planes.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "imagefiles/codec_registry.h"

namespace {

// Reads every band of planes into buffers of exactly the size the decoder
// is promised, so that a write past them is caught.
void ReadPlanes(quillon::RowDecoder& decoder) {
  const size_t stride = quillon::YccLumaStride(decoder.width());
  std::vector<uint8_t> luma(stride * quillon::kYccBandRows);
  std::vector<uint8_t> blue(stride / 2 * quillon::kYccBandRows / 2);
  std::vector<uint8_t> red(blue.size());
  for (int top = 0; top < decoder.height(); top += quillon::kYccBandRows) {
    if (!decoder.ReadYccRows({luma.data(), stride, blue.data(), red.data(), stride / 2})) return;
  }
}

void ReadRows(quillon::RowDecoder& decoder) {
  const size_t stride = size_t{4} * static_cast<size_t>(decoder.width());
  std::vector<uint8_t> rows(stride * 3);
  for (int top = 0; top < decoder.height(); top += 3) {
    const int count = decoder.height() - top < 3 ? decoder.height() - top : 3;
    if (!decoder.ReadStripRows(rows.data(), stride, count)) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (quillon::RegisterImageCodecs(), true);
  (void)registered;
  const std::span<const uint8_t> bytes(data, size);
  const quillon::ImageReader* reader = quillon::FindRowReader(bytes);
  if (reader == nullptr) return 0;
  std::unique_ptr<quillon::RowDecoder> decoder = reader->open_rows_in(bytes);
  if (!decoder) return 0;
  if (decoder->OffersYccRows()) {
    ReadPlanes(*decoder);
  } else {
    ReadRows(*decoder);
  }
  return 0;
}
