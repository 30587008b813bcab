// PNG output: 8-bit RGBA, filter None, zlib level 9 with libpng's other
// deflate settings, and nothing but IHDR, IDAT and IEND. The image data is
// deflated on every core of the worker pool.
#include "imagefiles/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "image/memory_shortage.h"
#include "imagefiles/png_signature.h"

namespace quillon {
namespace {

using ByteSpan = std::span<const uint8_t>;

// ---- The container ----
//
// Our own chunk writer puts the file together, not libpng. libpng cannot
// take image data that is already compressed: its png_write_chunk could
// carry our IDATs, but png_write_end then refuses a file whose IDATs it did
// not write itself, so IEND would be ours as well, leaving libpng nothing but
// the 13 bytes of IHDR, behind a longjmp error path. Four chunks with zlib's
// crc32 are less code than that detour, and failures stay plain results.

// A chunk's length field holds at most 2^31 - 1.
constexpr size_t kMaxChunkLength = (size_t{1} << 31) - 1;

void PutBigEndian32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

bool WriteAll(std::FILE* file, ByteSpan bytes) {
  return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// Writes one chunk whose data is `parts` laid end to end.
bool WriteChunk(std::FILE* file, const char (&type)[5], std::initializer_list<ByteSpan> parts) {
  size_t length = 0;
  for (ByteSpan part : parts) length += part.size();
  if (length > kMaxChunkLength) return false;
  uint8_t head[8];
  PutBigEndian32(head, static_cast<uint32_t>(length));
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32(0, head + 4, 4);  // the type and the data, not the length
  for (ByteSpan part : parts) {
    // crc32 of a null buffer would start over rather than add nothing.
    if (!part.empty()) crc = crc32_z(crc, part.data(), part.size());
  }
  uint8_t tail[4];
  PutBigEndian32(tail, static_cast<uint32_t>(crc));

  if (!WriteAll(file, head)) return false;
  for (ByteSpan part : parts) {
    if (!WriteAll(file, part)) return false;
  }
  return WriteAll(file, tail);
}

bool WriteSignatureAndHeader(std::FILE* file, int width, int height) {
  uint8_t ihdr[13] = {};
  PutBigEndian32(ihdr, static_cast<uint32_t>(width));
  PutBigEndian32(ihdr + 4, static_cast<uint32_t>(height));
  ihdr[8] = 8;  // bits per sample
  ihdr[9] = 6;  // colour type RGBA; compression, filter and interlace 0
  return WriteAll(file, kPngSignature) && WriteChunk(file, "IHDR", {ihdr});
}

// ---- Deflating on every core ----
//
// The design follows pigz. The filtered image data (each row: filter byte 0,
// then red, green, blue, alpha per pixel) is one long byte stream, cut into
// pieces of piece_bytes (the last one shorter) wherever the cut falls, in
// the middle of a row or not. Each piece is deflated on its own as raw
// deflate with libpng's settings (level 9, window 15, memLevel 8, default
// strategy), primed through deflateSetDictionary with the 32 KiB of the
// stream just before it. The dictionary comes from the input, not from the
// previous piece's output, so no piece waits for another, and a piece finds
// nearly every match a single stream would have found. Every piece but the
// last ends with Z_SYNC_FLUSH: its last block is closed and padded to a byte
// boundary by an empty stored block, and the stream stays open. The last
// piece ends with Z_FINISH, which marks its final block as the last. Laid end
// to end behind one zlib header, the pieces are one valid deflate stream; its
// Adler-32 is combined from the pieces' own with adler32_combine. The bytes
// depend on the piece size alone, never on how many threads ran.
//
// Every thread, the caller's included, runs the same loop: claim the next
// piece, build its filtered bytes (dictionary too) from the row source into
// its own buffer, deflate them with its own z_stream into a buffer that the
// piece owns, and hand the piece in. Whoever hands in the piece that the file
// needs next becomes the writer: it writes that piece and every later one
// already done, in order, as IDAT chunks, and reports progress after each.
// There is one writer at a time, so the file and the progress callback are
// never used by two threads at once. A thread claims a piece only within a
// window of pieces beyond the last one written, so however large the image,
// only a few pieces wait in memory. A short write, a deflate or allocation
// failure, or a callback asking to stop ends the claims; the threads finish
// the piece in hand and the whole write fails.

constexpr int kCompressionLevel = 9;
constexpr int kWindowBits = 15;
constexpr int kMemLevel = 8;
constexpr size_t kDictionaryBytes = size_t{1} << kWindowBits;
// zlib takes at most 4 GiB of input per call; pieces stay far below.
constexpr size_t kMaxPieceBytes = size_t{1} << 30;
// Pieces in flight per thread: one being deflated and one waiting its turn,
// so no thread idles while the writer catches up.
constexpr size_t kWindowPerThread = 2;
// Room for what Z_SYNC_FLUSH adds beyond deflateBound (an empty stored block).
constexpr size_t kFlushSlack = 64;

// Our pixels (blue, green, red, alpha) as PNG's (red, green, blue, alpha),
// a word at a time where bytes lie in words as on x86, which the compiler
// turns into vector shuffles.
void SwapRedAndBlue(const uint8_t* in, uint8_t* out, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, in += 4, out += 4) {
    if constexpr (std::endian::native == std::endian::little) {
      uint32_t v;
      std::memcpy(&v, in, 4);
      v = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
      std::memcpy(out, &v, 4);
    } else {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
      out[3] = in[3];
    }
  }
}

// Copies bytes [begin, end) of the filtered stream to `out`.
void FillFiltered(const RowSource& rows, size_t row_bytes, size_t begin, size_t end, uint8_t* out) {
  // Position in a PNG pixel (red, green, blue, alpha) -> position in ours.
  static constexpr size_t kFromBgra[4] = {2, 1, 0, 3};
  while (begin < end) {
    const size_t first = begin % row_bytes;
    const size_t last = std::min(row_bytes, first + (end - begin));
    const uint8_t* row = rows(static_cast<int>(begin / row_bytes), 1);
    // Byte `at` of a filtered row: 0 is the filter, then pixel byte at - 1.
    const auto byte_at = [row](size_t at) {
      const size_t i = at - 1;
      return at == 0 ? uint8_t{0} : row[(i & ~size_t{3}) + kFromBgra[i & 3]];
    };
    size_t at = first;
    // A piece may start or end inside a pixel; whole pixels go four at once.
    for (; at < last && (at == 0 || (at - 1) % 4 != 0); ++at) *out++ = byte_at(at);
    const size_t pixels = (last - at) / 4;
    SwapRedAndBlue(row + (at - 1), out, pixels);
    out += 4 * pixels;
    at += 4 * pixels;
    for (; at < last; ++at) *out++ = byte_at(at);
    begin += last - first;
  }
}

// One raw deflate stream with the settings above, reset for every piece.
class Deflater {
 public:
  Deflater() {
    ok_ = deflateInit2(&stream_, kCompressionLevel, Z_DEFLATED, -kWindowBits, kMemLevel,
                       Z_DEFAULT_STRATEGY) == Z_OK;
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (ok_) deflateEnd(&stream_);
  }

