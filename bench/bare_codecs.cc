/*
 * Decodes JPEG and PNG from memory and writes JPEG, PNG and BMP to an already open FILE, with
 * little work beyond the library calls. Where errors arrive as a long jump, an outer function
 * holds the library structs and a Run function works on them through pointers, so they outlive the
 * jump. Failures come back as false; the pixel buffers and the FILE stay the caller's, and rows
 * are packed without padding.
 */
#include "bench/bare_codecs.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>

namespace quillon {
namespace {

// libjpeg's errors jump back here; the library calls live in plain C-style
// functions so that no destructor is skipped.
struct JpegJump {
  jpeg_error_mgr error;
  std::jmp_buf jump;
};

// libjpeg needs error_exit never to return, so this sends control back to the setjmp in the Run
// function, which destroys the codec and returns false. Warnings do not come through here.
[[noreturn]] void JumpOnJpegError(j_common_ptr cinfo) {
  std::longjmp(static_cast<JpegJump*>(cinfo->client_data)->jump, 1);
}

struct BareJpegDecode {
  jpeg_decompress_struct cinfo;
  JpegJump error;
};

bool RunJpegDecode(BareJpegDecode* d, std::span<const uint8_t> data, uint8_t* pixels) {
  d->cinfo.err = jpeg_std_error(&d->error.error);
  // Must follow jpeg_std_error, which fills in the handlers and would put back the default one
  // that exits the process.
  d->error.error.error_exit = JumpOnJpegError;
  if (setjmp(d->error.jump)) {
    jpeg_destroy_decompress(&d->cinfo);
    return false;
  }
  jpeg_create_decompress(&d->cinfo);
  d->cinfo.client_data = &d->error;
  jpeg_mem_src(&d->cinfo, data.data(), data.size());
  jpeg_read_header(&d->cinfo, TRUE);
  // Reading the header sets default output choices, so these must come after it and before the
  // decompressor starts.
  d->cinfo.out_color_space = JCS_EXT_BGR;
  d->cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&d->cinfo);
  const size_t stride = size_t{d->cinfo.output_width} * 3;
  while (d->cinfo.output_scanline < d->cinfo.output_height) {
    // libjpeg advances output_scanline as it delivers rows, so the address is worked out anew each
    // time: at 1200 pixels wide, row 2 starts at byte 2 * 3600 = 7200.
    JSAMPROW row = pixels + d->cinfo.output_scanline * stride;
    jpeg_read_scanlines(&d->cinfo, &row, 1);
  }
  jpeg_finish_decompress(&d->cinfo);
  jpeg_destroy_decompress(&d->cinfo);
  return true;
}

struct BareJpegEncode {
  jpeg_compress_struct cinfo;
  JpegJump error;
};

bool RunJpegEncode(BareJpegEncode* e, const uint8_t* rgb, int width, int height, std::FILE* file) {
  e->cinfo.err = jpeg_std_error(&e->error.error);
  e->error.error.error_exit = JumpOnJpegError;
  if (setjmp(e->error.jump)) {
    jpeg_destroy_compress(&e->cinfo);
    return false;
  }
  jpeg_create_compress(&e->cinfo);
  e->cinfo.client_data = &e->error;
  jpeg_stdio_dest(&e->cinfo, file);
  e->cinfo.image_width = width;
  e->cinfo.image_height = height;
  e->cinfo.input_components = 3;
  e->cinfo.in_color_space = JCS_RGB;
  // Works from the input colour space set above and resets the quality, so it has to stand between
  // the two.
  jpeg_set_defaults(&e->cinfo);
  jpeg_set_quality(&e->cinfo, 70, FALSE);
  jpeg_start_compress(&e->cinfo, TRUE);
  const size_t stride = size_t{3} * width;
  while (e->cinfo.next_scanline < e->cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(rgb) + e->cinfo.next_scanline * stride;
    jpeg_write_scanlines(&e->cinfo, &row, 1);
  }
  jpeg_finish_compress(&e->cinfo);
  jpeg_destroy_compress(&e->cinfo);
  return true;
}

bool RunPngEncode(png_structp png, png_infop info, const uint8_t* rgba, int width, int height,
                  std::FILE* file) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, rgba + size_t{4} * width * y);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool DecodeBareJpeg(std::span<const uint8_t> data, uint8_t* pixels) {
  BareJpegDecode d{};
  return RunJpegDecode(&d, data, pixels);
}

bool DecodeBarePng(std::span<const uint8_t> data, uint8_t* pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return false;
  // Set only now because the begin call fills in the file's own format. The stride of 0 below
  // means packed rows.
  image.format = PNG_FORMAT_BGRA;
  const bool done = png_image_finish_read(&image, nullptr, pixels, 0, nullptr);
  png_image_free(&image);
  return done;
}

bool EncodeBareJpeg(const uint8_t* rgb, int width, int height, std::FILE* file) {
  BareJpegEncode e{};
  return RunJpegEncode(&e, rgb, width, height, file);
}

bool EncodeBarePng(const uint8_t* rgba, int width, int height, std::FILE* file) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  // A null png gives a null info; the encode is then skipped, and the destroy call accepts null
  // pointers.
  png_infop info = png_create_info_struct(png);
  const bool done = png && info && RunPngEncode(png, info, rgba, width, height, file);
  png_destroy_write_struct(&png, &info);
  return done;
}

bool EncodeBareBmp(const uint8_t* bgra, int width, int height, std::FILE* file) {
  uint8_t header[54] = {'B', 'M'};
  bool done = std::fwrite(header, 1, sizeof header, file) == sizeof header;
  const size_t stride = size_t{4} * width;
  // Four-byte pixels already meet BMP's four-byte row alignment, so no padding is needed. The
  // first short write ends the loop with false.
  for (int y = height - 1; y >= 0 && done; --y) {
    done = std::fwrite(bgra + stride * y, 1, stride, file) == stride;
  }
  return done;
}

}  // namespace quillon
