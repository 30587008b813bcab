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

template <typename Source>
std::unique_ptr<RowDecoder> OpenJpegRows(Source source) {
  // Four bytes a pixel straight from the library, whose fourth byte is
  // already the strip's 255.
  return JpegRowDecoder::Open(std::move(source), 4);
}

template <typename Source>
std::unique_ptr<RowDecoder> OpenPngRows(Source source) {
  return PngRowDecoder::Open(std::move(source));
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

  RegisterWriter({ImageFormat::Bmp, WriteBmpRows, nullptr, nullptr, BmpSizeProblem});
  RegisterWriter({ImageFormat::Jpeg, WriteJpegRows, nullptr, WriteJpegYccRows, nullptr});
  RegisterWriter({ImageFormat::Png, WritePngWithSharedPool, PngRowsInFlightHere, nullptr, nullptr});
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
