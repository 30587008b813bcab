#include "imagefiles/jpeg_reader.h"

#include <jerror.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "image/orient.h"
#include "imagefiles/colour_profile.h"
#include "imagefiles/exif_orientation.h"
#include "imagefiles/fill_budget.h"
#include "imagefiles/jpeg_errors.h"
#include "imagefiles/loaded_image_alloc.h"
#include "imagefiles/read_reasons.h"
#include "imagefiles/ycc_rows.h"

namespace quillon {
namespace {

struct JpegDecoder {
  jpeg_decompress_struct cinfo;
  JpegErrorManager error;
  // Asked of the header reader; kept here rather than passed to it, since
  // an argument of the function that calls setjmp may be lost in the jump.
  J_COLOR_SPACE colour_out;
  // The embedded ICC profile (malloc'd by libjpeg), and the conversion that
  // the CMYK rows go through when there is one.
  JOCTET* icc;
  unsigned int icc_size;
  const ColourTransform* cmyk_colours;
};

bool IsSupportedColorSpace(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_GRAYSCALE:
    case JCS_RGB:
    case JCS_YCbCr:
    case JCS_CMYK:
    case JCS_YCCK:
      return true;
    default:
      return false;
  }
}

bool IsCmyk(J_COLOR_SPACE space) { return space == JCS_CMYK || space == JCS_YCCK; }

// Bytes from a file read as the decoder goes, given as jpeg_mem_src gives
// them from memory: at the end of the data, a warning and an end-of-image
// marker. A file that ends before its size (shortened meanwhile) fails, as
// reading it whole would.
struct JpegStreamSource {
  jpeg_source_mgr manager;  // first, so that the library's pointer is ours
  FileStream* stream;
};

void InitStreamSource(j_decompress_ptr) {}
void TermStreamSource(j_decompress_ptr) {}

boolean FillFromStream(j_decompress_ptr cinfo) {
  static const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};
  auto* source = reinterpret_cast<JpegStreamSource*>(cinfo->src);
  std::span<const uint8_t> bytes;
  if (!source->stream->Take(&bytes)) ERREXIT(cinfo, JERR_FILE_READ);
  if (bytes.empty()) {
    WARNMS(cinfo, JWRN_JPEG_EOF);
    source->manager.next_input_byte = kEndOfImage;
    source->manager.bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
  }
  source->manager.next_input_byte = bytes.data();
  source->manager.bytes_in_buffer = bytes.size();
  return TRUE;
}

void SkipInStream(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr* source = cinfo->src;
  if (count <= 0) return;
  while (count > static_cast<long>(source->bytes_in_buffer)) {
    count -= static_cast<long>(source->bytes_in_buffer);
    FillFromStream(cinfo);
  }
  source->next_input_byte += count;
  source->bytes_in_buffer -= static_cast<size_t>(count);
}

void UseStream(JpegStreamSource* source, FileStream* stream) {
  source->manager = {};
  source->manager.init_source = InitStreamSource;
  source->manager.fill_input_buffer = FillFromStream;
  source->manager.skip_input_data = SkipInStream;
  source->manager.resync_to_restart = jpeg_resync_to_restart;
  source->manager.term_source = TermStreamSource;
  source->stream = stream;
}

// The data to decode: in memory, or read from a file as the decoder goes.
struct JpegInput {
  std::span<const uint8_t> head;  // the first bytes; the whole data in memory
  uint64_t size;                  // of the whole data
  JpegStreamSource* stream;       // where the bytes come from, unless null
};

JpegInput InMemory(std::span<const uint8_t> data) { return {data, data.size(), nullptr}; }

