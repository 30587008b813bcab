#include "cli/streamed_strip.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>

#include "image/draw.h"
#include "image/fill.h"
#include "image/worker_pool.h"
#include "imagefiles/bmp_writer.h"
#include "imagefiles/file_bytes.h"
#include "imagefiles/file_stream.h"
#include "imagefiles/image_reading.h"
#include "imagefiles/image_writing.h"
#include "imagefiles/jpeg_reader.h"
#include "imagefiles/jpeg_writer.h"
#include "imagefiles/png_reader.h"
#include "imagefiles/png_writer.h"

namespace quillon {
namespace {

// Rows the writer asks for at a time (for JPEG, one row of 4:2:0 blocks):
// each band is decoded as a whole, so no decoder ever waits for the writer
// mid-band.
constexpr int kBandRows = 16;

// One assigned slot's file on its way into the bands.
struct StreamSlot {
  const std::string* path = nullptr;
  int64_t x = 0;  // the column where it is drawn
  int width = 0;  // as the page holds it
  int height = 0;
  FileBytes bytes;  // the file read whole, while a row decoder reads it
  // Declared after the bytes they read; at most one is open.
  std::unique_ptr<JpegRowDecoder> jpeg;
  std::unique_ptr<PngRowDecoder> png;
  std::unique_ptr<uint8_t[]> rows;   // kBandRows rows of `png`'s output
  std::optional<LoadedImage> whole;  // a file that decodes whole only
  bool failed = false;
  bool size_differs = false;
};

bool DecodesByRows(const StreamSlot& slot) { return slot.jpeg || slot.png; }

int DecodedWidth(const StreamSlot& slot) {
  return slot.jpeg ? slot.jpeg->width() : slot.png->width();
}

int DecodedHeight(const StreamSlot& slot) {
  return slot.jpeg ? slot.jpeg->height() : slot.png->height();
}

// Gives `slot.png` its band of rows and tells whether its size differs.
void UseRowDecoder(StreamSlot& slot) {
  if (slot.png) {
    const size_t row_bytes = static_cast<size_t>(slot.png->width()) * (slot.png->depth() / 8);
    slot.rows.reset(new (std::nothrow) uint8_t[row_bytes * kBandRows]);
    if (!slot.rows) slot.failed = true;
  }
  slot.size_differs = DecodedWidth(slot) != slot.width || DecodedHeight(slot) != slot.height;
}

// A JPEG stored upright or a PNG that is not interlaced is decoded as its
// file is read, so that its bytes never take fresh memory
// (imagefiles/file_stream.h).
bool OpenRowStream(StreamSlot& slot) {
  static constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::optional<FileStream> stream = FileStream::Open(*slot.path);
  if (!stream) return false;
  const std::span<const uint8_t> head = stream->Buffered();
  if (head.size() >= 2 && head[0] == 0xFF && head[1] == 0xD8) {
    // Four bytes a pixel: the JPEG decoder writes straight into the band,
    // and the 255 it puts in the fourth byte is the strip's own alpha,
    // which a picture leaves as it is.
    slot.jpeg = JpegRowDecoder::Open(std::move(*stream), 4);
  } else if (head.size() >= sizeof kPngSignature &&
             std::memcmp(head.data(), kPngSignature, sizeof kPngSignature) == 0) {
    slot.png = PngRowDecoder::Open(std::move(*stream));
  }
  return DecodesByRows(slot);
}

// Opens the slot's row decoder when the file is a JPEG stored upright or a
// PNG that is not interlaced; any other file is read whole, to be decoded
// whole.
void OpenSlot(StreamSlot& slot) {
  if (OpenRowStream(slot)) return UseRowDecoder(slot);
  std::optional<FileBytes> bytes = ReadWholeFile(*slot.path);
  if (!bytes) {
    slot.failed = true;
    return;
  }
  slot.bytes = std::move(*bytes);
  // The readers offered the data before the JPEG and PNG readers (icon, BMP,
  // and JPEG before PNG) never take data that starts as a JPEG or a PNG
  // does, so their own acceptance decides here exactly as it does for a
  // whole decode. A file that either refuses is decoded whole, which fails
  // it, or finds its reader, just as loading it would. A JPEG whose
  // orientation lay beyond the bytes the stream read ahead is found here.
  slot.jpeg = JpegRowDecoder::Open(slot.bytes.span(), 4);
  if (!slot.jpeg) slot.png = PngRowDecoder::Open(slot.bytes.span());
  if (DecodesByRows(slot)) UseRowDecoder(slot);
}

// Decodes the slot's next `count` rows into the band, at its columns from
// `row`: the copy rule of DrawImage, colour copied and the strip's alpha
// kept.
bool DecodeRowsInto(StreamSlot& slot, Image& band, int64_t row, int count) {
  uint8_t* at = band.Row(static_cast<int>(row)) + slot.x * 4;
  if (slot.jpeg) return slot.jpeg->ReadRows(at, band.stride(), count);
  const int bytes_per_pixel = slot.png->depth() / 8;
  const size_t stride = static_cast<size_t>(slot.width) * bytes_per_pixel;
  if (!slot.png->ReadRows(slot.rows.get(), stride, count)) return false;
  for (int r = 0; r < count; ++r, at += band.stride()) {
    const uint8_t* src = slot.rows.get() + stride * r;
    uint8_t* dst = at;
    for (int i = 0; i < slot.width; ++i, src += bytes_per_pixel, dst += 4) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
  }
  return true;
}

void DecodeWhole(StreamSlot& slot) {
  if (DecodesByRows(slot) || slot.failed) return;
  slot.whole = DecodeImageData(slot.bytes.span());
  slot.bytes = FileBytes();
  if (!slot.whole) {
    slot.failed = true;
    return;
  }
  slot.size_differs = slot.whole->width() != slot.width || slot.whole->height() != slot.height;
}

// Whether the file starts as a JPEG, or as a PNG whose header says it is not
// interlaced.
bool StartsAsRowFile(const std::string& path) {
  constexpr size_t kPngHeadBytes = 29;  // signature, IHDR up to the interlace byte
  static constexpr char kPngHead[] = "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR";  // 16 bytes
  std::array<char, kPngHeadBytes> head{};
  std::ifstream file(path, std::ios::binary);
  file.read(head.data(), head.size());
  const auto got = static_cast<size_t>(file.gcount());
  if (got >= 2 && head[0] == '\xFF' && head[1] == '\xD8') return true;
  return got == kPngHeadBytes && std::memcmp(head.data(), kPngHead, sizeof kPngHead - 1) == 0 &&
         head[28] == 0;
}

// Files decoded whole are all held at once (fresh memory for each), while
// the canvas path holds one per worker: with more of them than of streamed
// pixels, the canvas path is the faster (25 interlaced PNG photos would take
// 1.6x the time). Told by the first bytes, before any file is read whole; a
// JPEG that is not stored upright counts as streamed here, though it will be
// decoded whole.
bool WorthStreaming(const std::vector<StreamSlot>& slots) {
  int64_t streamed = 0;
  int64_t whole = 0;
  for (const StreamSlot& slot : slots) {
    (StartsAsRowFile(*slot.path) ? streamed : whole) += int64_t{slot.width} * slot.height;
  }
  return streamed > 0 && streamed >= whole;
}

bool AnySizeDiffers(const std::vector<StreamSlot>& slots) {
  return std::any_of(slots.begin(), slots.end(),
                     [](const StreamSlot& s) { return s.size_differs; });
}

// Reads `decoder`'s remaining rows one at a time into `row`; false when
// the data fails.
template <typename RowDecoder>
bool DecodeToEnd(RowDecoder& decoder, uint8_t* row, size_t stride) {
  while (decoder.rows_read() < decoder.height()) {
    if (!decoder.ReadRows(row, stride, 1)) return false;
  }
  return true;
}

// Decodes what is left of a streamed file, only to learn whether it fails.
void FinishDecoding(StreamSlot& slot) {
  if (!DecodesByRows(slot) || slot.failed) return;
  if (slot.png) {
    const size_t stride = static_cast<size_t>(slot.png->width()) * (slot.png->depth() / 8);
    slot.failed = !DecodeToEnd(*slot.png, slot.rows.get(), stride);
    return;
  }
  const size_t stride = static_cast<size_t>(slot.jpeg->width()) * 4;
  std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[stride]);
  if (row) slot.failed = !DecodeToEnd(*slot.jpeg, row.get(), stride);
}

using Pixel = std::array<uint8_t, 4>;  // blue, green, red, alpha

// Sets rows [from, to) of the band, columns [x, x + width), to `pixel`.
void FillColumns(Image& band, int64_t x, int width, int64_t from, int64_t to, const Pixel& pixel) {
  for (int64_t row = from; row < to; ++row) {
    uint8_t* p = band.Row(static_cast<int>(row)) + x * 4;
    for (int i = 0; i < width; ++i, p += 4) std::memcpy(p, pixel.data(), 4);
  }
}

// The rows of one band, decoded slot by slot by whichever thread claims a
// slot first; every slot writes its own columns only.
struct BandWork {
  Image* band = nullptr;
  int64_t top = 0;  // strip row of the band's first row
  int count = 0;
  std::atomic<size_t> next_slot = 0;
};

class BandPipeline {
 public:
  BandPipeline(std::vector<StreamSlot>& slots, const PageState& page, std::vector<Image>& bands,
               int height)
      : slots_(slots),
        margin_(page.margin),
        background_{BlueOf(page.background_color), GreenOf(page.background_color),
                    RedOf(page.background_color), 255},
        bands_(bands),
        height_(height) {}
  ~BandPipeline() { WaitForHelpers(); }
  BandPipeline(const BandPipeline&) = delete;
  BandPipeline& operator=(const BandPipeline&) = delete;

