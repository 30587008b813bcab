#include "imagefiles/shrunk_reading.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "fileio/file_bytes.h"
#include "image/memory_shortage.h"
#include "imagefiles/codec_registry.h"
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

// The box of `factor` x `factor` pixels that each pixel of a picture
// shrunk by rows averages: the smallest that leaves the longer side at
// least `min_longer_side`, and the picture within what one image holds.
int64_t ShrinkFactor(int64_t width, int64_t height, int64_t min_longer_side) {
  const int64_t longer = std::max(width, height);
  int64_t factor = std::max<int64_t>(1, longer / std::max<int64_t>(1, min_longer_side));
  while (!FitsWholeDecode((width + factor - 1) / factor, (height + factor - 1) / factor)) {
    ++factor;
  }
  return factor;
}

// A file too large to decode whole that its reader streams (a PNG of more
// than 512 Mpx): its rows are averaged in boxes as they are decoded, so
// that only the small picture and a box's rows are ever held. Opaque, as
// the strip draws it.
std::optional<LoadedImage> DecodeRowsShrunk(RowDecoder& decoder, int64_t min_longer_side) {
  const int64_t width = decoder.width();
  const int64_t height = decoder.height();
  const int64_t factor = ShrinkFactor(width, height, min_longer_side);
  std::optional<LoadedImage> image = AllocateLoadedImage(
      (width + factor - 1) / factor, (height + factor - 1) / factor, 32, /*zeroed=*/false);
  if (!image) return std::nullopt;
  const size_t stride = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> rows(stride * static_cast<size_t>(factor));
  std::vector<uint64_t> sums(static_cast<size_t>(image->width()) * 3);
  for (int y = 0; y < image->height(); ++y) {
    const int64_t count = std::min(factor, height - y * factor);
    if (!decoder.ReadStripRows(rows.data(), stride, static_cast<int>(count))) return std::nullopt;
    std::fill(sums.begin(), sums.end(), 0);
    for (int64_t r = 0; r < count; ++r) {
      const uint8_t* row = rows.data() + stride * static_cast<size_t>(r);
      for (int64_t x = 0; x < width; ++x) {
        uint64_t* sum = &sums[static_cast<size_t>(x / factor) * 3];
        for (int c = 0; c < 3; ++c) sum[c] += row[4 * x + c];
      }
    }
    uint8_t* out = image->Row(y);
    for (int x = 0; x < image->width(); ++x) {
      const uint64_t box = static_cast<uint64_t>(count) *
                           static_cast<uint64_t>(std::min(factor, width - x * factor));
      for (int c = 0; c < 3; ++c) {
        out[4 * x + c] =
            static_cast<uint8_t>((sums[static_cast<size_t>(x) * 3 + c] + box / 2) / box);
      }
      out[4 * x + 3] = 255;
    }
  }
  return image;
}

// Whether the file is too large to decode whole but streams; then it is
// shrunk by rows into `*shrunk`, which stays empty, with `*reason`, when
// the data fails.
bool ShrinksByRows(std::span<const uint8_t> data, int64_t min_longer_side,
                   std::optional<ShrunkImage>* shrunk, std::string* reason) {
  // The first bytes say whether the file streams at all, before any file
  // that does not (a TIFF, a GIF) is probed only to be decoded whole anyway.
  const ImageReader* reader = FindRowReader(data);
  if (reader == nullptr) return false;
  const std::optional<ImageHeader> header = ProbeImageData(data);
  if (!header || FitsWholeDecode(header->width, header->height)) return false;
  std::unique_ptr<RowDecoder> decoder = reader->open_rows_in(data);
  if (!decoder) return false;
  std::optional<LoadedImage> image = DecodeRowsShrunk(*decoder, min_longer_side);
  if (image) {
    *shrunk = ShrunkImage{std::move(*image), *header};
  } else if (reason) {
    *reason = decoder->failure().empty() ? "damaged or unsupported image data" : decoder->failure();
  }
  return true;
}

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
    std::optional<ShrunkImage> large;
    if (ShrinksByRows(data, min_longer_side, &large, reason)) return large;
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
