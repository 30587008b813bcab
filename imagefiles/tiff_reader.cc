#include "imagefiles/tiff_reader.h"

#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "image/orient.h"
#include "imagefiles/colour_profile.h"
#include "imagefiles/exif_orientation.h"
#include "imagefiles/fill_budget.h"
#include "imagefiles/loaded_image_alloc.h"
#include "imagefiles/read_reasons.h"

namespace quillon {
namespace {

constexpr uint16_t kOldJpegCompression = 6;
constexpr uint16_t kOldDeflateCompression = 32946;

// Read-only client procedures over the file data.
struct TiffSource {
  const uint8_t* data;
  uint64_t size;
  uint64_t position;
};

tmsize_t ReadProc(thandle_t handle, void* out, tmsize_t count) {
  auto* s = static_cast<TiffSource*>(handle);
  if (count <= 0 || s->position >= s->size) return 0;
  uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), s->size - s->position);
  std::memcpy(out, s->data + s->position, n);
  s->position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }

// A position past the end is allowed, as in a file; reads from there give
// nothing.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* s = static_cast<TiffSource*>(handle);
  uint64_t base = 0;
  switch (whence) {
    case SEEK_SET:
      s->position = offset;
      return s->position;
    case SEEK_CUR:
      base = s->position;
      break;
    case SEEK_END:
      base = s->size;
      break;
    default:
      return static_cast<toff_t>(-1);
  }
  // Relative offsets arrive as unsigned values; a negative one has wrapped.
  if (static_cast<int64_t>(offset) < 0 && uint64_t{0} - offset > base) {
    return static_cast<toff_t>(-1);
  }
  s->position = base + offset;
  return s->position;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<TiffSource*>(handle)->size; }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// libtiff delivers each pixel as one 32-bit value with red in the low byte;
// the image wants blue, green, red, alpha in memory. On little-endian
// machines that is red and blue exchanged within each value, a loop the
// compiler vectorises: a scanned page has tens of millions of pixels.
void RgbaToBgra(LoadedImage& image) {
  uint8_t* p = image.data();
  const size_t pixels = image.byte_count() / 4;
  if constexpr (std::endian::native == std::endian::little) {
    for (size_t i = 0; i < pixels; ++i, p += 4) {
      uint32_t value;
      std::memcpy(&value, p, 4);
      value = (value & 0xFF00FF00u) | (value >> 16 & 0xFFu) | (value & 0xFFu) << 16;
      std::memcpy(p, &value, 4);
    }
    return;
  }
  for (size_t i = 0; i < pixels; ++i, p += 4) {
    uint32_t value;
    std::memcpy(&value, p, 4);
    p[0] = static_cast<uint8_t>(TIFFGetB(value));
    p[1] = static_cast<uint8_t>(TIFFGetG(value));
    p[2] = static_cast<uint8_t>(TIFFGetR(value));
    p[3] = static_cast<uint8_t>(TIFFGetA(value));
  }
}

// libtiff's RGBA interface allocates a whole strip or tile at once, whose
// size comes from the header alone: 500 x 500 pixels of 65535 samples in one
// strip ask it for 16 GB. A strip or tile may decode to at most 4096 bytes a
// byte of the file (deflate and LZW stay far below), or to 64 MiB whatever
// the file's size, enough for any strip of a real image we can load.
bool ChunkFitsData(TIFF* tiff, size_t data_bytes) {
  constexpr uint64_t kAlwaysAllowedBytes = uint64_t{64} << 20;
  constexpr uint64_t kMaxBytesPerByte = 4096;
  const uint64_t chunk = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
  if (chunk == 0) return false;
  return chunk <= kAlwaysAllowedBytes || chunk / kMaxBytesPerByte <= data_bytes;
}

// The Orientation tag, 1 when it is absent or out of range. Asking libtiff
// for the raster in the file's own orientation gives the rows as stored:
// its RGBA interface only flips, it cannot exchange rows and columns, so
// OrientImage turns all eight values upright, as for JPEG.
int StoredOrientation(TIFF* tiff) {
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
  return orientation >= ORIENTATION_TOPLEFT && orientation <= ORIENTATION_LEFTBOT
             ? orientation
             : ORIENTATION_TOPLEFT;
}