  // Deflates `data` primed with `dictionary` into `out`, ending on a byte
  // boundary with the stream open, or closing it when `last`.
  bool Compress(ByteSpan dictionary, ByteSpan data, bool last, std::vector<uint8_t>* out) {
    if (!ok_ || deflateReset(&stream_) != Z_OK) return false;
    if (!dictionary.empty() && deflateSetDictionary(&stream_, dictionary.data(),
                                                    static_cast<uInt>(dictionary.size())) != Z_OK) {
      return false;
    }
    out->resize(deflateBound(&stream_, data.size()) + kFlushSlack);
    stream_.next_in = const_cast<Bytef*>(data.data());  // zlib only reads input
    stream_.avail_in = static_cast<uInt>(data.size());
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    size_t produced = 0;
    while (true) {
      stream_.next_out = out->data() + produced;
      stream_.avail_out = static_cast<uInt>(out->size() - produced);
      const int status = deflate(&stream_, flush);
      produced = out->size() - stream_.avail_out;
      if (status == Z_STREAM_ERROR) return false;
      // A flush is complete once deflate leaves output room unused.
      if (last ? status == Z_STREAM_END : stream_.avail_out != 0) break;
      if (stream_.avail_out != 0) return false;  // no progress despite room
      out->resize(out->size() * 2);
    }
    out->resize(produced);
    return true;
  }