bool ReadJpegHeader(JpegDecoder* d, const JpegInput& input) {
  if (setjmp(d->error.jump)) return false;
  jpeg_create_decompress(&d->cinfo);
  if (input.stream != nullptr) {
    d->cinfo.src = &input.stream->manager;
  } else {
    jpeg_mem_src(&d->cinfo, input.head.data(), static_cast<unsigned long>(input.head.size()));
  }
  jpeg_save_markers(&d->cinfo, JPEG_APP0 + 2, 0xFFFF);  // where the ICC profile lies
  if (jpeg_read_header(&d->cinfo, TRUE) != JPEG_HEADER_OK) return false;
  if (!IsSupportedColorSpace(d->cinfo.jpeg_color_space)) return false;
  if (ColourManagementEnabled()) jpeg_read_icc_profile(&d->cinfo, &d->icc, &d->icc_size);
  // libjpeg-turbo writes blue, green, red (and a 255 byte) directly, which
  // spares a pass over the pixels; the colour conversion is the same as for
  // plain RGB.
  d->cinfo.out_color_space = IsCmyk(d->cinfo.jpeg_color_space) ? JCS_CMYK : d->colour_out;
  d->cinfo.dct_method = JDCT_ISLOW;
  d->cinfo.scale_num = 1;
  d->cinfo.scale_denom = 1;
  return true;
}

bool StartJpegDecompress(JpegDecoder* d) {
  if (setjmp(d->error.jump)) return false;
  return jpeg_start_decompress(&d->cinfo) == TRUE;
}

// The output size without starting: the start fixes how rows come out.
bool CalculateJpegSize(JpegDecoder* d) {
  if (setjmp(d->error.jump)) return false;
  jpeg_calc_output_dimensions(&d->cinfo);
  return true;
}

// One band of the stored planes: kYccBandRows luma rows, half as many of
// each chroma.
bool ReadJpegYccBand(JpegDecoder* d, const YccRows& band) {
  if (setjmp(d->error.jump)) return false;
  JSAMPROW luma[kYccBandRows];
  JSAMPROW blue[kYccBandRows / 2];
  JSAMPROW red[kYccBandRows / 2];
  for (int i = 0; i < kYccBandRows; ++i) luma[i] = band.y + static_cast<size_t>(i) * band.y_stride;
  for (int i = 0; i < kYccBandRows / 2; ++i) {
    blue[i] = band.cb + static_cast<size_t>(i) * band.c_stride;
    red[i] = band.cr + static_cast<size_t>(i) * band.c_stride;
  }
  JSAMPARRAY planes[3] = {luma, blue, red};
  return jpeg_read_raw_data(&d->cinfo, planes, kYccBandRows) == kYccBandRows;
}

// Rows of blue, green, red straight into the image, from the next scanline
// up to `end`; `pixels` holds scanline `first`.
bool ReadJpegBgrRows(JpegDecoder* d, uint8_t* pixels, size_t stride, JDIMENSION first,
                     JDIMENSION end) {
  if (setjmp(d->error.jump)) return false;
  jpeg_decompress_struct& cinfo = d->cinfo;
  constexpr JDIMENSION kBatch = 16;
  JSAMPROW rows[kBatch];
  while (cinfo.output_scanline < end) {
    JDIMENSION count = end - cinfo.output_scanline;
    if (count > kBatch) count = kBatch;
    for (JDIMENSION i = 0; i < count; ++i) {
      rows[i] = pixels + static_cast<size_t>(cinfo.output_scanline - first + i) * stride;
    }
    if (jpeg_read_scanlines(&cinfo, rows, count) == 0) return false;
  }
  return true;
}

// Inverted CMYK as Adobe writes it: each ink scaled by the black channel.
// Four bytes a pixel put 255 after blue, green and red, as libjpeg-turbo's
// BGRX output does.
void CmykRowToBgr(const JSAMPLE* cmyk, uint8_t* bgr, JDIMENSION width, int bytes_per_pixel) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += bytes_per_pixel) {
    unsigned k = cmyk[3];
    bgr[0] = static_cast<uint8_t>(cmyk[2] * k / 255);
    bgr[1] = static_cast<uint8_t>(cmyk[1] * k / 255);
    bgr[2] = static_cast<uint8_t>(cmyk[0] * k / 255);
    if (bytes_per_pixel == 4) bgr[3] = 255;
  }
}

