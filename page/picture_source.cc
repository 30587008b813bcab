#include "page/picture_source.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "fileio/file_bytes.h"
#include "fileio/file_stream.h"
#include "fileio/scratch_rows.h"
#include "image/draw.h"
#include "image/row_source.h"
#include "imagefiles/codec_registry.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/read_warnings.h"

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
  bool blends() const override { return image_.blend_by_alpha() && image_.depth() == 32; }
  // Drawn as an icon is: the mark is what DrawImageRows blends by.
  void BlendByAlpha() override { image_.set_blend_by_alpha(true); }

 private:
  Image image_;
  int next_row_ = 0;
};

// A picture decoded whole whose rows wait in a scratch file: read back a
// band at a time into a band of its own, and drawn from there as a whole
// picture is.
class ParkedSource : public PictureSource {
 public:
  ParkedSource(std::unique_ptr<ScratchRows> rows, int height, Image band)
      : rows_(std::move(rows)), height_(height), band_(std::move(band)) {}
  int width() const override { return band_.width(); }
  int height() const override { return height_; }
  bool DrawNextRows(Image& target, int64_t x, int row, int count) override {
    for (int done = 0; done < count;) {
      const int rows = std::min(band_.height(), count - done);
      const uint64_t offset = static_cast<uint64_t>(next_row_) * band_.stride();
      if (!rows_->Read(offset, {band_.Row(0), band_.stride() * static_cast<size_t>(rows)})) {
        return false;
      }
      DrawImageRows(target, band_, x, row + done, 0, rows);
      next_row_ += rows;
      done += rows;
    }
    return true;
  }
  bool blends() const override { return band_.blend_by_alpha() && band_.depth() == 32; }
  void BlendByAlpha() override { band_.set_blend_by_alpha(true); }
  std::string failure() const override { return "its rows could not be read back"; }

 private:
  std::unique_ptr<ScratchRows> rows_;
  const int height_;
  Image band_;
  int next_row_ = 0;
};

// Whole decodes at least this large wait in a scratch file while a strip
// is written: a photo of four megapixels and up. Smaller ones cost less
// memory than the file's round trip is worth.
constexpr size_t kParkedBytes = size_t{16} << 20;

// The picture moved to a scratch file, or nothing when it is small or no
// scratch folder takes it (it then stays in memory).
std::unique_ptr<PictureSource> Parked(const Image& image) {
  if (image.byte_count() < kParkedBytes) return nullptr;
  std::optional<Image> band =
      Image::CreateUninitialized(image.width(), std::min(kBandRows, image.height()), image.depth());
  if (!band) return nullptr;
  band->set_blend_by_alpha(image.blend_by_alpha());
  std::unique_ptr<ScratchRows> rows = ScratchRows::Write({image.data(), image.byte_count()});
  if (!rows) return nullptr;
  return std::make_unique<ParkedSource>(std::move(rows), image.height(), std::move(*band));
}

// A file that its reader decodes by rows: each row lands straight in the
// target's columns, with the strip's own alpha of 255. A decoder over the
// file's bytes in memory reads them for as long as the source lives.
class StreamedSource : public PictureSource {
 public:
  StreamedSource(std::unique_ptr<RowDecoder> decoder, std::optional<FileBytes> bytes)
      : bytes_(std::move(bytes)), decoder_(std::move(decoder)) {}
  int width() const override { return decoder_->width(); }
  int height() const override { return decoder_->height(); }
  bool DrawNextRows(Image& target, int64_t x, int row, int count) override {
    if (planes_) return SkipYccRows(count);
    uint8_t* const pixels = target.Row(row) + x * 4;
    if (blend_) return decoder_->ReadBlendedRows(pixels, target.stride(), count);
    return decoder_->ReadStripRows(pixels, target.stride(), count);
  }
  bool blends() const override { return blend_; }
  void BlendByAlpha() override { blend_ = true; }
  bool OffersYccRows() const override { return !planes_ && decoder_->OffersYccRows(); }
  std::string failure() const override { return decoder_->failure(); }
  bool ReadYccBand(const YccRows& band) override {
    planes_ = true;
    if (!decoder_->ReadYccRows(band)) return false;
    rows_read_ += kYccBandRows;
    return true;
  }

 private:
  // Reads on past `count` more rows, a band at a time, into a scratch band.
  bool SkipYccRows(int count) {
    const size_t y_stride = YccLumaStride(width());
    std::vector<uint8_t> scratch(y_stride * kYccBandRows * 2);  // may throw: fails the file
    uint8_t* const blue = scratch.data() + y_stride * kYccBandRows;
    uint8_t* const red = blue + y_stride * kYccBandRows / 2;
    for (const int end = std::min(rows_read_ + count, height()); rows_read_ < end;) {
      if (!ReadYccBand({scratch.data(), y_stride, blue, red, y_stride / 2})) return false;
    }
    return true;
  }

  std::optional<FileBytes> bytes_;  // declared first: destroyed after the decoder
  std::unique_ptr<RowDecoder> decoder_;
  bool blend_ = false;
  bool planes_ = false;
  int rows_read_ = 0;  // of the planes
};

std::unique_ptr<PictureSource> FromDecoder(std::unique_ptr<RowDecoder> decoder,
                                           std::optional<FileBytes> bytes = std::nullopt) {
  if (!decoder) return nullptr;
  return std::make_unique<StreamedSource>(std::move(decoder), std::move(bytes));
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

}  // namespace

std::unique_ptr<PictureSource> WholeImageSource(Image image) {
  return std::make_unique<WholeSource>(std::move(image));
}

std::unique_ptr<PictureSource> OpenStreamedSource(const std::string& path) {
  return OpenStreamed(path);
}

std::unique_ptr<PictureSource> OpenFileSource(const std::string& path, std::string* reason,
                                              WholeDecodes whole_decodes) {
  if (std::unique_ptr<PictureSource> streamed = OpenStreamed(path)) return streamed;
  errno = 0;
  std::optional<FileBytes> bytes = ReadWholeFile(path);
  if (!bytes) {
    if (reason) *reason = FileReadReason(path);
    return nullptr;
  }
  ReadingFile reading(path);  // a reader's warnings name the file
  // A JPEG whose orientation lay beyond the bytes the stream read ahead is
  // found upright here, and still decodes by rows.
  const ImageReader* reader = FindRowReader(bytes->span());
  if (std::unique_ptr<RowDecoder> rows = reader ? reader->open_rows_in(bytes->span()) : nullptr) {
    return FromDecoder(std::move(rows), std::move(*bytes));
  }
  std::optional<LoadedImage> whole = DecodeFileData(bytes->span(), path, reason);
  if (!whole) return nullptr;
  if (whole_decodes == WholeDecodes::kParked) {
    bytes.reset();
    if (std::unique_ptr<PictureSource> parked = Parked(*whole)) return parked;
  }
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
