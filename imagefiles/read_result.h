// What one reader makes of a block of file data.
#ifndef QUILLON_IMAGEFILES_READ_RESULT_H_
#define QUILLON_IMAGEFILES_READ_RESULT_H_

#include <optional>
#include <utility>

#include "image/image.h"

namespace quillon {

enum class ReadStatus {
  kNotMine,  // the acceptance test failed: the next reader gets the data
  kFailed,   // accepted, then decoding failed: the load fails here
  kDecoded,  // accepted and decoded
};

struct ReadResult {
  ReadStatus status = ReadStatus::kNotMine;
  std::optional<LoadedImage> image;

  static ReadResult NotMine() { return {}; }
  static ReadResult Failed() { return {ReadStatus::kFailed, std::nullopt}; }
  static ReadResult Decoded(LoadedImage image) {
    return {ReadStatus::kDecoded, std::move(image)};
  }
  // An image that may not have been made (memory refused) fails the load.
  static ReadResult FromImage(std::optional<LoadedImage> image) {
    return image ? Decoded(std::move(*image)) : Failed();
  }
};

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_READ_RESULT_H_