  bool ok() const { return ok_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

// A deflated piece, owned by whoever holds it.
struct DeflatedPiece {
  std::vector<uint8_t> deflated;
  uLong adler = 1;  // of the piece's raw bytes alone
  size_t raw_length = 0;
};

class ParallelDeflate {
 public:
  ParallelDeflate(const RowSource& rows, size_t row_bytes, size_t total_bytes, size_t piece_bytes,
                  std::FILE* file, const ProgressCallback& progress)
      : rows_(rows),
        row_bytes_(row_bytes),
        total_bytes_(total_bytes),
        piece_bytes_(piece_bytes),
        piece_count_((total_bytes + piece_bytes - 1) / piece_bytes),
        file_(file),
        progress_(progress) {}

  // Deflates and writes every piece, then IEND; false on any failure or stop.
  bool Run(WorkerPool& pool) {
    const size_t threads = std::min(pool.concurrency(), piece_count_);
    window_ = kWindowPerThread * threads;
    // Work() catches everything, so ParallelFor never throws here; every
    // thread it runs (as few as the caller alone) makes progress on its own.
    pool.ParallelFor(threads, [this](size_t) { Work(); });
    return !failed_ && written_ == piece_count_;
  }

 private:
  // Whatever ends a thread's work early (memory refused, a thread that the
  // background sync could not start, an exception from the row source)
  // fails the write: a piece it claimed will never be handed in, so no
  // other thread may wait for it.
  void Work() {
    try {
      ClaimAndDeflate();
    } catch (const std::bad_alloc&) {
      NoteMemoryShortage();
      Fail();
    } catch (...) {
      Fail();
    }
  }

  void ClaimAndDeflate() {
    Deflater deflater;
    std::vector<uint8_t> input(kDictionaryBytes + piece_bytes_);
    if (!deflater.ok()) {
      NoteMemoryShortage();  // deflateInit2 fails only for want of memory here
      return Fail();
    }
    size_t index = 0;
    while (Claim(&index)) {
      std::optional<DeflatedPiece> piece = MakePiece(index, deflater, input.data());
      if (!piece) return Fail();
      HandIn(index, std::move(*piece));
    }
  }

  std::optional<DeflatedPiece> MakePiece(size_t index, Deflater& deflater, uint8_t* input) const {
    const size_t begin = index * piece_bytes_;
    const size_t end = std::min(begin + piece_bytes_, total_bytes_);
    const size_t from = begin - std::min(begin, kDictionaryBytes);
    FillFiltered(rows_, row_bytes_, from, end, input);
    const ByteSpan dictionary(input, begin - from);
    const ByteSpan data(input + dictionary.size(), end - begin);
    DeflatedPiece piece;
    if (!deflater.Compress(dictionary, data, index + 1 == piece_count_, &piece.deflated)) {
      return std::nullopt;
    }
    piece.adler = adler32_z(adler32_z(0, nullptr, 0), data.data(), data.size());
    piece.raw_length = data.size();
    return piece;
  }

  bool Claim(size_t* index) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] {
      return failed_ || next_claim_ >= piece_count_ || next_claim_ < written_ + window_;
    });
    if (failed_ || next_claim_ >= piece_count_) return false;
    *index = next_claim_++;
    return true;
  }

  // Stores the piece; when no other thread is writing, this one writes every
  // piece that is next in line, releasing the lock while it does.
  void HandIn(size_t index, DeflatedPiece piece) {
    std::unique_lock lock(mutex_);
    done_.emplace(index, std::move(piece));
    if (writing_) return;  // the writer of the moment will take it
    writing_ = true;
    try {
      WriteReadyPieces(lock);
    } catch (...) {
      // Nobody else may write while writing_ holds, so it must not outlive
      // this writer; the caller's Work fails the whole write.
      if (!lock.owns_lock()) lock.lock();
      writing_ = false;
      throw;
    }
    writing_ = false;
  }

