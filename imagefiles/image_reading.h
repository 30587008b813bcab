// Loading image files by their content.
#ifndef QUILLON_IMAGEFILES_IMAGE_READING_H_
#define QUILLON_IMAGEFILES_IMAGE_READING_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "image/image.h"
#include "imagefiles/codec_registry.h"

namespace quillon {

// Offers `data` to the icon reader, then to the registered readers in their
// order; the first that accepts decides. `format_name`, when given, receives
// the name of the reader that accepted (empty when none did).
std::optional<LoadedImage> DecodeImageData(std::span<const uint8_t> data,
                                           std::string_view* format_name = nullptr);

// Reads the whole regular file at `path` (UTF-8) in one read and decodes it.
std::optional<LoadedImage> LoadImageFile(const std::string& path,
                                         std::string_view* format_name = nullptr);

// Why the file at `path` does not load, in words for the user; empty when
// it loads. The system's words for a file that cannot be read, "not an
// image format that Quillon reads", the reason its reader gave, a size
// beyond the 32767 px that a loaded side may have, or "not enough memory to
// decode NAME". Decodes the file again: meant for a file that failed.
std::string ImageFileProblem(const std::string& path);

// The size and depth that DecodeImageData would give, by the same choice of
// reader, without decoding the pixels where the format allows.
std::optional<ImageHeader> ProbeImageData(std::span<const uint8_t> data,
                                          std::string_view* format_name = nullptr);

// Reads the whole regular file at `path` and probes it.
std::optional<ImageHeader> ProbeImageFile(const std::string& path,
                                          std::string_view* format_name = nullptr);

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_IMAGE_READING_H_