bool ReadJpegCmykRows(JpegDecoder* d, uint8_t* pixels, size_t stride, JDIMENSION first,
                      JDIMENSION end, int bytes_per_pixel) {
  if (setjmp(d->error.jump)) return false;
  jpeg_decompress_struct& cinfo = d->cinfo;
  // Pool memory is released by jpeg_destroy_decompress on every path.
  JSAMPARRAY line = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                               cinfo.output_width * 4, 1);
  while (cinfo.output_scanline < end) {
    uint8_t* row = pixels + static_cast<size_t>(cinfo.output_scanline - first) * stride;
    if (jpeg_read_scanlines(&cinfo, line, 1) != 1) return false;
    if (d->cmyk_colours != nullptr) {
      d->cmyk_colours->ConvertCmyk(line[0], row, cinfo.output_width);
    } else {
      CmykRowToBgr(line[0], row, cinfo.output_width, bytes_per_pixel);
    }
  }
  return true;
}

class JpegDecoderOwner {
 public:
  // Warnings name `path`, by default the file this thread is reading.
  explicit JpegDecoderOwner(const std::string* path = ReadingFile::Current()) {
    decoder_.cinfo.err = UseJumpingErrors(decoder_.error, path);
  }
  ~JpegDecoderOwner() {
    jpeg_destroy_decompress(&decoder_.cinfo);
    std::free(decoder_.icc);
  }
  JpegDecoderOwner(const JpegDecoderOwner&) = delete;
  JpegDecoderOwner& operator=(const JpegDecoderOwner&) = delete;
  JpegDecoder* get() { return &decoder_; }

  // After the header: the conversion of the embedded profile, if any, for
  // pixels of `bytes_per_pixel`. CMYK rows go through it as they are read;
  // other rows are converted by the caller.
  const ColourTransform* FindColours(int bytes_per_pixel) {
    const J_COLOR_SPACE space = decoder_.cinfo.jpeg_color_space;
    const StoredColours stored = IsCmyk(space)            ? StoredColours::kCmyk
                                 : space == JCS_GRAYSCALE ? StoredColours::kGrey
                                                          : StoredColours::kRgb;
    colours_ = FindColourTransform({decoder_.icc, decoder_.icc_size}, stored, bytes_per_pixel);
    if (stored == StoredColours::kCmyk) {
      decoder_.cmyk_colours = colours_.get();
      return nullptr;
    }
    return colours_.get();
  }

 private:
  JpegDecoder decoder_{};
  std::shared_ptr<const ColourTransform> colours_;
};

// Why libjpeg stopped, in words for the user: the data ran out, or its
// own message.
std::string JpegFailure(const JpegDecoder* d, uint64_t size) {
  if (d->error.ran_out) return TruncatedReason(static_cast<size_t>(size));
  if (d->error.message[0] == '\0') return "damaged JPEG data";
  return d->error.message;
}

