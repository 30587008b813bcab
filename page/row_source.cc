#include "page/row_source.h"

#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <utility>

#include "image/draw.h"
#include "imagefiles/file_bytes.h"
#include "imagefiles/file_stream.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/jpeg_reader.h"
#include "imagefiles/png_reader.h"

namespace quillon {
namespace {

class WholeSource : public RowSource {
 public:
  explicit WholeSource(Image image) : image_(std::move(image)) {}
  int width() const override { return image_.width(); }
  int height() const override { return image_.height(); }
  bool DrawNextRows(Image& target, int64_t x, int row, int count) override {
    DrawImageRows(target, image_, x, row, next_row_, count);
    next_row_ += count;
    return true;
  }
  bool blends() const override { return image_.is_icon() && image_.depth() == 32; }

 private:
  Image image_;
  int next_row_ = 0;
};

// Four bytes a pixel: the JPEG decoder writes straight into the target, and
// the 255 it puts in the fourth byte is the strip's own alpha, which a
// picture leaves as it is.
class JpegSource : public RowSource {
 public:
  explicit JpegSource(std::unique_ptr<JpegRowDecoder> decoder) : decoder_(std::move(decoder)) {}
  int width() const override { return decoder_->width(); }
  int height() const override { return decoder_->height(); }
  bool DrawNextRows(Image& target, int64_t x, int row, int count) override {
    return decoder_->ReadRows(target.Row(row) + x * 4, target.stride(), count);
  }

 private:
  std::unique_ptr<JpegRowDecoder> decoder_;
};

class PngSource : public RowSource {
 public:
  explicit PngSource(std::unique_ptr<PngRowDecoder> decoder) : decoder_(std::move(decoder)) {}
  int width() const override { return decoder_->width(); }
  int height() const override { return decoder_->height(); }
  bool DrawNextRows(Image& target, int64_t x, int row, int count) override {
    const int bytes_per_pixel = decoder_->depth() / 8;
    const size_t stride = static_cast<size_t>(width()) * bytes_per_pixel;
    if (rows_capacity_ < count) {
      rows_.reset(new (std::nothrow) uint8_t[stride * static_cast<size_t>(count)]);
      if (!rows_) return false;
      rows_capacity_ = count;
    }
    if (!decoder_->ReadRows(rows_.get(), stride, count)) return false;
    for (int r = 0; r < count; ++r) {
      const uint8_t* src = rows_.get() + stride * static_cast<size_t>(r);
      uint8_t* dst = target.Row(row + r) + x * 4;
      for (int i = 0; i < width(); ++i, src += bytes_per_pixel, dst += 4) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
      }
    }
    return true;
  }

 private:
  std::unique_ptr<PngRowDecoder> decoder_;
  std::unique_ptr<uint8_t[]> rows_;
  int rows_capacity_ = 0;
};

std::unique_ptr<RowSource> FromDecoders(std::unique_ptr<JpegRowDecoder> jpeg,
                                        std::unique_ptr<PngRowDecoder> png) {
  if (jpeg) return std::make_unique<JpegSource>(std::move(jpeg));
  if (png) return std::make_unique<PngSource>(std::move(png));
  return nullptr;
}

// A JPEG or PNG opened on the stream reads its file as the rows need it, so
// that its bytes never take fresh memory (imagefiles/file_stream.h).
std::unique_ptr<RowSource> OpenStreamed(const std::string& path) {
  std::optional<FileStream> stream = FileStream::Open(path);
  if (!stream) return nullptr;
  const std::span<const uint8_t> head = stream->Buffered();
  // The readers offered the data before the JPEG and PNG readers (icon,
  // BMP) never take data that starts as a JPEG or a PNG does, and each row
  // decoder runs its reader's own acceptance, so the choice is the one a
  // whole decode makes.
  if (head.size() >= 2 && head[0] == 0xFF && head[1] == 0xD8) {
    return FromDecoders(JpegRowDecoder::Open(std::move(*stream), 4), nullptr);
  }
  return FromDecoders(nullptr, PngRowDecoder::Open(std::move(*stream)));
}

// Holds the file's bytes for as long as its row decoder reads them.
class BytesAndRows : public RowSource {
 public:
  BytesAndRows(FileBytes bytes, std::unique_ptr<RowSource> inner)
      : bytes_(std::move(bytes)), inner_(std::move(inner)) {}
  int width() const override { return inner_->width(); }
  int height() const override { return inner_->height(); }
  bool DrawNextRows(Image& target, int64_t x, int row, int count) override {
    return inner_->DrawNextRows(target, x, row, count);
  }

 private:
  FileBytes bytes_;  // declared first: destroyed after the decoder
  std::unique_ptr<RowSource> inner_;
};

}  // namespace

std::unique_ptr<RowSource> WholeImageSource(Image image) {
  return std::make_unique<WholeSource>(std::move(image));
}

std::unique_ptr<RowSource> OpenFileSource(const std::string& path) {
  if (std::unique_ptr<RowSource> streamed = OpenStreamed(path)) return streamed;
  std::optional<FileBytes> bytes = ReadWholeFile(path);
  if (!bytes) return nullptr;
  // A JPEG whose orientation lay beyond the bytes the stream read ahead is
  // found upright here, and still decodes by rows.
  std::unique_ptr<RowSource> by_rows =
      FromDecoders(JpegRowDecoder::Open(bytes->span(), 4), nullptr);
  if (by_rows) return std::make_unique<BytesAndRows>(std::move(*bytes), std::move(by_rows));
  std::optional<LoadedImage> whole = DecodeImageData(bytes->span());
  if (!whole) return nullptr;
  return WholeImageSource(std::move(*whole));
}

SourceOpener SourcesFromLoader(ImageLoader load) {
  return [load = std::move(load)](const std::string& path) -> std::unique_ptr<RowSource> {
    std::optional<LoadedImage> image = load(path);
    if (!image) return nullptr;
    return WholeImageSource(std::move(*image));
  };
}

}  // namespace quillon
