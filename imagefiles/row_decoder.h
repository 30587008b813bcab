// A file decoded a few rows at a time, for a caller that never holds the
// whole picture: the shape in which every reader that can stream offers it.
#ifndef QUILLON_IMAGEFILES_ROW_DECODER_H_
#define QUILLON_IMAGEFILES_ROW_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "imagefiles/ycc_rows.h"

namespace quillon {

class RowDecoder {
 public:
  virtual ~RowDecoder() = default;

  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual int rows_read() const = 0;

  // Decodes the next `count` rows as 32-bit strip pixels, `stride` bytes
  // apart: blue, green and red as the reader's image holds them, the fourth
  // byte 255 (a strip is opaque, and a picture is copied onto it without its
  // alpha). False when the data fails; the decoder is then spent.
  virtual bool ReadStripRows(uint8_t* pixels, size_t stride, int count) = 0;
  // The same rows drawn by their alpha over the pixels already there:
  // value = (row * a + there * (255 - a)) / 255, the fourth byte kept. A
  // reader whose pictures have no alpha reads them as ReadStripRows does.
  virtual bool ReadBlendedRows(uint8_t* pixels, size_t stride, int count) {
    return ReadStripRows(pixels, stride, count);
  }

  // A JPEG's stored planes instead of pixels (imagefiles/ycc_rows.h), for
  // a JPEG strip: whether they can be read, before any row is; then the
  // next band of them. Never mixed with ReadStripRows on one decoder.
  virtual bool OffersYccRows() const { return false; }
  virtual bool ReadYccRows(const YccRows&) { return false; }

  // Why the data failed, in words for the user, once a read has said so;
  // may be empty.
  virtual std::string failure() const { return {}; }
};

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_ROW_DECODER_H_
