// The readers and writers that RegisterImageCodecs makes ready, in their
// fixed order.
#ifndef QUILLON_IMAGEFILES_CODEC_REGISTRY_H_
#define QUILLON_IMAGEFILES_CODEC_REGISTRY_H_

#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

#include "image/image.h"
#include "image/progress.h"
#include "imagefiles/image_format.h"
#include "imagefiles/read_result.h"

namespace quillon {

struct ImageReader {
  std::string_view name;  // as `quillon-strip --info` prints it
  ReadResult (*read)(std::span<const uint8_t> data);
  // The same acceptance, giving the size and depth without the pixels.
  ProbeResult (*probe)(std::span<const uint8_t> data);
};

struct ImageWriter {
  ImageFormat format;
  // Reports progress per band of rows; stops with false when it says stop.
  bool (*write)(const Image& image, std::FILE* file, const ProgressCallback& progress);
};

// Builds the reader list (BMP, JPEG, PNG, JPEG 2000, TGA, TIFF, GIF) and the
// writer list (BMP, JPEG, PNG). Calling it again changes nothing.
void RegisterImageCodecs();

// The icon reader, which is tried before every registered reader.
const ImageReader& IconReader();
std::span<const ImageReader> RegisteredReaders();
// The writer for `format`, or null when none is registered.
const ImageWriter* FindImageWriter(ImageFormat format);

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_CODEC_REGISTRY_H_
