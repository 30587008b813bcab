// The strip drawn a band of rows at a time (page/band_job.h), into a band
// buffer or straight into a canvas.
#ifndef QUILLON_PAGE_STRIP_BANDS_H_
#define QUILLON_PAGE_STRIP_BANDS_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "image/image.h"
#include "image/progress.h"
#include "image/row_source.h"
#include "page/picture_source.h"
#include "page/strip_layout.h"

namespace quillon {

// Progress heard from any thread, one report at a time. Values never fall
// (a strip made again after a failing file starts its count over), and once
// told to stop it tells nothing more.
class Stopper {
 public:
  explicit Stopper(const ProgressCallback& progress) : progress_(progress) {}

  bool Report(double fraction_done);
  bool stopped() const { return stopped_.load(); }

 private:
  const ProgressCallback& progress_;
  std::mutex mutex_;
  double last_ = 0.0;
  std::atomic<bool> stopped_{false};
};

// An image or a caption on the strip, with the rows of it drawn so far.
struct PlacedPicture {
  size_t slot = 0;  // index into the opened slots
  Rect rect;
  PictureSource* source = nullptr;
  int rows_drawn = 0;
};

// The part of `rect` that the strip rows [top, top + count) cross, with its
// y counted from `top`; of height 0 when they miss it. Every band, of pixels
// or of planes, decides with this which pictures it crosses.
Rect RowsInBand(const Rect& rect, int64_t top, int count);

// The pieces of one strip and what became of their files.
struct StripPieces {
  StripLayout layout;
  std::vector<PlacedPicture> pieces;
  std::vector<std::atomic<bool>> failed_midway;  // by slot index
  std::atomic<bool> any_failed{false};
};

struct BandJob;

// Draws the pieces that cross a band, and marks the slot of a piece that
// fails.
class BandDrawer {
 public:
  explicit BandDrawer(StripPieces& attempt) : attempt_(attempt) {}
  std::shared_ptr<BandJob> Prepare(Image& target, int target_top, int64_t top, int count);
  // Rows of the band that `piece` covers, in the target's rows.
  static Rect Covered(const BandJob& job, const PlacedPicture& piece);

 private:
  void DrawPiece(BandJob& job, PlacedPicture& piece);

  StripPieces& attempt_;
};

// A band buffer that remembers what was drawn on it, so that only that is
// set back to the background before the buffer takes other rows.
struct Band {
  Image pixels;
  std::vector<Rect> drawn;
};

// `count` band buffers of the layout's width, filled with its background.
std::optional<std::vector<Band>> MakeBands(size_t count, const StripLayout& layout);

// Rows for the JPEG and BMP writers, a band at a time from the top: the
// next band is set going on the pool's helpers before this one is handed
// over, so it is drawn while the encoder works.
class BandStream {
 public:
  BandStream(StripPieces& attempt, std::vector<Band>& bands, Stopper& stopper);
  ~BandStream();
  BandStream(const BandStream&) = delete;
  BandStream& operator=(const BandStream&) = delete;

  // Strip rows top .. top + count - 1, or nothing once stopped or a file
  // failed.
  const uint8_t* Rows(int top, int count);
  // Lets no helper begin more of the band drawn ahead, and waits for those
  // under way.
  void Abandon();

 private:
  std::shared_ptr<BandJob> Start(int64_t top, int count);

  StripPieces& attempt_;
  BandDrawer drawer_;
  std::vector<Band>& bands_;
  const std::array<uint8_t, 4> background_;
  const int64_t height_;
  Stopper& stopper_;
  std::shared_ptr<BandJob> next_;
  int which_ = 0;
};

// Rows of the strip for the PNG writer, whose threads ask for them in no
// fixed order but within a bounded span: bands are drawn when first asked
// for, in order, by whichever thread asks past the last one (alone: it may
// be a task of the pool), into a ring of bands that covers the span the
// writer may still read.
class RingRows {
 public:
  RingRows(StripPieces& attempt, std::vector<Band>& ring);
  // Once a file has failed, every row is a blank one: the write is thrown
  // away, and the progress wrapper stops it at its next piece.
  const uint8_t* Row(int y);

 private:
  Band& BandOf(int y);
  void DrawThrough(int y);

  StripPieces& attempt_;
  BandDrawer drawer_;
  std::vector<Band>& ring_;
  const std::array<uint8_t, 4> background_;
  const int height_;
  const std::vector<uint8_t> blank_;
  std::mutex drawing_;
  std::atomic<int> drawn_ = 0;  // rows above this one are in the ring
};

// Draws the whole strip into `canvas`, band after band, so that a stop or
// a failing file is heard within one band. The progress goes from
// `open_share` to 1 as the rows are drawn.
void DrawCanvas(StripPieces& attempt, Image& canvas, Stopper& stopper, double open_share);

}  // namespace quillon

#endif  // QUILLON_PAGE_STRIP_BANDS_H_
