#include "page/picture_source.h"

#include <optional>
#include <span>
#include <utility>

#include "fileio/file_bytes.h"
#include "fileio/file_stream.h"
#include "image/draw.h"
#include "imagefiles/codec_registry.h"
#include "imagefiles/image_reading.h"

namespace quillon {
namespace {

class WholeSource : public PictureSource {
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

// A file that its reader decodes by rows: each row lands straight in the
// target's columns, with the strip's own alpha of 255.
class StreamedSource : public PictureSource {
 public:
  explicit StreamedSource(std::unique_ptr<RowDecoder> decoder) : decoder_(std::move(decoder)) {}
  int width() const override { return decoder_->width(); }
  int height() const override { return decoder_->height(); }
  bool DrawNextRows(Image& target, int64_t x, int row, int count) override {
    return decoder_->ReadStripRows(target.Row(row) + x * 4, target.stride(), count);
  }

 private:
  std::unique_ptr<RowDecoder> decoder_;
};

std::unique_ptr<PictureSource> FromDecoder(std::unique_ptr<RowDecoder> decoder) {
  if (!decoder) return nullptr;
  return std::make_unique<StreamedSource>(std::move(decoder));
}

// A file opened on the stream reads its file as the rows need it, so that
// its bytes never take fresh memory (imagefiles/file_stream.h). The readers
// offered the data before the ones that stream (icon, BMP) never take data
// that starts as a JPEG or a PNG does, and each row decoder runs its
// reader's own acceptance, so the choice is the one a whole decode makes.
std::unique_ptr<PictureSource> OpenStreamed(const std::string& path) {
  std::optional<FileStream> stream = FileStream::Open(path);
  if (!stream) return nullptr;
  const ImageReader* reader = FindRowReader(stream->Buffered());
  if (reader == nullptr) return nullptr;
  return FromDecoder(reader->open_rows(std::move(*stream)));
}

// Holds the file's bytes for as long as its row decoder reads them.
class BytesAndRows : public PictureSource {
 public:
  BytesAndRows(FileBytes bytes, std::unique_ptr<PictureSource> inner)
      : bytes_(std::move(bytes)), inner_(std::move(inner)) {}
  int width() const override { return inner_->width(); }
  int height() const override { return inner_->height(); }
  bool DrawNextRows(Image& target, int64_t x, int row, int count) override {
    return inner_->DrawNextRows(target, x, row, count);
  }

 private:
  FileBytes bytes_;  // declared first: destroyed after the decoder
  std::unique_ptr<PictureSource> inner_;
};

}  // namespace

std::unique_ptr<PictureSource> WholeImageSource(Image image) {
  return std::make_unique<WholeSource>(std::move(image));
}

std::unique_ptr<PictureSource> OpenFileSource(const std::string& path) {
  if (std::unique_ptr<PictureSource> streamed = OpenStreamed(path)) return streamed;
  std::optional<FileBytes> bytes = ReadWholeFile(path);
  if (!bytes) return nullptr;
  // A JPEG whose orientation lay beyond the bytes the stream read ahead is
  // found upright here, and still decodes by rows.
  const ImageReader* reader = FindRowReader(bytes->span());
  std::unique_ptr<PictureSource> by_rows =
      reader ? FromDecoder(reader->open_rows_in(bytes->span())) : nullptr;
  if (by_rows) return std::make_unique<BytesAndRows>(std::move(*bytes), std::move(by_rows));
  std::optional<LoadedImage> whole = DecodeImageData(bytes->span());
  if (!whole) return nullptr;
  return WholeImageSource(std::move(*whole));
}

SourceOpener SourcesFromLoader(ImageLoader load) {
  return [load = std::move(load)](const std::string& path) -> std::unique_ptr<PictureSource> {
    std::optional<LoadedImage> image = load(path);
    if (!image) return nullptr;
    return WholeImageSource(std::move(*image));
  };
}

}  // namespace quillon