  // Strip rows top .. top + count - 1, or nothing once a file has failed.
  // The next band is set going on the pool's workers before the rows are
  // handed over, so it is decoded while the encoder compresses these.
  const uint8_t* Rows(int top, int count) {
    if (count > kBandRows) return nullptr;
    if (!started_ || work_[current_].top != top || work_[current_].count != count) {
      WaitForHelpers();
      Start(top, count);
    }
    BandWork& work = work_[current_];
    DrawClaimedSlots(work);
    WaitForHelpers();
    if (std::any_of(slots_.begin(), slots_.end(), [](const StreamSlot& s) { return s.failed; })) {
      return nullptr;
    }
    const int next_top = top + count;
    if (next_top < height_) Start(next_top, std::min(count, height_ - next_top));
    return work.band->data();
  }

  void WaitForHelpers() {
    for (std::future<void>& helper : helpers_) helper.wait();
    helpers_.clear();
  }

  // Draws strip rows top .. top + count - 1 into `band` on the calling
  // thread alone, for a caller that is itself a task of the pool; false once
  // a file has failed.
  bool DrawBand(Image& band, int top, int count) {
    BandWork work;
    work.band = &band;
    work.top = top;
    work.count = count;
    for (StreamSlot& slot : slots_) DrawSlotRows(slot, work);
    return std::none_of(slots_.begin(), slots_.end(), [](const StreamSlot& s) { return s.failed; });
  }