// The ICC profile tag's bytes; empty when there is none.
std::span<const uint8_t> TiffProfile(TIFF* tiff) {
  uint32_t size = 0;
  void* profile = nullptr;
  if (!TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &size, &profile) || profile == nullptr) return {};
  return {static_cast<const uint8_t*>(profile), size};
}

// The conversion that the ICC profile tag asks for of the pixels that
// libtiff's RGBA interface gives, if any: RGB and grey profiles only, since
// that interface has already made RGB of CMYK.
std::shared_ptr<const ColourTransform> FindTiffColours(TIFF* tiff) {
  const std::span<const uint8_t> icc = TiffProfile(tiff);
  if (icc.empty()) return nullptr;
  uint16_t photometric = PHOTOMETRIC_RGB;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  return FindColourTransform(icc, grey ? StoredColours::kGrey : StoredColours::kRgb, 4);
}

// The conversion of a CMYK TIFF's stored inks through its CMYK profile:
// for 8-bit inks in strips, four samples a pixel side by side. Any other
// CMYK TIFF, and every one without a profile, keeps libtiff's own formula.
std::shared_ptr<const ColourTransform> FindCmykColours(TIFF* tiff) {
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t inks = INKSET_CMYK;
  uint16_t samples = 1;
  uint16_t bits = 1;
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  if (photometric != PHOTOMETRIC_SEPARATED || inks != INKSET_CMYK || samples != 4 || bits != 8 ||
      planar != PLANARCONFIG_CONTIG || TIFFIsTiled(tiff)) {
    return nullptr;
  }
  const std::span<const uint8_t> icc = TiffProfile(tiff);
  if (icc.empty()) return nullptr;
  return FindColourTransform(icc, StoredColours::kCmykUninverted, 4);
}

// The stored rows, each converted as it is read. A row that fails to decode
// stays transparent black, as in libtiff's RGBA interface; a file of which
// no row decodes fails.
bool ReadCmykRows(TIFF* tiff, const ColourTransform& colours, LoadedImage& image) {
  const size_t width = static_cast<size_t>(image.width());
  if (TIFFScanlineSize64(tiff) != width * 4) return false;
  std::vector<uint8_t> row(width * 4);
  bool any = false;
  for (int y = 0; y < image.height(); ++y) {
    if (TIFFReadScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) < 0) continue;
    colours.ConvertCmyk(row.data(), image.Row(y), width);
    any = true;
  }
  return any;
}

}  // namespace

namespace {

// libtiff's last error on this thread: its handler is one for the process.
thread_local char tiff_error[256];

void RecordTiffError(const char*, const char* format, va_list arguments) {
  std::vsnprintf(tiff_error, sizeof tiff_error, format, arguments);
}

// Whether the data starts as a TIFF file does, either byte order.
bool HasTiffMagic(std::span<const uint8_t> data) {
  return data.size() >= 4 && ((data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) ||
                              (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42));
}

// Why libtiff refused the data, in its own words when it gave some.
std::string TiffFailure() {
  return tiff_error[0] != '\0' ? std::string(tiff_error) : std::string("damaged TIFF data");
}

}  // namespace

void PrepareTiffReader() {
  TIFFSetWarningHandler(nullptr);
  TIFFSetErrorHandler(RecordTiffError);
}

