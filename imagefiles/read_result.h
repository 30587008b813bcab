// What one reader makes of a block of file data.
#ifndef QUILLON_IMAGEFILES_READ_RESULT_H_
#define QUILLON_IMAGEFILES_READ_RESULT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "image/image.h"

namespace quillon {

enum class ReadStatus {
  kNotMine,  // the acceptance test failed: the next reader gets the data
  kFailed,   // accepted, then decoding failed: the load fails here
  kDecoded,  // accepted and decoded
};

struct ReadResult {
  ReadResult() = default;
  ReadResult(ReadStatus status, std::optional<LoadedImage> image, std::string reason = {})
      : status(status), image(std::move(image)), reason(std::move(reason)) {}

  ReadStatus status = ReadStatus::kNotMine;
  std::optional<LoadedImage> image;
  // Why a file that the reader took failed, in words for the user ("truncated
  // after 1200 bytes", the library's own message ...); may stay empty.
  std::string reason;

  static ReadResult NotMine() { return {}; }
  static ReadResult Failed(std::string why = {}) {
    return {ReadStatus::kFailed, std::nullopt, std::move(why)};
  }
  static ReadResult Decoded(LoadedImage image) { return {ReadStatus::kDecoded, std::move(image)}; }
  // An image that may not have been made (memory refused) fails the load.
  static ReadResult FromImage(std::optional<LoadedImage> image, std::string why = {}) {
    return image ? Decoded(std::move(*image)) : Failed(std::move(why));
  }
};

// What a header probe learns of a file without decoding its pixels: the size
// and depth that its decode gives.
struct ImageHeader {
  int64_t width = 0;
  int64_t height = 0;
  int depth = 0;
};

// The probe runs the reader's own acceptance test, so it accepts, refuses
// or fails exactly the files that the reader would.
struct ProbeResult {
  ReadStatus status = ReadStatus::kNotMine;
  ImageHeader header;
  std::string reason;  // as ReadResult's

  static ProbeResult NotMine() { return {}; }
  static ProbeResult Failed(std::string why = {}) {
    return {ReadStatus::kFailed, {}, std::move(why)};
  }
  static ProbeResult Probed(int64_t width, int64_t height, int depth) {
    return {ReadStatus::kDecoded, {width, height, depth}, {}};
  }
  // For formats whose acceptance already decodes the whole image.
  static ProbeResult FromRead(const ReadResult& read) {
    if (read.status != ReadStatus::kDecoded || !read.image) return {read.status, {}, read.reason};
    return Probed(read.image->width(), read.image->height(), read.image->depth());
  }
};

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_READ_RESULT_H_
