// The one band pump: every row of every strip the engine makes, whichever
// sink takes it, is drawn here a band at a time.
//
// How it works, and why so:
// - A sink asks for the strip's rows [top, top + count) into one of its
//   buffers. The pump finds the pieces (images and captions) that the band
//   crosses, with RowsInBand, the one place that decides it, and has the
//   sink's BandTarget ready the buffer and then draw each piece's rows of
//   the band into it.
// - Sources are read from their top down and keep their own small cache:
//   a row decoder's buffer, a whole decode, or, for stored planes, the
//   one or two of the picture's own bands that a strip band straddles.
//   So bands are asked for in order from the top; their heights may vary.
// - BandStream shares the pieces out: the sink's thread and helpers of the
//   pool claim them one at a time, the earliest band first, while bands
//   ahead are drawn into the buffers the sink does not hold. A picture's
//   piece may be claimed once its piece in the band above is drawn, not
//   once that whole band is: a thread never waits at a band's end for
//   another's last piece while there is a picture it could go on with.
//   The sink's thread waits only for pieces under way, never for one that
//   only a helper would begin, so a stream works on a pool of any size.
// - A piece whose file fails marks its picture and the strip: the sink is
//   told at once, and the strip is made again without that file.
// The sinks: pixel bands for a writer that takes rows (JPEG, BMP), the
// canvas, a ring of pixel bands for one that asks from several threads
// (PNG; each band drawn by the thread that asks for it), and the stored
// planes of a JPEG strip of JPEG files (page/ycc_strip.h), the only sink
// that knows the encoder's geometry of planes.
// A strip at a smaller scale (the fitted preview, page/scaled_strip.h) is
// pumped onto the canvas the same way: its pieces are laid out at that
// scale, and each source gives its picture's rows resized for its place.
#ifndef QUILLON_PAGE_BAND_PUMP_H_
#define QUILLON_PAGE_BAND_PUMP_H_

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "image/image.h"
#include "image/progress.h"
#include "image/row_source.h"
#include "image/worker_pool.h"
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
// y counted from `top`; of height 0 when they miss it.
Rect RowsInBand(const Rect& rect, int64_t top, int count);

// The pieces of one strip and what became of their files.
struct StripPieces {
  StripLayout layout;
  std::vector<PlacedPicture> pieces;
  std::vector<std::atomic<bool>> failed_midway;  // by slot index
  std::atomic<bool> any_failed{false};
};

// How drawing a piece's rows of a band ended.
enum class DrawEnd { kDrawn, kFileFailed, kNoMemory };

// What a sink's bands are drawn into.
class BandTarget {
 public:
  virtual ~BandTarget() = default;
  // Readies `buffer` for the strip rows [top, top + count), which the
  // pieces numbered `crossing` cross, before any of them is drawn.
  virtual void Prepare(size_t buffer, int64_t top, int count,
                       const std::vector<size_t>& crossing) = 0;
  // Draws the piece's rows of that band into `buffer`. Called from any
  // thread, never for one piece on two threads at once. May throw, like any
  // decoder: that fails the piece's file.
  virtual DrawEnd Draw(size_t buffer, int64_t top, int count, PlacedPicture& piece) = 0;
};

class BandPump {
 public:
  BandPump(StripPieces& attempt, BandTarget& target) : attempt_(attempt), target_(target) {}

  // Readies `buffer` for the strip rows [top, top + count), and gives the
  // pieces that cross them.
  std::vector<size_t> Prepare(size_t buffer, int64_t top, int count);
  // Draws piece `k`'s rows of that band. False when it was not drawn: its
  // file failed, or memory ran short.
  bool DrawPiece(size_t buffer, int64_t top, int count, size_t k);
  // Prepare, then every piece on the calling thread.
  bool DrawBand(size_t buffer, int64_t top, int count);

  bool failed() const { return attempt_.any_failed.load() || no_memory_.load(); }
  bool no_memory() const { return no_memory_.load(); }
  const StripLayout& layout() const { return attempt_.layout; }
  const Rect& rect(size_t k) const { return attempt_.pieces[k].rect; }
  size_t pieces() const { return attempt_.pieces.size(); }

 private:
  StripPieces& attempt_;
  BandTarget& target_;
  std::atomic<bool> no_memory_{false};
};

// Bands asked for from the top, each as high as the first (the last may be
// shorter), drawn ahead into the buffers the sink does not hold: with two
// buffers one band ahead, with three two.
class BandStream {
 public:
  BandStream(BandPump& pump, Stopper& stopper, size_t buffers);
  ~BandStream() { Abandon(); }
  BandStream(const BandStream&) = delete;
  BandStream& operator=(const BandStream&) = delete;

