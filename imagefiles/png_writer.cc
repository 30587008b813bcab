// PNG output: 8-bit RGBA, filter None, one zlib stream deflated by
// libdeflate, and nothing but IHDR, IDAT and IEND. The image data is
// deflated on every core of the worker pool.
#include "imagefiles/png_writer.h"

#include <libdeflate.h>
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
// the middle of a row or not. Each piece is deflated on its own by
// libdeflate, about three times as fast as zlib at level 9 for a file as
// small or smaller. libdeflate takes no preset dictionary, so a piece's
// matches never reach back into the piece before it; at 1 MiB a piece, that
// costs about 0.1% of a photo's size. libdeflate deflates whole buffers
// only, ending the last block with its final bit set: every piece but the
// last has that bit cleared (zlib's inflate, stopping at each block, finds
// where the last block starts) and is closed by an empty stored block, the
// end that Z_SYNC_FLUSH gives, which pads it to a byte boundary. Laid end to
// end behind one zlib header, the pieces are one valid deflate stream; its
// Adler-32 is combined from the pieces' own with adler32_combine. The bytes
// depend on the piece size alone, never on how many threads ran.
//
// Level 9 keeps photos within 0.1% of zlib's level 9 at a third of its time,
// and flat graphics (gradients, text on white) within 3% in our tests (5%
// in others'). Levels 10 to 12 would take back a few percent of those at
// five to twenty-five times the time, which a strip of large flat areas
// feels most: 3 GB of flat grey took four times as long with a retry at 10.
//
// Every thread, the caller's included, runs the same loop: claim the next
// piece, build its filtered bytes from the row source into its own buffer,
// deflate them with its own compressor into a buffer that the piece owns,
// and hand the piece in. Whoever hands in the piece that the file needs next
// becomes the writer: it writes that piece and every later one already done,
// in order, as IDAT chunks, and reports progress after each. There is one
// writer at a time, so the file and the progress callback are never used by
// two threads at once. A thread claims a piece only within a window of
// pieces beyond the last one written, so however large the image, only a
// few pieces wait in memory. A short write, a deflate or allocation failure,
// or a callback asking to stop ends the claims; the threads finish the piece
// in hand and the whole write fails.

constexpr int kCompressionLevel = 9;
// libdeflate and zlib take at most 4 GiB of input per call; pieces stay far
// below.
constexpr size_t kMaxPieceBytes = size_t{1} << 30;
// Pieces in flight per thread: one being deflated and one waiting its turn,
// so no thread idles while the writer catches up.
constexpr size_t kWindowPerThread = 2;
// What closes a piece that another follows: an empty stored block (final
// bit 0, type 00, then padding, LEN 0 and NLEN 0xFFFF).
constexpr uint8_t kEmptyStoredBlock[] = {0x00, 0x00, 0xFF, 0xFF};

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

struct CompressorFreer {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFreer>;

struct InflateEnder {
  void operator()(z_stream* stream) const { inflateEnd(stream); }
};

// Turns the complete raw deflate stream in `bytes` into one that another
// may follow: the final bit of its last block cleared, and an empty stored
// block after it. False when the stream does not inflate.
bool LeaveOpen(std::vector<uint8_t>* bytes) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return false;
  const std::unique_ptr<z_stream, InflateEnder> ender(&stream);
  stream.next_in = bytes->data();
  stream.avail_in = static_cast<uInt>(bytes->size());
  uint8_t sink[1 << 16];
  size_t last_header = 0;  // bit offset of the newest block's header
  while (true) {
    stream.next_out = sink;
    stream.avail_out = sizeof sink;
    const int status = inflate(&stream, Z_BLOCK);
    if (status != Z_OK) return false;         // the end comes as a stop at a block boundary
    if (!(stream.data_type & 128)) continue;  // only the output was full
    // Bits inflate holds but has not used, whole bytes included; the next
    // block's header, or the padding after the last block, starts there.
    const size_t held = static_cast<size_t>(stream.data_type & 63);
    const size_t used = static_cast<size_t>(stream.next_in - bytes->data()) * 8 - held;
    if (!(stream.data_type & 64)) {
      last_header = used;
      continue;
    }
    if (used + 7 < bytes->size() * 8) return false;  // bytes after the end
    (*bytes)[last_header / 8] &= static_cast<uint8_t>(~(1u << (last_header % 8)));
    // The three bits of the stored block's header take the padding when it
    // has room for them, else start a byte of their own.
    const size_t padding = bytes->size() * 8 - used;
    if (padding < 3) bytes->push_back(0);
    bytes->insert(bytes->end(), std::begin(kEmptyStoredBlock), std::end(kEmptyStoredBlock));
    return true;
  }
}

// One thread's libdeflate compressor, made once, used for every piece.
class Deflater {
 public:
  Deflater() : compressor_(libdeflate_alloc_compressor(kCompressionLevel)) {}
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Deflates `data` into `out` as a raw stream that ends on a byte boundary
  // and is left open for the next piece, or closes it when `last`.
  bool Compress(ByteSpan data, bool last, std::vector<uint8_t>* out) {
    out->resize(libdeflate_deflate_compress_bound(compressor_.get(), data.size()));
    const size_t size = libdeflate_deflate_compress(compressor_.get(), data.data(), data.size(),
                                                    out->data(), out->size());
    out->resize(size);
    return size > 0 && (last || LeaveOpen(out));
  }

  bool ok() const { return compressor_ != nullptr; }

 private:
  Compressor compressor_;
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
    std::vector<uint8_t> input(piece_bytes_);
    if (!deflater.ok()) {
      NoteMemoryShortage();  // libdeflate fails to make one only for want of memory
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
    FillFiltered(rows_, row_bytes_, begin, end, input);
    const ByteSpan data(input, end - begin);
    DeflatedPiece piece;
    if (!deflater.Compress(data, index + 1 == piece_count_, &piece.deflated)) {
      return std::nullopt;
    }
    piece.adler = libdeflate_adler32(1, data.data(), data.size());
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
// lies within `window` pieces of the oldest one not yet written.
size_t PngRowsInFlight(int width, size_t concurrency, size_t piece_bytes) {
  const size_t row_bytes = 1 + 4 * static_cast<size_t>(std::max(width, 1));
  const size_t window = kWindowPerThread * std::max<size_t>(concurrency, 1);
  const size_t piece = std::min(std::max<size_t>(piece_bytes, 1), kMaxPieceBytes);
  return window * piece / row_bytes + 3;  // partial rows at both ends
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