// The acceptance test, the size checks and the start of decompression,
// shared by the reader and its probe; kDecoded means the data passed them.
// `start` false leaves the start of decompression to the caller. `why`
// receives the reason for a refusal: a header that does not read leaves
// the data to the other readers, but says why should none of them take it.
ReadStatus StartJpeg(JpegDecoder* d, const JpegInput& input, std::string& why,
                     J_COLOR_SPACE colour_out = JCS_EXT_BGR, bool start = true) {
  const std::span<const uint8_t> head = input.head;
  if (head.size() < 2 || head[0] != 0xFF || head[1] != 0xD8) return ReadStatus::kNotMine;
  d->colour_out = colour_out;
  if (!ReadJpegHeader(d, input)) {
    why = d->error.message[0] == '\0' && !d->error.ran_out
              ? UnsupportedReason("JPEG colour space " +
                                  std::to_string(static_cast<int>(d->cinfo.jpeg_color_space)))
              : JpegFailure(d, input.size);
    return ReadStatus::kNotMine;
  }
  // Refused before decompression starts, which would already allocate for
  // the full size. A file cut short still loads, but a few hundred bytes
  // that claim hundreds of megapixels would keep us decoding nothing for
  // seconds. Huffman-coded data needs a byte for every few hundred pixels;
  // arithmetic coding packs a flat picture into a byte for 140000 pixels,
  // which the always-allowed size covers (a 4200 x 4200 one is 125 bytes).
  constexpr int64_t kMaxJpegPixelsPerByte = 16384;
  if (!IsLoadableSize(d->cinfo.image_width, d->cinfo.image_height) ||
      !WithinCompressedBudget(d->cinfo.image_width, d->cinfo.image_height, input.size,
                              kMaxJpegPixelsPerByte)) {
    why = SizeReason(d->cinfo.image_width, d->cinfo.image_height, static_cast<size_t>(input.size),
                     WithinCompressedBudget(d->cinfo.image_width, d->cinfo.image_height, input.size,
                                            kMaxJpegPixelsPerByte));
    return ReadStatus::kFailed;
  }
  if (!(start ? StartJpegDecompress(d) : CalculateJpegSize(d))) {
    why = JpegFailure(d, input.size);
    return ReadStatus::kNotMine;
  }
  return ReadStatus::kDecoded;
}

}  // namespace

ProbeResult ProbeJpeg(std::span<const uint8_t> data) {
  JpegDecoderOwner owner;
  JpegDecoder* d = owner.get();
  d->error.warned = true;  // the decode that follows says it, once
  std::string why;
  const ReadStatus status = StartJpeg(d, InMemory(data), why);
  if (status != ReadStatus::kDecoded) return {status, {}, why};
  // The size of the upright picture, as the reader delivers it.
  if (OrientationSwapsSides(ReadOrientation(data))) {
    return ProbeResult::Probed(d->cinfo.output_height, d->cinfo.output_width, 24);
  }
  return ProbeResult::Probed(d->cinfo.output_width, d->cinfo.output_height, 24);
}

ReadResult ReadJpeg(std::span<const uint8_t> data) {
  JpegDecoderOwner owner;
  JpegDecoder* d = owner.get();
  std::string why;
  const ReadStatus status = StartJpeg(d, InMemory(data), why);
  if (status != ReadStatus::kDecoded) return {status, std::nullopt, why};

  std::optional<LoadedImage> image =
      AllocateLoadedImage(d->cinfo.output_width, d->cinfo.output_height, 24, /*zeroed=*/false);
  if (!image)
    return ReadResult::Failed(WholeFailure(d->cinfo.output_width, d->cinfo.output_height));
  const ColourTransform* colours = owner.FindColours(3);
  const JDIMENSION end = d->cinfo.output_height;
  bool read = IsCmyk(d->cinfo.jpeg_color_space)
                  ? ReadJpegCmykRows(d, image->data(), image->stride(), 0, end, 3)
                  : ReadJpegBgrRows(d, image->data(), image->stride(), 0, end);
  if (!read) return ReadResult::Failed(JpegFailure(d, data.size()));
  ConvertImageColours(colours, *image);
  return ReadResult::FromImage(OrientImage(std::move(*image), ReadOrientation(data)));
}

namespace {

// The smallest libjpeg scale of 1/8, 1/4 or 1/2 whose output keeps the
// longer side at least `min_longer_side` (libjpeg rounds scaled sides up).
// The eighths in between would decode fewer pixels, but their inverse DCTs
// are plain C, where 1/2 and 1/4 have SIMD ones (for 4:2:0 chroma too) and
// 1/8 takes only each block's DC: a 1200x900 photo decodes faster at 1/2
// than at 3/8.
unsigned ShrinkEighths(JDIMENSION longer, int64_t min_longer_side) {
  for (unsigned eighths = 1; eighths < 8; eighths *= 2) {
    if ((int64_t{longer} * eighths + 7) / 8 >= min_longer_side) return eighths;
  }
  return 8;
}

}  // namespace

