#include "imagefiles/png_reader.h"

#include <png.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "image/memory_shortage.h"
#include "image/row_source.h"
#include "imagefiles/colour_profile.h"
#include "imagefiles/fill_budget.h"
#include "imagefiles/loaded_image_alloc.h"
#include "imagefiles/png_signature.h"
#include "imagefiles/read_reasons.h"

namespace quillon {
namespace {

// libpng reports errors by a longjmp back to the setjmp of the C-style
// function that is driving it; those functions hold no C++ objects.

// The bytes come from memory, or from a file read as the decoder goes.
struct PngSource {
  const uint8_t* data;
  size_t size;
  size_t position;
  FileStream* stream;
  bool ran_out;       // the decoder asked for bytes beyond the end
  char message[160];  // libpng's last error
};

void ReadFromSource(png_structp png, png_bytep out, size_t count) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->stream != nullptr) {
    if (!source->stream->Read(out, count)) {
      source->ran_out = true;
      png_error(png, "read past the end of the file");
    }
    return;
  }
  if (count > source->size - source->position) {
    source->ran_out = true;
    png_error(png, "read past the end of the data");
  }
  std::memcpy(out, source->data + source->position, count);
  source->position += count;
}

// libpng has no error codes; its messages for a refused allocation ("Out
// of memory", "zlib memory error", "Insufficient memory ...") all say so.
void OnPngError(png_structp png, png_const_charp message) {
  if (message != nullptr && (std::strstr(message, "memory") || std::strstr(message, "Memory"))) {
    NoteMemoryShortage();
  }
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source != nullptr && message != nullptr) {
    std::snprintf(source->message, sizeof source->message, "%s", message);
  }
  png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

struct PngDecoder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngSource source{};
};

// Reads the chunks up to the image data and asks libpng for 8-bit blue,
// green, red (alpha) rows, without gamma correction or background.
bool ReadPngHeader(PngDecoder* d) {
  if (setjmp(png_jmpbuf(d->png))) return false;
  png_set_read_fn(d->png, &d->source, ReadFromSource);
  png_read_info(d->png, d->info);
  png_byte color_type = png_get_color_type(d->png, d->info);
  if (png_get_valid(d->png, d->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(d->png);
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d->png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_expand_gray_1_2_4_to_8(d->png);
    png_set_gray_to_rgb(d->png);
  }
  png_set_strip_16(d->png);  // keeps the high byte
  png_set_interlace_handling(d->png);
  png_set_bgr(d->png);
  png_read_update_info(d->png, d->info);
  return true;
}

bool ReadPngRows(PngDecoder* d, png_bytepp rows) {
  if (setjmp(png_jmpbuf(d->png))) return false;
  png_read_image(d->png, rows);
  return true;
}

// The rows that png_read_image would give next, for a picture that is not
// interlaced (png_read_image reads those row by row too).
bool ReadNextPngRows(PngDecoder* d, uint8_t* pixels, size_t stride, int count) {
  if (setjmp(png_jmpbuf(d->png))) return false;
  for (int r = 0; r < count; ++r) png_read_row(d->png, pixels + stride * r, nullptr);
  return true;
}

class PngDecoderOwner {
 public:
  explicit PngDecoderOwner(std::span<const uint8_t> data) : PngDecoderOwner() {
    decoder_.source = {data.data(), data.size(), 0, nullptr, false, {}};
  }
  explicit PngDecoderOwner(FileStream* stream) : PngDecoderOwner() {
    decoder_.source = {nullptr, 0, 0, stream, false, {}};
  }
  ~PngDecoderOwner() {
    if (decoder_.png) png_destroy_read_struct(&decoder_.png, &decoder_.info, nullptr);
  }
  PngDecoderOwner(const PngDecoderOwner&) = delete;
  PngDecoderOwner& operator=(const PngDecoderOwner&) = delete;
  bool ok() const { return decoder_.png && decoder_.info; }
  PngDecoder* get() { return &decoder_; }

 private:
  PngDecoderOwner() {
    decoder_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (decoder_.png) decoder_.info = png_create_info_struct(decoder_.png);
  }

  PngDecoder decoder_;
};

// Why libpng stopped: the data ran out, or its own message.
std::string PngFailure(const PngDecoder* d, uint64_t data_bytes) {
  if (d->source.ran_out) return TruncatedReason(data_bytes);
  if (d->source.message[0] == '\0') return "damaged PNG data";
  return std::string("damaged PNG data: ") + d->source.message;
}

// The acceptance test and the header, shared by the reader and its probe;
// kDecoded means the data passed and `depth` is that of the decode. `head`
// holds the data's first bytes, which the owner's source gives again.
// `why` receives the reason for a refusal; a header that fails leaves the
// data to the other readers, but says why should none of them take it.
ReadStatus StartPng(PngDecoderOwner& owner, std::span<const uint8_t> head, uint64_t data_bytes,
                    int& depth, std::string& why) {
  if (!HasPngSignature(head)) return ReadStatus::kNotMine;
  if (!owner.ok()) return ReadStatus::kNotMine;
  if (!ReadPngHeader(owner.get())) {
    why = PngFailure(owner.get(), data_bytes);
    return ReadStatus::kNotMine;
  }
  // Every row holds its filter byte and at least a bit a pixel; a file too
  // small to inflate to that is refused before the image is allocated (an
  // interlaced one would be, whole, before a byte of its data is read).
  PngDecoder* d = owner.get();
  const uint64_t width = png_get_image_width(d->png, d->info);
  const uint64_t height = png_get_image_height(d->png, d->info);
  if (!WithinDeflateBudget(height * (1 + (width + 7) / 8), data_bytes)) {
    why = DeclaredSizeReason(static_cast<int64_t>(width), static_cast<int64_t>(height),
                             static_cast<size_t>(data_bytes));
    return ReadStatus::kFailed;
  }
  png_byte channels = png_get_channels(d->png, d->info);
  if (channels != 3 && channels != 4) {
    why = UnsupportedReason("PNG of " + std::to_string(channels) + " channels");
    return ReadStatus::kFailed;
  }
  depth = channels * 8;
  return ReadStatus::kDecoded;
}

// The conversion that the iCCP chunk's profile asks for, if any; libpng
// reports it without an error path.
std::shared_ptr<const ColourTransform> FindPngColours(PngDecoder* d, int depth) {
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 size = 0;
  if (!png_get_iCCP(d->png, d->info, &name, &compression, &profile, &size)) return nullptr;
  const bool grey = (png_get_color_type(d->png, d->info) & PNG_COLOR_MASK_COLOR) == 0;
  return FindColourTransform({profile, size}, grey ? StoredColours::kGrey : StoredColours::kRgb,
                             depth / 8);
}

}  // namespace

