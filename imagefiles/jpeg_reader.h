// Reader of JPEG files, through libjpeg.
#ifndef QUILLON_IMAGEFILES_JPEG_READER_H_
#define QUILLON_IMAGEFILES_JPEG_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "fileio/file_stream.h"
#include "imagefiles/read_result.h"
#include "imagefiles/row_decoder.h"
#include "imagefiles/ycc_rows.h"

namespace quillon {

// Runs the acceptance test on `data` and, when it passes, decodes it.
// Never reads outside `data`.
ReadResult ReadJpeg(std::span<const uint8_t> data);
// The same acceptance test, giving the size and depth of the decode.
ProbeResult ProbeJpeg(std::span<const uint8_t> data);
// ReadJpeg for a picture that is only to be shown small: decoded at the
// smallest of 1/8, 1/4, 1/2 and full size whose upright longer side is still
// at least `min_longer_side`, then turned upright as ReadJpeg turns it.
// `full`, when the data is accepted, receives the upright size and depth of
// the whole picture, which ReadJpeg would give.
ReadResult ReadJpegAtLeast(std::span<const uint8_t> data, int64_t min_longer_side,
                           ImageHeader* full);

// A JPEG decoded a few rows at a time, for a caller that never holds the
// whole picture. The rows are exactly those ReadJpeg gives.
class JpegRowDecoder final : public RowDecoder {
 public:
  // Nothing unless the reader accepts `data` and the picture is stored
  // upright (turning it needs every row first). `data` must outlive the
  // decoder.
  // `bytes_per_pixel` 4 gives rows that a 32-bit image takes as they are:
  // blue, green, red, 255.
  static std::unique_ptr<JpegRowDecoder> Open(std::span<const uint8_t> data,
                                              int bytes_per_pixel = 3);
  // The same, reading the file as the rows need it; the decoder owns it.
  // Nothing either when the orientation lies beyond the bytes that the
  // stream has read ahead (a file with a large header): read it whole.
  static std::unique_ptr<JpegRowDecoder> Open(FileStream stream, int bytes_per_pixel = 3);
  ~JpegRowDecoder() override;
  JpegRowDecoder(const JpegRowDecoder&) = delete;
  JpegRowDecoder& operator=(const JpegRowDecoder&) = delete;

  int width() const override;
  int height() const override;
  int rows_read() const override;

  // Decodes the next `count` rows as blue, green, red (, 255), `stride`
  // bytes apart; false when the data fails (the decoder is then spent).
  bool ReadRows(uint8_t* pixels, size_t stride, int count);
  // The strip's rows are the four-byte rows: false for a decoder opened
  // with three bytes a pixel.
  bool ReadStripRows(uint8_t* pixels, size_t stride, int count) override;

  // Whether the picture's stored planes can be read instead of its rows:
  // YCbCr with luma at full size and both chroma at half width and height,
  // and no row read yet.
  bool OffersYccRows() const override;
  // The next band of the stored planes, exactly as the file holds them
  // (imagefiles/ycc_rows.h), rows YccLumaStride(width()) bytes wide; the
  // last band of a picture whose height is not a multiple of kYccBandRows
  // leaves the rows past the bottom as they were. Never mixed with
  // ReadRows on one decoder: false once rows have been read.
  bool ReadYccRows(const YccRows& band) override;
  // Why the data failed, once a read has said so.
  std::string failure() const override;

 private:
  struct State;
  JpegRowDecoder();
  template <typename Input>
  bool Start(const Input& input, int bytes_per_pixel);
  std::unique_ptr<State> state_;
};

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_JPEG_READER_H_