ReadResult ReadJpegAtLeast(std::span<const uint8_t> data, int64_t min_longer_side,
                           ImageHeader* full) {
  JpegDecoderOwner owner;
  JpegDecoder* d = owner.get();
  std::string why;
  const ReadStatus status = StartJpeg(d, InMemory(data), why, JCS_EXT_BGR, /*start=*/false);
  if (status != ReadStatus::kDecoded) return {status, std::nullopt, why};
  const int orientation = ReadOrientation(data);
  jpeg_decompress_struct& cinfo = d->cinfo;
  const bool swaps = OrientationSwapsSides(orientation);
  *full = {swaps ? cinfo.image_height : cinfo.image_width,
           swaps ? cinfo.image_width : cinfo.image_height, 24};
  // Turning keeps the longer side, so the stored picture's decides.
  cinfo.scale_num = ShrinkEighths(std::max(cinfo.image_width, cinfo.image_height), min_longer_side);
  cinfo.scale_denom = 8;
  // The resize that follows averages away what smooth chroma upsampling
  // would add.
  if (cinfo.scale_num < 8) cinfo.do_fancy_upsampling = FALSE;
  if (!StartJpegDecompress(d)) return ReadResult::Failed(JpegFailure(d, data.size()));

  std::optional<LoadedImage> image =
      AllocateLoadedImage(cinfo.output_width, cinfo.output_height, 24, /*zeroed=*/false);
  if (!image) return ReadResult::Failed(WholeFailure(cinfo.output_width, cinfo.output_height));
  // The same profile conversion as the whole decode, so that a thumbnail
  // shows the colours the strip will hold.
  const ColourTransform* colours = owner.FindColours(3);
  const JDIMENSION end = cinfo.output_height;
  const bool read = IsCmyk(cinfo.jpeg_color_space)
                        ? ReadJpegCmykRows(d, image->data(), image->stride(), 0, end, 3)
                        : ReadJpegBgrRows(d, image->data(), image->stride(), 0, end);
  if (!read) return ReadResult::Failed(JpegFailure(d, data.size()));
  ConvertImageColours(colours, *image);
  return ReadResult::FromImage(OrientImage(std::move(*image), orientation));
}

struct JpegRowDecoder::State {
  std::optional<FileStream> stream;  // a file read as the decoder goes
  uint64_t size = 0;                 // of the data
  JpegStreamSource source{};         // reads `stream`
  JpegDecoderOwner owner;            // last, so that it ends first
  int bytes_per_pixel = 3;
  const ColourTransform* colours = nullptr;  // for rows that are not CMYK
  // Decompression starts with the first rows asked for, which decide
  // whether they come as pixels or as the stored planes.
  bool started = false;
  bool planes = false;
};

JpegRowDecoder::JpegRowDecoder() : state_(std::make_unique<State>()) {}
JpegRowDecoder::~JpegRowDecoder() = default;

std::unique_ptr<JpegRowDecoder> JpegRowDecoder::Open(std::span<const uint8_t> data,
                                                     int bytes_per_pixel) {
  if (ReadOrientation(data) != kOrientationUpright) return nullptr;
  std::unique_ptr<JpegRowDecoder> decoder(new JpegRowDecoder());
  decoder->state_->size = data.size();
  return decoder->Start(InMemory(data), bytes_per_pixel) ? std::move(decoder) : nullptr;
}