 private:
  void Start(int top, int count) {
    current_ = started_ ? 1 - current_ : 0;
    started_ = true;
    BandWork& work = work_[current_];
    work.band = &bands_[current_];
    work.top = top;
    work.count = count;
    work.next_slot = 0;
    WorkerPool& pool = WorkerPool::Shared();
    const size_t helpers = std::min(pool.concurrency() - 1, slots_.size());
    for (size_t h = 0; h < helpers; ++h) {
      helpers_.push_back(pool.Submit([this, &work] { DrawClaimedSlots(work); }));
    }
  }

  void DrawClaimedSlots(BandWork& work) {
    for (size_t k; (k = work.next_slot++) < slots_.size();) DrawSlotRows(slots_[k], work);
  }

  void DrawSlotRows(StreamSlot& slot, BandWork& work) {
    if (slot.failed) return;
    Image& band = *work.band;
    const int64_t band_end = work.top + work.count;
    const int64_t image_end = margin_ + slot.height;
    const int64_t first = std::max<int64_t>(work.top, margin_);
    const int64_t last = std::min(band_end, image_end);
    if (first < last) {
      if (slot.whole) {
        // Blending reads what lies beneath, and the band last held other rows.
        if (slot.whole->is_icon()) {
          FillColumns(band, slot.x, slot.width, first - work.top, last - work.top, background_);
        }
        DrawImage(band, *slot.whole, slot.x, margin_ - work.top);
      } else {
        if (!DecodeRowsInto(slot, band, first - work.top, static_cast<int>(last - first))) {
          slot.failed = true;
          return;
        }
      }
    }
    // Below a shorter picture its columns are background, and the band last
    // held other rows. Rows above the pictures and the margin columns are
    // never written, so they keep the background the bands were made with.
    const int64_t below = std::max(work.top, image_end);
    if (below < band_end) {
      FillColumns(band, slot.x, slot.width, below - work.top, band_end - work.top, background_);
    }
  }

