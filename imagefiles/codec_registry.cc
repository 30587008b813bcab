#include "imagefiles/codec_registry.h"

#include <algorithm>
#include <new>
#include <vector>

#include "imagefiles/bmp_reader.h"
#include "imagefiles/bmp_writer.h"
#include "imagefiles/gif_reader.h"
#include "imagefiles/heif_reader.h"
#include "imagefiles/ico_reader.h"
#include "imagefiles/jpeg2000_reader.h"
#include "imagefiles/jpeg_reader.h"
#include "imagefiles/jpeg_writer.h"
#include "imagefiles/jxl_reader.h"
#include "imagefiles/png_reader.h"
#include "imagefiles/png_signature.h"
#include "imagefiles/png_writer.h"
#include "imagefiles/tga_reader.h"
#include "imagefiles/tiff_reader.h"
#include "imagefiles/webp_reader.h"

namespace quillon {
namespace {

bool HasJpegSignature(std::span<const uint8_t> head) {
  return head.size() >= 2 && head[0] == 0xFF && head[1] == 0xD8;
}

// Signature, IHDR's length and type, then the interlace byte at 28.
bool StartsAsRowPng(std::span<const uint8_t> head) {
  static constexpr uint8_t kIhdr[] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  return head.size() > 28 && HasPngSignature(head) &&
         std::equal(std::begin(kIhdr), std::end(kIhdr), head.begin() + 8) && head[28] == 0;
}

// JPEG rows come as four bytes a pixel straight from the library, whose
// fourth byte is already the strip's 255.
class JpegStripRows final : public RowDecoder {
 public:
  explicit JpegStripRows(std::unique_ptr<JpegRowDecoder> decoder) : decoder_(std::move(decoder)) {}
  int width() const override { return decoder_->width(); }
  int height() const override { return decoder_->height(); }
  int rows_read() const override { return decoder_->rows_read(); }
  bool ReadStripRows(uint8_t* pixels, size_t stride, int count) override {
    return decoder_->ReadRows(pixels, stride, count);
  }
  bool OffersYccRows() const override { return decoder_->OffersYccRows(); }
  bool ReadYccRows(const YccRows& band) override { return decoder_->ReadYccRows(band); }
  std::string failure() const override { return decoder_->failure(); }

 private:
  std::unique_ptr<JpegRowDecoder> decoder_;
};

template <typename Source>
std::unique_ptr<RowDecoder> OpenJpegRows(Source source) {
  std::unique_ptr<JpegRowDecoder> decoder = JpegRowDecoder::Open(std::move(source), 4);
  if (!decoder) return nullptr;
  return std::make_unique<JpegStripRows>(std::move(decoder));
}

// PNG rows come as the reader's image holds them, three or four bytes a
// pixel, through a buffer of a few rows; only their colour is copied out.
class PngStripRows final : public RowDecoder {
 public:
  explicit PngStripRows(std::unique_ptr<PngRowDecoder> decoder)
      : decoder_(std::move(decoder)),
        pixel_bytes_(decoder_->depth() / 8),
        row_bytes_(static_cast<size_t>(decoder_->width()) * pixel_bytes_),
        buffer_(new (std::nothrow) uint8_t[row_bytes_ * kBandRows]) {}

  bool ok() const { return buffer_ != nullptr; }
  int width() const override { return decoder_->width(); }
  int height() const override { return decoder_->height(); }
  int rows_read() const override { return decoder_->rows_read(); }

  bool ReadStripRows(uint8_t* pixels, size_t stride, int count) override {
    return ReadRows(pixels, stride, count, false);
  }
  bool ReadBlendedRows(uint8_t* pixels, size_t stride, int count) override {
    return ReadRows(pixels, stride, count, pixel_bytes_ == 4);
  }
  std::string failure() const override { return decoder_->failure(); }

 private:
  bool ReadRows(uint8_t* pixels, size_t stride, int count, bool blend) {
    for (int done = 0; done < count;) {
      const int rows = std::min(kBandRows, count - done);
      if (!decoder_->ReadRows(buffer_.get(), row_bytes_, rows)) return false;
      for (int r = 0; r < rows; ++r) {
        const uint8_t* src = buffer_.get() + row_bytes_ * r;
        uint8_t* dst = pixels + stride * (done + r);
        if (blend) {
          BlendColour(src, dst);
        } else {
          CopyColour(src, dst);
        }
      }
      done += rows;
    }
    return true;
  }

  // By the rule of DrawImage for an icon (image/draw.h).
  void BlendColour(const uint8_t* src, uint8_t* dst) const {
    for (int i = 0; i < decoder_->width(); ++i, src += 4, dst += 4) {
      const unsigned a = src[3];
      for (int c = 0; c < 3; ++c) {
        dst[c] = static_cast<uint8_t>((src[c] * a + dst[c] * (255 - a)) / 255);
      }
    }
  }

  void CopyColour(const uint8_t* src, uint8_t* dst) const {
    for (int i = 0; i < decoder_->width(); ++i, src += pixel_bytes_, dst += 4) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      dst[3] = 255;
    }
  }