std::unique_ptr<JpegRowDecoder> JpegRowDecoder::Open(FileStream stream, int bytes_per_pixel) {
  // Only the bytes read ahead are at hand to find the orientation; when the
  // answer lies beyond them, the file is left to be read whole.
  const std::span<const uint8_t> head = stream.Buffered();
  const std::optional<int> orientation =
      head.size() == stream.size() ? ReadOrientation(head) : ReadJpegOrientationFromHead(head);
  if (orientation != kOrientationUpright) return nullptr;
  std::unique_ptr<JpegRowDecoder> decoder(new JpegRowDecoder());
  State& state = *decoder->state_;
  state.stream = std::move(stream);
  state.owner.get()->error.path = &state.stream->path();
  UseStream(&state.source, &*state.stream);
  const JpegInput input{state.stream->Buffered(), state.stream->size(), &state.source};
  state.size = input.size;
  return decoder->Start(input, bytes_per_pixel) ? std::move(decoder) : nullptr;
}

template <typename Input>
bool JpegRowDecoder::Start(const Input& input, int bytes_per_pixel) {
  if (bytes_per_pixel != 3 && bytes_per_pixel != 4) return false;
  state_->bytes_per_pixel = bytes_per_pixel;
  const J_COLOR_SPACE colour_out = bytes_per_pixel == 4 ? JCS_EXT_BGRX : JCS_EXT_BGR;
  std::string why;
  if (StartJpeg(state_->owner.get(), input, why, colour_out, /*start=*/false) !=
      ReadStatus::kDecoded) {
    return false;
  }
  state_->colours = state_->owner.FindColours(bytes_per_pixel);
  return true;
}

std::string JpegRowDecoder::failure() const {
  return JpegFailure(state_->owner.get(), state_->size);
}

int JpegRowDecoder::width() const {
  return static_cast<int>(state_->owner.get()->cinfo.output_width);
}

int JpegRowDecoder::height() const {
  return static_cast<int>(state_->owner.get()->cinfo.output_height);
}

int JpegRowDecoder::rows_read() const {
  return static_cast<int>(state_->owner.get()->cinfo.output_scanline);
}

bool JpegRowDecoder::ReadRows(uint8_t* pixels, size_t stride, int count) {
  JpegDecoder* d = state_->owner.get();
  if (state_->planes) return false;
  if (!state_->started) {
    if (!StartJpegDecompress(d)) return false;
    state_->started = true;
  }
  const JDIMENSION first = d->cinfo.output_scanline;
  if (count < 0 || static_cast<JDIMENSION>(count) > d->cinfo.output_height - first) return false;
  const JDIMENSION end = first + static_cast<JDIMENSION>(count);
  if (IsCmyk(d->cinfo.jpeg_color_space)) {
    return ReadJpegCmykRows(d, pixels, stride, first, end, state_->bytes_per_pixel);
  }
  if (!ReadJpegBgrRows(d, pixels, stride, first, end)) return false;
  if (state_->colours == nullptr) return true;
  for (int r = 0; r < count; ++r) state_->colours->ConvertPixels(pixels + stride * r, width());
  return true;
}

bool JpegRowDecoder::ReadStripRows(uint8_t* pixels, size_t stride, int count) {
  return state_->bytes_per_pixel == 4 && ReadRows(pixels, stride, count);
}

bool JpegRowDecoder::OffersYccRows() const {
  const jpeg_decompress_struct& cinfo = state_->owner.get()->cinfo;
  // A picture whose profile asks for conversion must be converted as pixels.
  if (state_->started || state_->colours != nullptr || cinfo.jpeg_color_space != JCS_YCbCr ||
      cinfo.num_components != 3) {
    return false;
  }
  const jpeg_component_info* c = cinfo.comp_info;
  return c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2 && c[1].h_samp_factor == 1 &&
         c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
}

bool JpegRowDecoder::ReadYccRows(const YccRows& band) {
  JpegDecoder* d = state_->owner.get();
  if (!state_->started) {
    if (!OffersYccRows()) return false;
    d->cinfo.raw_data_out = TRUE;
    if (!StartJpegDecompress(d)) return false;
    state_->started = true;
    state_->planes = true;
  }
  if (!state_->planes || d->cinfo.output_scanline >= d->cinfo.output_height) return false;
  return ReadJpegYccBand(d, band);
}

}  // namespace quillon
