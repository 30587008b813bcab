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
// the name of the reader that accepted (empty when none did). `reason`, when
// given, receives why the data did not load, in words for the user (empty
// when it loaded): "not an image format that Quillon reads", the reason the
// reader gave, a size beyond the 32767 px that a loaded side may have, or
// "not enough memory".
std::optional<LoadedImage> DecodeImageData(std::span<const uint8_t> data,
                                           std::string_view* format_name = nullptr,
                                           std::string* reason = nullptr);

// Reads the whole regular file at `path` (UTF-8) in one read and decodes it.
// The reason may also be the system's words for a file that cannot be read,
// or "not enough memory to decode NAME".
std::optional<LoadedImage> LoadImageFile(const std::string& path,
                                         std::string_view* format_name = nullptr,
                                         std::string* reason = nullptr);

// DecodeImageData for the data of the file at `path`, read by the caller:
// warnings name the file, and a failure for want of memory is "not enough
// memory to decode NAME".
std::optional<LoadedImage> DecodeFileData(std::span<const uint8_t> data, const std::string& path,
                                          std::string* reason = nullptr,
                                          std::string_view* format_name = nullptr);

// Why the file at `path` could not be read whole, after ReadWholeFile
// failed: the system's words (errno), or "not enough memory to decode NAME".
std::string FileReadReason(const std::string& path);

// The size and depth that DecodeImageData would give, by the same choice of
// reader, without decoding the pixels where the format allows; the reason
// as DecodeImageData's, for what the header shows.
std::optional<ImageHeader> ProbeImageData(std::span<const uint8_t> data,
                                          std::string_view* format_name = nullptr,
                                          std::string* reason = nullptr);

// Reads the whole regular file at `path` and probes it.
std::optional<ImageHeader> ProbeImageFile(const std::string& path,
                                          std::string_view* format_name = nullptr,
                                          std::string* reason = nullptr);

// "not enough memory to decode NAME", NAME being the file name of `path`.
std::string NoMemoryToDecode(const std::string& path);

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_IMAGE_READING_H_
