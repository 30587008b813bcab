// The readers and writers that RegisterImageCodecs makes ready, in their
// fixed order.
#ifndef QUILLON_IMAGEFILES_CODEC_REGISTRY_H_
#define QUILLON_IMAGEFILES_CODEC_REGISTRY_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "fileio/file_stream.h"
#include "image/image.h"
#include "image/progress.h"
#include "image/row_source.h"
#include "imagefiles/image_format.h"
#include "imagefiles/read_result.h"
#include "imagefiles/row_decoder.h"
#include "imagefiles/ycc_rows.h"

namespace quillon {

struct ImageReader {
  std::string_view name;  // as `quillon-strip --info` prints it
  // A cheap look at the first bytes, without side effects: false only for
  // data that the reader certainly refuses. Null for a format without a
  // signature, which only `read` can tell.
  bool (*signature)(std::span<const uint8_t> head);
  ReadResult (*read)(std::span<const uint8_t> data);
  // The same acceptance, giving the size and depth without the pixels.
  ProbeResult (*probe)(std::span<const uint8_t> data);
  // Null for a reader that must hold the whole picture first. Otherwise:
  // whether the first bytes promise a file that decodes by rows (a JPEG; a
  // PNG that is not interlaced), and the row decoders over a file read as
  // the rows need it and over data in memory that outlives the decoder.
  // Each gives nothing for a file that its reader would refuse or that
  // does not decode by rows, which is then decoded whole.
  bool (*streams)(std::span<const uint8_t> head);
  std::unique_ptr<RowDecoder> (*open_rows)(FileStream stream);
  std::unique_ptr<RowDecoder> (*open_rows_in)(std::span<const uint8_t> data);
};

struct ImageWriter {
  ImageFormat format;
  // Encodes the `width` x `height` picture that `rows` hands over into the
  // open, seekable `file`. Reports progress per band of rows and stops with
  // false when it says stop. It may ask for rows from the shared pool's
  // threads, so it must not run as one of that pool's tasks.
  bool (*write_rows)(const RowSource& rows, int width, int height, std::FILE* file,
                     const ProgressCallback& progress);
  // Null for a writer that asks for its rows band by band, in order, from
  // the calling thread. Otherwise it asks from several threads at once, in
  // no fixed order, but never more than this many rows below the highest
  // it has asked for, for a picture `width` wide and `concurrency` threads.
  size_t (*rows_in_flight)(int width, size_t concurrency);
  // Null for a writer that takes pixels only. Otherwise the same encode
  // from a JPEG's stored planes (imagefiles/ycc_rows.h), handed over a band
  // at a time from the top; the writer pads the bands to whole blocks.
  bool (*write_planes)(const YccRowSource& bands, int width, int height, std::FILE* file,
                       const ProgressCallback& progress);
  // Null for a format that holds any strip of up to kMaxImageSide a side.
  // Otherwise why the format cannot hold a `width` x `height` strip (its
  // own limit, and a way out), or empty when it can.
  std::string (*size_problem)(int64_t width, int64_t height);
};

// Builds the reader list (BMP, JPEG, PNG, JPEG 2000, WebP, HEIF, JPEG XL,
// TGA, TIFF, GIF) and the writer list (BMP, JPEG, PNG). Calling it again changes nothing.
void RegisterImageCodecs();

// The icon reader, which is tried before every registered reader.
const ImageReader& IconReader();
std::span<const ImageReader> RegisteredReaders();
// The first reader, icon reader first, that streams data opening with
// `head`, or null.
const ImageReader* FindRowReader(std::span<const uint8_t> head);
// The writer for `format`, or null when none is registered.
const ImageWriter* FindImageWriter(ImageFormat format);

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_CODEC_REGISTRY_H_