ProbeResult ProbePng(std::span<const uint8_t> data) {
  PngDecoderOwner owner(data);
  int depth = 0;
  std::string why;
  const ReadStatus status = StartPng(owner, data, data.size(), depth, why);
  if (status != ReadStatus::kDecoded) return {status, {}, why};
  PngDecoder* d = owner.get();
  return ProbeResult::Probed(png_get_image_width(d->png, d->info),
                             png_get_image_height(d->png, d->info), depth);
}

ReadResult ReadPng(std::span<const uint8_t> data) {
  PngDecoderOwner owner(data);
  int depth = 0;
  std::string why;
  const ReadStatus status = StartPng(owner, data, data.size(), depth, why);
  if (status != ReadStatus::kDecoded) return {status, std::nullopt, why};
  PngDecoder* d = owner.get();
  png_uint_32 width = png_get_image_width(d->png, d->info);
  png_uint_32 height = png_get_image_height(d->png, d->info);
  std::optional<LoadedImage> image = AllocateLoadedImage(width, height, depth, /*zeroed=*/false);
  if (!image) return ReadResult::Failed(WholeFailure(width, height));
  if (png_get_rowbytes(d->png, d->info) != image->stride()) return ReadResult::Failed();

  std::vector<png_bytep> rows(static_cast<size_t>(image->height()));
  for (int y = 0; y < image->height(); ++y) rows[static_cast<size_t>(y)] = image->Row(y);
  if (!ReadPngRows(d, rows.data())) return ReadResult::Failed(PngFailure(d, data.size()));
  ConvertImageColours(FindPngColours(d, depth).get(), *image);
  return ReadResult::Decoded(std::move(*image));
}

namespace {

// By the rule of DrawImage for an icon (image/draw.h): the colour over
// what is there by the row's alpha, the strip's alpha kept.
void BlendOntoStrip(const uint8_t* src, uint8_t* dst, int width) {
  for (int i = 0; i < width; ++i, src += 4, dst += 4) {
    const unsigned a = src[3];
    for (int c = 0; c < 3; ++c) {
      dst[c] = static_cast<uint8_t>((src[c] * a + dst[c] * (255 - a)) / 255);
    }
  }
}

void CopyOntoStrip(const uint8_t* src, size_t pixel_bytes, uint8_t* dst, int width) {
  for (int i = 0; i < width; ++i, src += pixel_bytes, dst += 4) {
    dst[0] = src[0];
    dst[1] = src[1];
    dst[2] = src[2];
    dst[3] = 255;
  }
}

}  // namespace

