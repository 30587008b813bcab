// Reader of PNG files, through libpng.
#ifndef QUILLON_IMAGEFILES_PNG_READER_H_
#define QUILLON_IMAGEFILES_PNG_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "fileio/file_stream.h"
#include "imagefiles/read_result.h"
#include "imagefiles/row_decoder.h"

namespace quillon {

// Runs the acceptance test on `data` and, when it passes, decodes it.
// Never reads outside `data`.
ReadResult ReadPng(std::span<const uint8_t> data);
// The same acceptance test, giving the size and depth of the decode.
ProbeResult ProbePng(std::span<const uint8_t> data);

// The reader's decode a few rows at a time, for a caller that never holds
// the whole picture.
class PngRowDecoder final : public RowDecoder {
 public:
  // Nothing unless the reader accepts `data` and the picture is stored row
  // after row (an interlaced one needs every pass first). `data` must
  // outlive the decoder.
  static std::unique_ptr<PngRowDecoder> Open(std::span<const uint8_t> data);
  // The same, reading the file as the rows need it; the decoder owns it.
  static std::unique_ptr<PngRowDecoder> Open(FileStream stream);
  ~PngRowDecoder() override;
  PngRowDecoder(const PngRowDecoder&) = delete;
  PngRowDecoder& operator=(const PngRowDecoder&) = delete;

  int width() const override;
  int height() const override;
  int depth() const;  // 24 or 32, as the reader's image
  int rows_read() const override { return rows_read_; }

  // Decodes the next `count` rows as the reader's image holds them,
  // `stride` bytes apart; false when the data fails (the decoder is then
  // spent).
  bool ReadRows(uint8_t* pixels, size_t stride, int count);
  // The rows as a strip takes them, through a buffer of a few rows of the
  // reader's pixels: only their colour is copied out, or blended by their
  // alpha.
  bool ReadStripRows(uint8_t* pixels, size_t stride, int count) override;
  bool ReadBlendedRows(uint8_t* pixels, size_t stride, int count) override;
  // Why the data failed, once a read has said so.
  std::string failure() const override { return failure_; }

 private:
  struct State;
  PngRowDecoder();
  bool Start(std::span<const uint8_t> head);
  bool ReadIntoStrip(uint8_t* pixels, size_t stride, int count, bool blend);
  std::unique_ptr<State> state_;
  int rows_read_ = 0;
  std::string failure_;
};

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_PNG_READER_H_
