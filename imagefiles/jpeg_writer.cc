// JPEG output through libjpeg: composited over white, library defaults,
// quality 70, written to the open file through the standard destination.
#include "imagefiles/jpeg_writer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "imagefiles/jpeg_errors.h"

namespace quillon {
namespace {

constexpr int kQuality = 70;

// The library is fed 4-byte blue-green-red-x pixels, our own layout, so that
// opaque rows go in without any copy. Its colour conversion from this layout
// is the same as from 3-component RGB, and jpeg_set_defaults picks the same
// YCbCr output, so the stream is what RGB input would give.
static_assert(JCS_EXTENSIONS, "libjpeg-turbo's extended colour spaces are needed");

// Everything that lives across a longjmp: plain data only.
struct JpegJob {
  const RowSource* source;
  size_t stride;
  int width;
  int height;
  std::FILE* file;
  uint8_t* band;  // kBandRows rows of 4 * width bytes, owned by the caller
  const ProgressCallback* progress;
  jpeg_compress_struct cinfo;
  JpegErrorManager error;
  bool created;
};

// floor(v / 255) for v in 0..255*255, without a division.
inline unsigned DivideBy255(unsigned v) { return (v + 1 + (v >> 8)) >> 8; }

// Composites `count` pixels over white: 255 - a + floor(c * a / 255).
void CompositeOverWhite(const uint8_t* src, uint8_t* dst, int count) {
  for (int i = 0; i < count; ++i, src += 4, dst += 4) {
    const unsigned a = src[3];
    for (int c = 0; c < 3; ++c) dst[c] = static_cast<uint8_t>(255 - a + DivideBy255(src[c] * a));
    dst[3] = 255;
  }
}

bool RowIsOpaque(const uint8_t* row, int width) {
  // Two pixels a word: the alpha bytes of all of them AND-ed together.
  constexpr uint64_t kAlphaBytes = 0xFF000000FF000000ull;
  uint64_t all = kAlphaBytes;
  int i = 0;
  for (; i + 2 <= width; i += 2) {
    uint64_t pair;
    std::memcpy(&pair, row + 4 * i, sizeof pair);
    all &= pair;
  }
  const bool pairs_opaque = (all & kAlphaBytes) == kAlphaBytes;
  return pairs_opaque && (i == width || row[4 * i + 3] == 255);
}

// Points rows[0..count) at the image rows from `top`, or at composited
// copies in the band when a row carries any transparency. False when the
// source has no rows to give.
bool PrepareBand(JpegJob* job, int top, int count, JSAMPROW* rows) {
  const uint8_t* pixels = (*job->source)(top, count);
  if (pixels == nullptr) return false;
  for (int i = 0; i < count; ++i) {
    const uint8_t* row = pixels + static_cast<size_t>(i) * job->stride;
    if (RowIsOpaque(row, job->width)) {
      rows[i] = const_cast<JSAMPROW>(row);  // the library only reads input rows
      continue;
    }
    uint8_t* copy = job->band + static_cast<size_t>(i) * job->stride;
    CompositeOverWhite(row, copy, job->width);
    rows[i] = copy;
  }
  return true;
}

// All libjpeg calls live here; a library error longjmps back to the setjmp
// below and nothing with a destructor is alive in between (the row source
// and the progress callback return before the next library call).
// The stream's settings, the same for pixels and planes: the library's
// defaults (YCbCr, luma sampled 2x2 and chroma 1x1) at quality 70. Called
// after the caller's setjmp; a library error jumps back to it.
void SetUpCompress(jpeg_compress_struct* cinfo, bool* created, std::FILE* file, int width,
                   int height, int components, J_COLOR_SPACE space) {
  jpeg_create_compress(cinfo);
  *created = true;
  jpeg_stdio_dest(cinfo, file);
  cinfo->image_width = static_cast<JDIMENSION>(width);
  cinfo->image_height = static_cast<JDIMENSION>(height);
  cinfo->input_components = components;
  cinfo->in_color_space = space;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, kQuality, FALSE);
}

bool EncodeJpeg(JpegJob* job) {
  job->cinfo.err = UseJumpingErrors(job->error);
  if (setjmp(job->error.jump)) return false;

  SetUpCompress(&job->cinfo, &job->created, job->file, job->width, job->height, 4, JCS_EXT_BGRX);
  jpeg_start_compress(&job->cinfo, TRUE);

  JSAMPROW rows[kBandRows];
  while (job->cinfo.next_scanline < job->cinfo.image_height) {
    const int top = static_cast<int>(job->cinfo.next_scanline);
    const int count = job->height - top < kBandRows ? job->height - top : kBandRows;
    if (!PrepareBand(job, top, count, rows)) return false;
    int done = 0;
    while (done < count) {
      done += static_cast<int>(
          jpeg_write_scanlines(&job->cinfo, rows + done, static_cast<JDIMENSION>(count - done)));
    }
    // The last band is reported once the stream is finished, as 1.
    const double fraction = static_cast<double>(top + count) / job->height;
    if (top + count < job->height && !ReportProgress(*job->progress, fraction)) return false;
  }
  // Flushes the file through the destination, which fails on a short write.
  jpeg_finish_compress(&job->cinfo);
  return ReportProgress(*job->progress, 1.0);
}

// The stored planes of a strip, band by band: the same stream as
// EncodeJpeg, but the library takes the samples as they are.
struct JpegYccJob {
  const YccRowSource* source;
  int width;
  int height;
  std::FILE* file;
  const ProgressCallback* progress;
  jpeg_compress_struct cinfo;
  JpegErrorManager error;
  bool created;
};

// Fills a band past the picture's right edge and below its last row (the
// band has `rows` of the picture's own) by repeating its last column and
// row, as the encoder's own conversion from pixels would.
void PadYccBand(const YccRows& band, int width, int rows) {
  const size_t luma_width = static_cast<size_t>(width);
  const size_t chroma_width = luma_width / 2;
  const int chroma_rows = (rows + 1) / 2;  // one chroma row to two luma rows
  for (int y = 0; y < rows; ++y) {
    uint8_t* row = band.y + y * band.y_stride;
    std::memset(row + luma_width, row[luma_width - 1], band.y_stride - luma_width);
  }
  for (uint8_t* plane : {band.cb, band.cr}) {
    for (int y = 0; y < chroma_rows; ++y) {
      uint8_t* row = plane + y * band.c_stride;
      std::memset(row + chroma_width, row[chroma_width - 1], band.c_stride - chroma_width);
    }
    for (int y = chroma_rows; y < kYccBandRows / 2; ++y) {
      std::memcpy(plane + y * band.c_stride, plane + (chroma_rows - 1) * band.c_stride,
                  band.c_stride);
    }
  }
  for (int y = rows; y < kYccBandRows; ++y) {
    std::memcpy(band.y + y * band.y_stride, band.y + (rows - 1) * band.y_stride, band.y_stride);
  }
}

bool EncodeJpegYcc(JpegYccJob* job) {
  job->cinfo.err = UseJumpingErrors(job->error);
  if (setjmp(job->error.jump)) return false;

  SetUpCompress(&job->cinfo, &job->created, job->file, job->width, job->height, 3, JCS_YCbCr);
  job->cinfo.raw_data_in = TRUE;
  jpeg_start_compress(&job->cinfo, TRUE);

  JSAMPROW luma[kYccBandRows];
  JSAMPROW blue[kYccBandRows / 2];
  JSAMPROW red[kYccBandRows / 2];
  while (job->cinfo.next_scanline < job->cinfo.image_height) {
    const int top = static_cast<int>(job->cinfo.next_scanline);
    const std::optional<YccRows> band = (*job->source)(top);
    if (!band) return false;
    PadYccBand(*band, job->width,
               job->height - top < kYccBandRows ? job->height - top : kYccBandRows);
    for (int i = 0; i < kYccBandRows; ++i) luma[i] = band->y + i * band->y_stride;
    for (int i = 0; i < kYccBandRows / 2; ++i) {
      blue[i] = band->cb + i * band->c_stride;
      red[i] = band->cr + i * band->c_stride;
    }
    JSAMPARRAY planes[3] = {luma, blue, red};
    if (jpeg_write_raw_data(&job->cinfo, planes, kYccBandRows) != kYccBandRows) return false;
    const double fraction = static_cast<double>(top + kYccBandRows) / job->height;
    if (top + kYccBandRows < job->height && !ReportProgress(*job->progress, fraction)) {
      return false;
    }
  }
  jpeg_finish_compress(&job->cinfo);
  return ReportProgress(*job->progress, 1.0);
}

}  // namespace