  // The buffer that holds strip rows [top, top + count), which the sink
  // holds until it asks again; nothing once stopped, a file failed or
  // memory ran short, and nothing for a band that does not start where the
  // last one ended, or of another height once rows were drawn ahead.
  std::optional<size_t> Rows(int64_t top, int count);
  // Lets no one begin more of the bands drawn ahead, and waits for the
  // pieces under way. Whether any of their rows had been drawn.
  bool Abandon();

 private:
  static constexpr int64_t kNoFailure = INT64_MAX;

  struct Ahead {
    int64_t top = 0;
    int count = 0;
    size_t buffer = 0;
    std::vector<size_t> pieces;  // that cross it
    std::vector<bool> taken;     // by position in `pieces`: claimed
    size_t claimed = 0;
    size_t ended = 0;  // of those claimed, drawn or failed
    bool failed = false;
  };
  struct Claim {
    Ahead* band;
    size_t piece;
  };

  // Sets the next bands going while buffers are free, and helpers to work
  // on them.
  void StartAheadLocked();
  // A piece whose picture's rows above it are drawn, from the earliest
  // band that has one; nothing to claim when none has. Bands from the
  // first that failed on are left: the bands above it are still drawn
  // whole, and the sink hears of the failure at the failed band.
  std::optional<Claim> ClaimLocked();
  bool AnyUnclaimedLocked() const;
  bool StoppedLocked() const;
  // Draws the claimed piece with the lock let go.
  void DrawClaimed(std::unique_lock<std::mutex>& lock, const Claim& claim);
  // Draws any piece that can be claimed, or waits for a piece to end,
  // until `done` says so.
  template <typename Done>
  void DrawUntil(std::unique_lock<std::mutex>& lock, Done done);
  // A helper's work: pieces, as long as there are any to claim.
  void Help();

  BandPump& pump_;
  Stopper& stopper_;
  const size_t max_helpers_;
  std::mutex mutex_;
  std::condition_variable piece_ended_;
  std::deque<Ahead> ahead_;        // in strip order
  std::vector<bool> busy_;         // by buffer: drawn into, or held by the sink
  std::vector<int64_t> drawn_to_;  // by piece: its strip rows above this are drawn
  int64_t next_top_ = 0;           // of the band after the last one set going
  int next_count_ = 0;
  std::optional<size_t> held_;  // by the sink
  int64_t handed_through_ = 0;  // the strip's rows above this were handed over
  bool closed_ = false;
  int64_t failed_from_ = kNoFailure;  // the top of the first band that failed
  size_t helping_ = 0;                // helpers at work or queued
  TaskGroup helpers_;                 // run by the sink's thread alone
};

// A band buffer of pixels that remembers what was drawn on it, so that only
// that is set back to the background before the buffer takes other rows.
struct Band {
  Image pixels;
  std::vector<Rect> drawn;
};

// Pixel bands of kBandRows rows and the layout's width.
class PixelBands : public BandTarget {
 public:
  // `count` buffers filled with the layout's background; nothing without
  // the memory.
  static std::unique_ptr<PixelBands> Make(size_t count, const StripLayout& layout,
                                          const StripPieces& attempt);

  const uint8_t* Rows(size_t buffer, int row) const { return bands_[buffer].pixels.Row(row); }
  size_t count() const { return bands_.size(); }

  void Prepare(size_t buffer, int64_t top, int count, const std::vector<size_t>& crossing) override;
  DrawEnd Draw(size_t buffer, int64_t top, int count, PlacedPicture& piece) override;

 private:
  PixelBands(std::vector<Band> bands, Color background, const StripPieces& attempt);

  std::vector<Band> bands_;
  const std::array<uint8_t, 4> background_;
  const StripPieces& attempt_;
};

// Rows of the strip for the PNG writer, whose threads ask for them in no
// fixed order but within a bounded span: bands are drawn when first asked
// for, in order, by whichever thread asks past the last one (alone: it is
// a task of the pool), into a ring of bands that covers the span the
// writer may still read.
class RingRows {
 public:
  RingRows(BandPump& pump, const PixelBands& ring);
  // Once a file has failed, every row is a blank one: the write is thrown
  // away, and the progress wrapper stops it at its next piece.
  const uint8_t* Row(int y);

 private:
  size_t BandOf(int y) const;
  void DrawThrough(int y);

  BandPump& pump_;
  const PixelBands& ring_;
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

#endif  // QUILLON_PAGE_BAND_PUMP_H_