struct PngRowDecoder::State {
  explicit State(std::span<const uint8_t> data) : size(data.size()), owner(data) {}
  explicit State(FileStream file) : stream(std::move(file)), owner(&*stream) {}
  uint64_t size = 0;                 // of data in memory
  std::optional<FileStream> stream;  // before the owner, which reads it
  PngDecoderOwner owner;
  int depth = 0;
  bool spent = false;
  std::shared_ptr<const ColourTransform> colours;
  std::vector<uint8_t> strip_rows;  // kBandRows of the reader's rows
};

PngRowDecoder::PngRowDecoder() = default;
PngRowDecoder::~PngRowDecoder() = default;

std::unique_ptr<PngRowDecoder> PngRowDecoder::Open(std::span<const uint8_t> data) {
  std::unique_ptr<PngRowDecoder> decoder(new PngRowDecoder());
  decoder->state_ = std::make_unique<State>(data);
  return decoder->Start(data) ? std::move(decoder) : nullptr;
}

std::unique_ptr<PngRowDecoder> PngRowDecoder::Open(FileStream stream) {
  std::unique_ptr<PngRowDecoder> decoder(new PngRowDecoder());
  decoder->state_ = std::make_unique<State>(std::move(stream));
  // The bytes read ahead are the file's first; only the signature check
  // looks at them, before the decoder takes any byte from the stream.
  return decoder->Start(decoder->state_->stream->Buffered()) ? std::move(decoder) : nullptr;
}

bool PngRowDecoder::Start(std::span<const uint8_t> head) {
  State& state = *state_;
  const uint64_t size = state.stream ? state.stream->size() : head.size();
  std::string why;
  if (StartPng(state.owner, head, size, state.depth, why) != ReadStatus::kDecoded) return false;
  PngDecoder* d = state.owner.get();
  if (png_get_interlace_type(d->png, d->info) != PNG_INTERLACE_NONE) return false;
  state.colours = FindPngColours(d, state.depth);
  // As the reader, which refuses a file whose rows would not fit its image.
  if (!IsLoadableSize(width(), height()) ||
      png_get_rowbytes(d->png, d->info) != size_t{4} * width() * state.depth / 32) {
    return false;
  }
  try {
    state.strip_rows.resize(png_get_rowbytes(d->png, d->info) * kBandRows);
  } catch (const std::bad_alloc&) {
    return false;  // decoded whole, if at all
  }
  return true;
}

int PngRowDecoder::width() const {
  PngDecoder* d = state_->owner.get();
  return static_cast<int>(png_get_image_width(d->png, d->info));
}

int PngRowDecoder::height() const {
  PngDecoder* d = state_->owner.get();
  return static_cast<int>(png_get_image_height(d->png, d->info));
}

int PngRowDecoder::depth() const { return state_->depth; }

bool PngRowDecoder::ReadRows(uint8_t* pixels, size_t stride, int count) {
  if (state_->spent || count < 0 || count > height() - rows_read_) return false;
  if (!ReadNextPngRows(state_->owner.get(), pixels, stride, count)) {
    state_->spent = true;
    const uint64_t size = state_->stream ? state_->stream->size() : state_->size;
    failure_ = PngFailure(state_->owner.get(), size);
    return false;
  }
  rows_read_ += count;
  if (state_->colours) {
    for (int r = 0; r < count; ++r) state_->colours->ConvertPixels(pixels + stride * r, width());
  }
  return true;
}

bool PngRowDecoder::ReadStripRows(uint8_t* pixels, size_t stride, int count) {
  return ReadIntoStrip(pixels, stride, count, false);
}

bool PngRowDecoder::ReadBlendedRows(uint8_t* pixels, size_t stride, int count) {
  return ReadIntoStrip(pixels, stride, count, state_->depth == 32);
}

bool PngRowDecoder::ReadIntoStrip(uint8_t* pixels, size_t stride, int count, bool blend) {
  const size_t pixel_bytes = static_cast<size_t>(state_->depth / 8);
  const size_t row_bytes = static_cast<size_t>(width()) * pixel_bytes;
  uint8_t* const buffer = state_->strip_rows.data();
  for (int done = 0; done < count;) {
    const int rows = std::min(kBandRows, count - done);
    if (!ReadRows(buffer, row_bytes, rows)) return false;
    for (int r = 0; r < rows; ++r) {
      const uint8_t* src = buffer + row_bytes * r;
      uint8_t* dst = pixels + stride * (done + r);
      if (blend) {
        BlendOntoStrip(src, dst, width());
      } else {
        CopyOntoStrip(src, pixel_bytes, dst, width());
      }
    }
    done += rows;
  }
  return true;
}

}  // namespace quillon
