// Writer of PNG files.
#ifndef QUILLON_IMAGEFILES_PNG_WRITER_H_
#define QUILLON_IMAGEFILES_PNG_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "image/image.h"
#include "image/progress.h"
#include "image/row_source.h"
#include "image/worker_pool.h"

namespace quillon {

// Encodes the 32-bit `image` into the open `file`; false on any encoder
// error or short write, or when `progress` asks to stop. Closing the file is
// the caller's business. The work is spread over the shared worker pool, so
// this must not run as one of that pool's tasks; `progress` may be called on
// a pool thread.
bool WritePng(const Image& image, std::FILE* file, const ProgressCallback& progress = {});

// WritePngRows asks `rows` for one row at a time, rows(y, 1), from several
// threads at once: rows in rising order within each piece but not overall,
// and a row that two pieces share twice. A row
// must stay valid while pieces may still read it: keeping the
// PngRowsInFlight rows below the highest row asked for so far is enough.

// Raw (filtered) bytes that each compressed piece covers, at least: large
// enough that the pieces' seams cost next to nothing in file size.
inline constexpr size_t kPngPieceBytes = size_t{1} << 20;

// How many consecutive rows of a `width`-wide image the pieces that
// WritePngRows has in flight on `concurrency` threads may read at once.
size_t PngRowsInFlight(int width, size_t concurrency, size_t piece_bytes = kPngPieceBytes);

// The writer behind WritePng for rows that need not sit in one Image, with
// the pool and the piece size chosen by the caller. The file's bytes depend
// on `piece_bytes` but not on the pool.
bool WritePngRows(const RowSource& rows, int width, int height, std::FILE* file,
                  const ProgressCallback& progress, WorkerPool& pool,
                  size_t piece_bytes = kPngPieceBytes);

}  // namespace quillon

#endif  // QUILLON_IMAGEFILES_PNG_WRITER_H_