  std::vector<StreamSlot>& slots_;
  const int64_t margin_;
  const Pixel background_;  // as the strip is filled
  std::vector<Image>& bands_;
  const int height_;
  std::array<BandWork, 2> work_;
  int current_ = 0;
  bool started_ = false;
  std::vector<std::future<void>> helpers_;
};

// Rows of the strip for the PNG writer, whose threads ask for them in no
// fixed order but within a bounded span: bands are decoded when first asked
// for, in order, by whichever thread asks past the last one, into a ring of
// bands that covers the span the writer may still read.
class RingRows {
 public:
  RingRows(BandPipeline& pipeline, std::vector<Image>& ring, int height)
      : pipeline_(pipeline),
        ring_(ring),
        band_rows_(ring.front().height()),
        height_(height),
        blank_(ring.front().stride()) {}

  // Once a file has failed, every row is a blank one: the write is thrown
  // away, and the progress wrapper below stops it at the next piece.
  const uint8_t* Row(int y) {
    if (y >= decoded_.load(std::memory_order_acquire)) DecodeThrough(y);
    if (failed_.load(std::memory_order_acquire)) return blank_.data();
    return ring_[static_cast<size_t>(y / band_rows_) % ring_.size()].Row(y % band_rows_);
  }

  bool failed() const { return failed_.load(std::memory_order_acquire); }

 private:
  void DecodeThrough(int y) {
    std::lock_guard lock(decoding_);
    for (int top = decoded_.load(std::memory_order_relaxed); top <= y && !failed();) {
      const int count = std::min(band_rows_, height_ - top);
      Image& band = ring_[static_cast<size_t>(top / band_rows_) % ring_.size()];
      if (!pipeline_.DrawBand(band, top, count)) {
        failed_.store(true, std::memory_order_release);
        return;
      }
      top += count;
      decoded_.store(top, std::memory_order_release);
    }
  }