  // Writes every piece that is next in line, releasing `lock` meanwhile.
  void WriteReadyPieces(std::unique_lock<std::mutex>& lock) {
    while (!failed_ && !done_.empty() && done_.begin()->first == written_) {
      DeflatedPiece next = std::move(done_.begin()->second);
      done_.erase(done_.begin());
      lock.unlock();
      const bool ok = WritePiece(next) &&
                      ReportProgress(progress_, static_cast<double>(written_ + 1) / piece_count_);
      lock.lock();
      if (ok) {
        ++written_;
      } else {
        failed_ = true;
      }
      changed_.notify_all();
    }
  }

  // Only the writer of the moment calls this, so written_ and adler_ are
  // its own until it takes the lock again.
  bool WritePiece(const DeflatedPiece& piece) {
    const bool first = written_ == 0;
    const bool last = written_ + 1 == piece_count_;
    adler_ = adler32_combine(adler_, piece.adler, static_cast<z_off_t>(piece.raw_length));
    // Deflate with a 32 KiB window (0x78); level 9 noted as maximum
    // compression, check bits making the pair a multiple of 31 (0xDA).
    static constexpr uint8_t header[2] = {0x78, 0xDA};
    static_assert((header[0] * 256 + header[1]) % 31 == 0 && header[1] >> 6 == 3);
    uint8_t trailer[4];
    PutBigEndian32(trailer, static_cast<uint32_t>(adler_));
    if (!WriteChunk(file_, "IDAT",
                    {first ? ByteSpan(header) : ByteSpan(), ByteSpan(piece.deflated),
                     last ? ByteSpan(trailer) : ByteSpan()})) {
      return false;
    }
    return !last || WriteChunk(file_, "IEND", {});
  }

  void Fail() {
    std::lock_guard lock(mutex_);
    failed_ = true;
    changed_.notify_all();
  }

  const RowSource& rows_;
  const size_t row_bytes_;
  const size_t total_bytes_;
  const size_t piece_bytes_;
  const size_t piece_count_;
  std::FILE* const file_;
  const ProgressCallback& progress_;
  size_t window_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_claim_ = 0;
  size_t written_ = 0;
  bool writing_ = false;
  bool failed_ = false;
  std::map<size_t, DeflatedPiece> done_;  // deflated, not yet written, by index
  uLong adler_ = 1;                       // of everything written so far
};

}  // namespace

// Pieces are claimed only below written + window, so every piece in flight
// lies within `window` pieces (plus the dictionary before the first) of the
// oldest one not yet written.
size_t PngRowsInFlight(int width, size_t concurrency, size_t piece_bytes) {
  const size_t row_bytes = 1 + 4 * static_cast<size_t>(std::max(width, 1));
  const size_t window = kWindowPerThread * std::max<size_t>(concurrency, 1);
  const size_t piece = std::min(std::max<size_t>(piece_bytes, 1), kMaxPieceBytes);
  return (window * piece + kDictionaryBytes) / row_bytes + 3;  // partial rows at both ends
}

bool WritePngRows(const RowSource& rows, int width, int height, std::FILE* file,
                  const ProgressCallback& progress, WorkerPool& pool, size_t piece_bytes) {
  if (width < 1 || height < 1 || file == nullptr || piece_bytes == 0) return false;
  const size_t row_bytes = 1 + 4 * static_cast<size_t>(width);
  const size_t total_bytes = row_bytes * static_cast<size_t>(height);
  if (!WriteSignatureAndHeader(file, width, height)) return false;
  ParallelDeflate deflate(rows, row_bytes, total_bytes, std::min(piece_bytes, kMaxPieceBytes), file,
                          progress);
  return deflate.Run(pool);
}

bool WritePng(const Image& image, std::FILE* file, const ProgressCallback& progress) {
  if (image.depth() != 32) return false;
  return WritePngRows(ImageRows(image), image.width(), image.height(), file, progress,
                      WorkerPool::Shared());
}

}  // namespace quillon
