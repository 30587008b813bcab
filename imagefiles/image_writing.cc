/*
 * Saves an image by handing SaveEncodedFile a callback that encodes the image's rows, with the
 * writer found for the format, into the file it is given.
 */
#include "imagefiles/image_writing.h"

#include <cerrno>
#include <cstdio>

#include "fileio/durable_save.h"
#include "image/row_source.h"
#include "imagefiles/codec_registry.h"

namespace quillon {

int SaveImageFile(const Image& image, const std::string& path, ImageFormat format,
                  const ProgressCallback& progress, int* error) {
  // Cleared first so that an earlier save's error does not linger in the caller's variable.
  if (error != nullptr) *error = 0;
  const ImageWriter* writer = FindImageWriter(format);
  // Tested before SaveEncodedFile is called, so a refusal touches no file; a 24-bit image is
  // refused even when the format has a writer.
  if (writer == nullptr || image.depth() != 32) {
    if (error != nullptr) *error = EINVAL;
    return 0;
  }
  const RowSource rows = ImageRows(image);
  return SaveEncodedFile(
      path,
      [&](std::FILE* file) {
        return writer->write_rows(rows, image.width(), image.height(), file, progress);
      },
      error);
}

int SaveImageFile(const Image& image, const std::string& path, ImageFormat format,
                  const ProgressCallback& progress) {
  return SaveImageFile(image, path, format, progress, nullptr);
}

}  // namespace quillon
