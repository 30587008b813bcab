// PNG output through libpng: 8-bit RGBA, filter None, zlib level 9, and
// nothing but IHDR, IDAT and IEND.
#include "imagefiles/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>

namespace quillon {
namespace {

constexpr int kCompressionLevel = 9;

// Everything that lives across a longjmp: plain data only.
struct PngJob {
  const uint8_t* pixels;
  size_t stride;
  int width;
  int height;
  std::FILE* file;
  png_structp png;
  png_infop info;
};

[[noreturn]] void JumpOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// libpng would print warnings to stderr; nothing here reports.
void IgnoreWarning(png_structp, png_const_charp) {}

// All libpng calls live here; a library error longjmps back to the setjmp
// below and nothing with a destructor is alive in between. Creating and
// destroying the structures is the caller's business.
bool EncodePng(PngJob* job) {
  if (setjmp(png_jmpbuf(job->png))) return false;

  png_init_io(job->png, job->file);
  png_set_IHDR(job->png, job->info, static_cast<png_uint_32>(job->width),
               static_cast<png_uint_32>(job->height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(job->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(job->png, kCompressionLevel);
  // The info structure holds nothing but IHDR, so no ancillary chunk is
  // written.
  png_write_info(job->png, job->info);
  png_set_bgr(job->png);

  for (int y = 0; y < job->height; ++y) {
    png_write_row(job->png, job->pixels + static_cast<size_t>(y) * job->stride);
  }
  // A short write raises an error through the stdio output; flushing the
  // file and checking it is the caller's business.
  png_write_end(job->png, nullptr);
  return true;
}

}  // namespace

bool WritePng(const Image& image, std::FILE* file, const ProgressCallback& progress) {
  if (image.depth() != 32 || file == nullptr) return false;
  PngJob job{};
  job.pixels = image.data();
  job.stride = image.stride();
  job.width = image.width();
  job.height = image.height();
  job.file = file;
  job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, IgnoreWarning);
  if (job.png == nullptr) return false;
  job.info = png_create_info_struct(job.png);
  const bool ok = job.info != nullptr && EncodePng(&job);
  png_destroy_write_struct(&job.png, job.info ? &job.info : nullptr);
  return ok;
}

}  // namespace quillon