namespace {

// The acceptance test and every check made before a pixel is read, shared
// by the reader and its probe; kDecoded means the data passed them all.
// `why` receives the reason for a refusal; data that libtiff does not open
// is left to the next reader, but says why should none take it.
ReadStatus CheckTiff(TIFF* tiff, size_t data_bytes, uint32_t& width, uint32_t& height,
                     std::string& why) {
  if (!tiff) {
    if (tiff_error[0] != '\0') why = TiffFailure();
    return ReadStatus::kNotMine;
  }
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  if (compression == kOldJpegCompression || compression == kOldDeflateCompression) {
    why =
        UnsupportedReason(compression == kOldJpegCompression ? "TIFF with old-style JPEG data"
                                                             : "TIFF with old-style deflate data");
    return ReadStatus::kNotMine;
  }
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height)) {
    why = "TIFF without a width or height";
    return ReadStatus::kFailed;
  }
  // LZW and deflate yield at most a few thousand bytes a byte; larger claims
  // would only make us clear gigabytes for strips that are not there. Only
  // nearly blank bilevel pages compress further: up to 128 M pixels they
  // always load (an A3 page scanned at 600 dpi is 70 M), larger ones need
  // data in proportion.
  constexpr int64_t kMaxTiffPixelsPerByte = 4096;
  constexpr int64_t kAlwaysAllowedTiffPixels = int64_t{1} << 27;
  if (!WithinCompressedBudget(width, height, data_bytes, kMaxTiffPixelsPerByte,
                              kAlwaysAllowedTiffPixels)) {
    why = DeclaredSizeReason(width, height, data_bytes);
    return ReadStatus::kFailed;
  }
  if (!ChunkFitsData(tiff, data_bytes)) {
    why = TruncatedReason(data_bytes);
    return ReadStatus::kFailed;
  }
  return ReadStatus::kDecoded;
}

TiffPtr OpenTiff(TiffSource& source) {
  // "m": never map the data, libtiff reads it through ReadProc only.
  return TiffPtr(TIFFClientOpen("memory", "rm", &source, ReadProc, WriteProc, SeekProc, CloseProc,
                                SizeProc, MapProc, UnmapProc));
}

}  // namespace

ProbeResult ProbeTiff(std::span<const uint8_t> data) {
  TiffSource source{data.data(), data.size(), 0};
  tiff_error[0] = '\0';
  TiffPtr tiff = OpenTiff(source);
  uint32_t width = 0;
  uint32_t height = 0;
  std::string why;
  const ReadStatus status = CheckTiff(tiff.get(), data.size(), width, height, why);
  if (!HasTiffMagic(data)) why.clear();  // libtiff's words for data that is no TIFF
  if (status != ReadStatus::kDecoded) return {status, {}, why};
  // The size of the upright picture, as the reader delivers it.
  if (OrientationSwapsSides(StoredOrientation(tiff.get()))) {
    return ProbeResult::Probed(height, width, 32);
  }
  return ProbeResult::Probed(width, height, 32);
}

ReadResult ReadTiff(std::span<const uint8_t> data) {
  TiffSource source{data.data(), data.size(), 0};
  tiff_error[0] = '\0';
  TiffPtr tiff = OpenTiff(source);
  uint32_t width = 0;
  uint32_t height = 0;
  std::string why;
  const ReadStatus status = CheckTiff(tiff.get(), data.size(), width, height, why);
  if (!HasTiffMagic(data)) why.clear();  // libtiff's words for data that is no TIFF
  if (status != ReadStatus::kDecoded) return {status, std::nullopt, why};
  // Zeroed: strips that fail to decode leave their pixels transparent black
  // rather than stale memory.
  std::optional<LoadedImage> image = AllocateLoadedImage(width, height, 32, /*zeroed=*/true);
  if (!image) return ReadResult::Failed(WholeFailure(width, height));
  // The raster is written in place: one 32-bit value per pixel, top row
  // first. A reading that fails as a whole fails the load: a black image
  // reported as a success would hide the fault.
  const int orientation = StoredOrientation(tiff.get());
  if (const auto cmyk = FindCmykColours(tiff.get())) {
    if (!ReadCmykRows(tiff.get(), *cmyk, *image)) return ReadResult::Failed(TiffFailure());
    return ReadResult::FromImage(OrientImage(std::move(*image), orientation));
  }
  auto* raster = reinterpret_cast<uint32_t*>(image->data());
  if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster, orientation,
                                 /*stop_on_error=*/0)) {
    return ReadResult::Failed(TiffFailure());
  }
  RgbaToBgra(*image);
  ConvertImageColours(FindTiffColours(tiff.get()).get(), *image);
  return ReadResult::FromImage(OrientImage(std::move(*image), orientation));
}

}  // namespace quillon
