#include "imagefiles/shrunk_reading.h"

#include <cerrno>
#include <exception>
#include <new>
#include <span>

#include "fileio/file_bytes.h"
#include "image/memory_shortage.h"
#include "imagefiles/heif_reader.h"
#include "imagefiles/ico_reader.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/jpeg2000_reader.h"
#include "imagefiles/jpeg_reader.h"
#include "imagefiles/loaded_image_alloc.h"
#include "imagefiles/read_reasons.h"
#include "imagefiles/read_warnings.h"
#include "imagefiles/webp_reader.h"

namespace quillon {
namespace {

// JPEG, JPEG 2000, WebP and HEIF signatures exclude each other and every
// reader tried before theirs, so asking them first chooses the reader that
// the fixed order would. Only the icon reader, tried before all, could take
// the first bytes of a HEIF file (a 256-byte `ftyp` box) for its own.
std::optional<ShrunkImage> DecodeShrunk(std::span<const uint8_t> data, const std::string& path,
                                        int64_t min_longer_side, std::string* reason) {
  ImageHeader full;
  ReadResult result = ReadJpegAtLeast(data, min_longer_side, &full);
  if (result.status == ReadStatus::kNotMine) {
    result = ReadJpeg2000AtLeast(data, min_longer_side, &full);
  }
  if (result.status == ReadStatus::kNotMine) {
    result = ReadWebpAtLeast(data, min_longer_side, &full);
  }
  if (result.status == ReadStatus::kNotMine && HasHeifSignature(data) &&
      ProbeIco(data).status == ReadStatus::kNotMine) {
    result = ReadHeifAtLeast(data, min_longer_side, &full);
  }
  if (result.status == ReadStatus::kNotMine) {
    std::optional<LoadedImage> whole = DecodeFileData(data, path, reason);
    if (!whole) return std::nullopt;
    full = {whole->width(), whole->height(), whole->depth()};
    return ShrunkImage{std::move(*whole), full};
  }
  if (result.status != ReadStatus::kDecoded || !result.image) {
    if (reason) *reason = result.reason.empty() ? NoMemoryToDecode(path) : result.reason;
    return std::nullopt;
  }
  if (!IsLoadableSize(full.width, full.height)) {
    if (reason) *reason = SideLimitReason(full.width, full.height);
    return std::nullopt;
  }
  return ShrunkImage{std::move(*result.image), full};
}

}  // namespace

std::optional<ShrunkImage> LoadShrunkImageFile(const std::string& path, int64_t min_longer_side,
                                               std::string* reason) {
  if (reason) reason->clear();
  errno = 0;
  std::optional<FileBytes> content = ReadWholeFile(path);
  if (!content) {
    if (reason) *reason = FileReadReason(path);
    return std::nullopt;
  }
  ReadingFile reading(path);  // a reader's warnings name the file
  // As DecodeImageData: a decoder's exception is a file that did not load.
  try {
    return DecodeShrunk(content->span(), path, min_longer_side, reason);
  } catch (const std::bad_alloc&) {
    NoteMemoryShortage();
    if (reason) *reason = NoMemoryToDecode(path);
    return std::nullopt;
  } catch (const std::exception&) {
    if (reason) *reason = "damaged or unsupported image data";
    return std::nullopt;
  }
}

}  // namespace quillon