bool WriteJpegYccRows(const YccRowSource& bands, int width, int height, std::FILE* file,
                      const ProgressCallback& progress) {
  if (width <= 0 || height <= 0 || file == nullptr) return false;
  auto job = std::make_unique<JpegYccJob>();
  job->source = &bands;
  job->width = width;
  job->height = height;
  job->file = file;
  job->progress = &progress;
  job->created = false;
  const bool ok = EncodeJpegYcc(job.get());
  if (job->created) jpeg_destroy_compress(&job->cinfo);
  return ok;
}

bool WriteJpegRows(const RowSource& source, int width, int height, std::FILE* file,
                   const ProgressCallback& progress) {
  if (width <= 0 || height <= 0 || file == nullptr) return false;
  const size_t stride = static_cast<size_t>(width) * 4;
  std::unique_ptr<uint8_t[]> band(new (std::nothrow) uint8_t[stride * kBandRows]);
  if (!band) return false;

  auto job = std::make_unique<JpegJob>();
  job->source = &source;
  job->stride = stride;
  job->width = width;
  job->height = height;
  job->file = file;
  job->band = band.get();
  job->progress = &progress;
  job->created = false;
  const bool ok = EncodeJpeg(job.get());
  if (job->created) jpeg_destroy_compress(&job->cinfo);
  return ok;
}

bool WriteJpeg(const Image& image, std::FILE* file, const ProgressCallback& progress) {
  if (image.depth() != 32) return false;
  return WriteJpegRows(ImageRows(image), image.width(), image.height(), file, progress);
}

}  // namespace quillon