  std::unique_ptr<PngRowDecoder> decoder_;
  const int pixel_bytes_;
  const size_t row_bytes_;
  std::unique_ptr<uint8_t[]> buffer_;
};

template <typename Source>
std::unique_ptr<RowDecoder> OpenPngRows(Source source) {
  std::unique_ptr<PngRowDecoder> decoder = PngRowDecoder::Open(std::move(source));
  if (!decoder) return nullptr;
  auto rows = std::make_unique<PngStripRows>(std::move(decoder));
  if (!rows->ok()) return nullptr;
  return rows;
}

size_t PngRowsInFlightHere(int width, size_t concurrency) {
  return PngRowsInFlight(width, concurrency);
}

bool WritePngWithSharedPool(const RowSource& rows, int width, int height, std::FILE* file,
                            const ProgressCallback& progress) {
  return WritePngRows(rows, width, height, file, progress, WorkerPool::Shared());
}

// Formats without a fixed first few bytes, or whose test is the library's
// own, have no signature here.
constexpr ImageReader kIco{"ico", nullptr, ReadIco, ProbeIco, nullptr, nullptr, nullptr};
constexpr ImageReader kBmp{"bmp", nullptr, ReadBmp, ProbeBmp, nullptr, nullptr, nullptr};
constexpr ImageReader kJpeg{"jpeg",
                            HasJpegSignature,
                            ReadJpeg,
                            ProbeJpeg,
                            HasJpegSignature,
                            OpenJpegRows<FileStream>,
                            OpenJpegRows<std::span<const uint8_t>>};
constexpr ImageReader kPng{"png",
                           HasPngSignature,
                           ReadPng,
                           ProbePng,
                           StartsAsRowPng,
                           OpenPngRows<FileStream>,
                           OpenPngRows<std::span<const uint8_t>>};
constexpr ImageReader kJpeg2000{"jpeg2000", nullptr, ReadJpeg2000, ProbeJpeg2000,
                                nullptr,    nullptr, nullptr};
constexpr ImageReader kWebp{"webp",  HasWebpSignature, ReadWebp, ProbeWebp,
                            nullptr, nullptr,          nullptr};
constexpr ImageReader kHeif{"heif",  HasHeifSignature, ReadHeif, ProbeHeif,
                            nullptr, nullptr,          nullptr};
constexpr ImageReader kJxl{"jxl", HasJxlSignature, ReadJxl, ProbeJxl, nullptr, nullptr, nullptr};
constexpr ImageReader kTga{"tga", nullptr, ReadTga, ProbeTga, nullptr, nullptr, nullptr};
constexpr ImageReader kTiff{"tiff", nullptr, ReadTiff, ProbeTiff, nullptr, nullptr, nullptr};
constexpr ImageReader kGif{"gif", nullptr, ReadGif, ProbeGif, nullptr, nullptr, nullptr};

std::vector<ImageReader>& Readers() {
  static std::vector<ImageReader> readers;
  return readers;
}

std::vector<ImageWriter>& Writers() {
  static std::vector<ImageWriter> writers;
  return writers;
}

void RegisterReader(const ImageReader& reader) {
  auto& readers = Readers();
  auto same = [&](const ImageReader& r) { return r.read == reader.read; };
  if (std::none_of(readers.begin(), readers.end(), same)) readers.push_back(reader);
}

void RegisterWriter(const ImageWriter& writer) {
  auto& writers = Writers();
  auto same = [&](const ImageWriter& w) { return w.format == writer.format; };
  if (std::none_of(writers.begin(), writers.end(), same)) writers.push_back(writer);
}

}  // namespace

void RegisterImageCodecs() {
  // The trial order matters where acceptance tests are weak: BMP and JPEG
  // test their first bytes, PNG and JPEG 2000 their signatures; TGA has no
  // signature at all and would take many files, so it comes after every
  // format that has one except TIFF and GIF, whose tests run the library.
  // WebP, HEIF and JPEG XL came later; their signatures are firm, and they
  // stand before TGA so that none of them is ever taken for one.
  RegisterReader(kBmp);
  RegisterReader(kJpeg);
  RegisterReader(kPng);
  RegisterReader(kPng);  // asked for twice at start-up; listed once
  RegisterReader(kJpeg2000);
  RegisterReader(kWebp);
  RegisterReader(kHeif);
  RegisterReader(kJxl);
  RegisterReader(kTga);
  PrepareTiffReader();
  RegisterReader(kTiff);
  RegisterReader(kGif);

  RegisterWriter({ImageFormat::Bmp, WriteBmpRows, nullptr, nullptr});
  RegisterWriter({ImageFormat::Jpeg, WriteJpegRows, nullptr, WriteJpegYccRows});
  RegisterWriter({ImageFormat::Png, WritePngWithSharedPool, PngRowsInFlightHere, nullptr});
}

const ImageReader& IconReader() { return kIco; }

std::span<const ImageReader> RegisteredReaders() { return Readers(); }

const ImageReader* FindRowReader(std::span<const uint8_t> head) {
  for (const ImageReader& reader : RegisteredReaders()) {
    if (reader.streams && reader.streams(head)) return &reader;
  }
  return nullptr;
}

const ImageWriter* FindImageWriter(ImageFormat format) {
  for (const ImageWriter& writer : Writers()) {
    if (writer.format == format) return &writer;
  }
  return nullptr;
}

}  // namespace quillon
