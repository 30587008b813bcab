#include "imagefiles/codec_registry.h"

#include <algorithm>
#include <vector>

#include "imagefiles/bmp_reader.h"
#include "imagefiles/bmp_writer.h"
#include "imagefiles/gif_reader.h"
#include "imagefiles/ico_reader.h"
#include "imagefiles/jpeg2000_reader.h"
#include "imagefiles/jpeg_reader.h"
#include "imagefiles/jpeg_writer.h"
#include "imagefiles/png_reader.h"
#include "imagefiles/png_writer.h"
#include "imagefiles/tga_reader.h"
#include "imagefiles/tiff_reader.h"

namespace quillon {
namespace {

constexpr ImageReader kIco{"ico", ReadIco, ProbeIco};
constexpr ImageReader kBmp{"bmp", ReadBmp, ProbeBmp};
constexpr ImageReader kJpeg{"jpeg", ReadJpeg, ProbeJpeg};
constexpr ImageReader kPng{"png", ReadPng, ProbePng};
constexpr ImageReader kJpeg2000{"jpeg2000", ReadJpeg2000, ProbeJpeg2000};
constexpr ImageReader kTga{"tga", ReadTga, ProbeTga};
constexpr ImageReader kTiff{"tiff", ReadTiff, ProbeTiff};
constexpr ImageReader kGif{"gif", ReadGif, ProbeGif};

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
  RegisterReader(kBmp);
  RegisterReader(kJpeg);
  RegisterReader(kPng);
  RegisterReader(kPng);  // asked for twice at start-up; listed once
  RegisterReader(kJpeg2000);
  RegisterReader(kTga);
  PrepareTiffReader();
  RegisterReader(kTiff);
  RegisterReader(kGif);

  RegisterWriter({ImageFormat::Bmp, WriteBmp});
  RegisterWriter({ImageFormat::Jpeg, WriteJpeg});
  RegisterWriter({ImageFormat::Png, WritePng});
}

const ImageReader& IconReader() { return kIco; }

std::span<const ImageReader> RegisteredReaders() { return Readers(); }

const ImageWriter* FindImageWriter(ImageFormat format) {
  for (const ImageWriter& writer : Writers()) {
    if (writer.format == format) return &writer;
  }
  return nullptr;
}

}  // namespace quillon