  BandPipeline& pipeline_;
  std::vector<Image>& ring_;
  const int band_rows_;
  const int height_;
  const std::vector<uint8_t> blank_;
  std::mutex decoding_;
  std::atomic<int> decoded_ = 0;  // rows above this one are in the ring
  std::atomic<bool> failed_ = false;
};

std::vector<StreamSlot> PlaceSlots(const PageState& page) {
  std::vector<StreamSlot> slots;
  int64_t x = page.margin;
  for (int64_t n = 1; page.IsSlotNumber(n); ++n) {
    const SlotRecord& slot = page.Slot(n);
    if (slot.path.empty()) continue;
    StreamSlot s;
    s.path = &slot.path;
    s.x = x;
    s.width = static_cast<int>(slot.width);
    s.height = static_cast<int>(slot.height);
    slots.push_back(std::move(s));
    x += slot.width + page.margin;
  }
  return slots;
}

// The PNG writer deflates on every thread of the pool, each thread decoding
// the bands its piece needs when no one has yet; the decoding that the
// canvas path did before the first piece now overlaps the deflate.
bool EncodeStreamedPng(std::vector<StreamSlot>& slots, const PageState& page,
                       const std::string& path, const ProgressCallback& progress, int* error) {
  const int64_t width = page.strip_width + page.margin;
  const int64_t height = page.strip_height + page.margin;
  WorkerPool& pool = WorkerPool::Shared();
  const size_t span = PngRowsInFlight(static_cast<int>(width), pool.concurrency());
  const size_t band_count = (span + kBandRows - 1) / kBandRows + 2;
  std::vector<Image> ring;
  for (size_t i = 0; i < band_count; ++i) {
    std::optional<Image> made = CreateFilledImage(width, kBandRows, page.background_color);
    if (!made) return false;
    ring.push_back(std::move(*made));
  }
  BandPipeline pipeline(slots, page, ring, static_cast<int>(height));
  RingRows rows(pipeline, ring, static_cast<int>(height));
  const PngRowSource source = [&rows](int y) { return rows.Row(y); };
  const ProgressCallback stop_on_failure = [&](double done) {
    return !rows.failed() && ReportProgress(progress, done);
  };
  return SaveEncodedFile(
      path,
      [&](std::FILE* file) {
        return WritePngRows(source, static_cast<int>(width), static_cast<int>(height), file,
                            stop_on_failure, pool) &&
               !rows.failed();
      },
      /*may_write_in_place=*/false, error);
}

bool EncodeStreamed(std::vector<StreamSlot>& slots, const PageState& page, const std::string& path,
                    ImageFormat format, const ProgressCallback& progress, int* error) {
  if (format == ImageFormat::Png) return EncodeStreamedPng(slots, page, path, progress, error);
  const int64_t width = page.strip_width + page.margin;
  const int64_t height = page.strip_height + page.margin;
  std::vector<Image> bands;
  for (int i = 0; i < 2; ++i) {
    std::optional<Image> made = CreateFilledImage(width, kBandRows, page.background_color);
    if (!made) return false;
    bands.push_back(std::move(*made));
  }
  BandPipeline pipeline(slots, page, bands, static_cast<int>(height));
  const auto source = [&pipeline](int top, int count) { return pipeline.Rows(top, count); };
  const bool saved = SaveEncodedFile(
      path,
      [&](std::FILE* file) {
        if (format == ImageFormat::Bmp) {
          return WriteBmpRows(static_cast<int>(width), static_cast<int>(height), kBandRows, source,
                              file, progress);
        }
        return WriteJpegRows(static_cast<int>(width), static_cast<int>(height), source, file,
                             progress);
      },
      /*may_write_in_place=*/false, error);
  pipeline.WaitForHelpers();
  return saved;
}

}  // namespace

StreamedSave SaveStreamedStrip(const PageState& page, const std::string& path, ImageFormat format,
                               const ProgressCallback& progress) {
  StreamedSave result;
  std::vector<StreamSlot> slots = PlaceSlots(page);
  WorkerPool& pool = WorkerPool::Shared();
  if (!WorthStreaming(slots)) {
    result.outcome = StreamedSave::Outcome::kCanvasPath;
    return result;
  }
  pool.ParallelFor(slots.size(), [&slots](size_t k) { OpenSlot(slots[k]); });
  pool.ParallelFor(slots.size(), [&slots](size_t k) { DecodeWhole(slots[k]); });
  if (AnySizeDiffers(slots)) {
    result.outcome = StreamedSave::Outcome::kCanvasPath;
    return result;
  }
  const bool any_failed =
      std::any_of(slots.begin(), slots.end(), [](const StreamSlot& s) { return s.failed; });
  const bool saved =
      !any_failed && EncodeStreamed(slots, page, path, format, progress, &result.error);
  // A file that failed, or a save that ended early, leaves files undecoded:
  // they are decoded to their end, so that every file that fails is named.
  if (!saved) pool.ParallelFor(slots.size(), [&slots](size_t k) { FinishDecoding(slots[k]); });
  for (const StreamSlot& slot : slots) {
    if (slot.failed) result.failed.push_back(*slot.path);
  }
  if (!result.failed.empty()) {
    result.outcome = StreamedSave::Outcome::kFailedFiles;
  } else {
    result.outcome = saved ? StreamedSave::Outcome::kWritten : StreamedSave::Outcome::kSaveFailed;
  }
  return result;
}

}  // namespace quillon
