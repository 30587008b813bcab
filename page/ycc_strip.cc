#include "page/ycc_strip.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "fileio/durable_save.h"
#include "image/worker_pool.h"
#include "imagefiles/ycc_rows.h"

namespace quillon {
namespace {

// Bands of its own planes that an image may be decoded ahead of the strip.
// A strip band takes at most two of them (an image's bands start at its own
// top), so four leave room for the helpers to run one or two bands ahead
// and never make the encoder wait on a band that is being decoded while
// there is other work to do.
constexpr int kLaneBands = 4;

bool Even(int64_t v) { return v % 2 == 0; }

int64_t CeilBands(int64_t rows) { return (rows + kYccBandRows - 1) / kYccBandRows; }

// One image's planes on their way to the strip: decoded a band of its own
// at a time by whichever thread gets to it first, into a ring from which
// the encoder copies the strip's bands. The ring is made when the image's
// first band is decoded and let go once the strip has passed it, so that a
// vertical strip of many photos holds only those near the rows at hand.
struct Lane {
  PlacedPicture* piece;
  size_t y_stride;
  int64_t bands;  // of the image in all
  std::vector<uint8_t> ring;
  int64_t decoded = 0;   // bands decoded so far
  int64_t released = 0;  // bands the strip has taken for good
  bool busy = false;

  size_t LumaBytes() const { return y_stride * kYccBandRows; }
  size_t BandBytes() const { return LumaBytes() * 3 / 2; }
  YccRows Slot(int64_t band) {
    uint8_t* y = ring.data() + static_cast<size_t>(band % kLaneBands) * BandBytes();
    uint8_t* cb = y + LumaBytes();
    return {y, y_stride, cb, cb + LumaBytes() / 4, y_stride / 2};
  }
  // The strip row of the next band to decode: the sooner needed, the sooner
  // decoded.
  int64_t NextRow() const { return piece->rect.y + decoded * kYccBandRows; }
  bool Ready(int64_t horizon) const {
    return !busy && decoded < bands && decoded - released < kLaneBands && NextRow() < horizon;
  }
};

// What the encoder and the pool's helpers share. Helpers hold it, so that
// one that starts after the save has ended finds it closed and touches no
// file.
struct LaneWork {
  StripPieces* attempt = nullptr;
  const Stopper* stopper = nullptr;
  std::vector<Lane> lanes;
  std::mutex mutex;
  std::condition_variable changed;
  int64_t horizon = 0;  // no band is decoded from this strip row on yet
  int helpers = 0;      // helper tasks queued or running
  bool closed = false;  // no more decoding: the save ended, memory or a file failed
  bool out_of_memory = false;
};

Lane* PickLocked(LaneWork& work) {
  Lane* best = nullptr;
  for (Lane& lane : work.lanes) {
    if (lane.Ready(work.horizon) && (best == nullptr || lane.NextRow() < best->NextRow())) {
      best = &lane;
    }
  }
  return best;
}

// Decodes the lane's next band with the lock let go meanwhile; the lane is
// marked busy by the caller.
void DecodeBand(LaneWork& work, Lane& lane, std::unique_lock<std::mutex>& lock) {
  const int64_t band = lane.decoded;
  PlacedPicture& piece = *lane.piece;
  lock.unlock();
  bool memory = true;
  try {
    if (lane.ring.empty()) lane.ring.resize(lane.BandBytes() * kLaneBands);
  } catch (const std::bad_alloc&) {
    memory = false;
  }
  bool read = false;
  try {
    read = memory && piece.source->ReadYccBand(lane.Slot(band));
  } catch (...) {
    read = false;  // whatever a decoder throws fails its file
  }
  lock.lock();
  lane.busy = false;
  if (!memory) {
    work.out_of_memory = true;
    work.closed = true;
  } else if (read) {
    ++lane.decoded;
    piece.rows_drawn = static_cast<int>(std::min(lane.decoded * kYccBandRows, piece.rect.height));
  } else {
    work.attempt->failed_midway[piece.slot].store(true);
    work.attempt->any_failed.store(true);
    work.closed = true;
  }
  work.changed.notify_all();
}

void Help(const std::shared_ptr<LaneWork>& work) {
  std::unique_lock lock(work->mutex);
  // A stop is heard before every band: none is begun after it.
  while (!work->closed && !work->stopper->stopped()) {
    Lane* lane = PickLocked(*work);
    if (lane == nullptr) break;
    lane->busy = true;
    DecodeBand(*work, *lane, lock);
  }
  --work->helpers;
  work->changed.notify_all();
}

// One band of the strip's planes, padded to whole blocks as the encoder
// reads them, with what was copied onto it.
struct YccBand {
  std::vector<uint8_t> luma;
  std::vector<uint8_t> blue;
  std::vector<uint8_t> red;
  std::vector<Rect> drawn;  // in the band's rows, the strip's columns
};

// The strip's bands for the encoder. The calling thread encodes; for each
// band it decodes what the band still lacks, and when that is under way on
// a helper it decodes ahead rather than wait.
class YccBandStream {
 public:
  YccBandStream(StripPieces& attempt, Stopper& stopper);
  ~YccBandStream() { Abandon(); }
  YccBandStream(const YccBandStream&) = delete;
  YccBandStream& operator=(const YccBandStream&) = delete;

  // False when memory for the bands ran short.
  bool Ready() const { return work_ != nullptr; }
  // Whether memory for an image's ring ran short midway.
  bool OutOfMemory() {
    std::lock_guard lock(work_->mutex);
    return work_->out_of_memory;
  }
  // The band of strip rows from `top`, or nothing once stopped or a file
  // failed.
  std::optional<YccRows> Rows(int top);
  // Ends the decoding, and waits for the bands under way.
  void Abandon();

 private:
  void StartHelpers();
  bool DecodedFor(int64_t top, int count);
  void Release(int64_t top);
  void Copy(int64_t top, int count);
  void Clear(const std::vector<Rect>& next);

  StripPieces& attempt_;
  Stopper& stopper_;
  const int64_t height_;
  const size_t y_stride_;
  const std::array<uint8_t, 3> background_;
  YccBand band_;
  std::shared_ptr<LaneWork> work_;
};

YccBandStream::YccBandStream(StripPieces& attempt, Stopper& stopper)
    : attempt_(attempt),
      stopper_(stopper),
      height_(attempt.layout.height),
      y_stride_(YccLumaStride(attempt.layout.width)),
      background_(YccOf(RedOf(attempt.layout.background), GreenOf(attempt.layout.background),
                        BlueOf(attempt.layout.background))) {
  try {
    band_.luma.assign(y_stride_ * kYccBandRows, background_[0]);
    band_.blue.assign(y_stride_ * kYccBandRows / 4, background_[1]);
    band_.red.assign(y_stride_ * kYccBandRows / 4, background_[2]);
    auto work = std::make_shared<LaneWork>();
    work->attempt = &attempt;
    work->stopper = &stopper;
    for (PlacedPicture& piece : attempt.pieces) {
      work->lanes.push_back(
          {&piece, YccLumaStride(piece.rect.width), CeilBands(piece.rect.height), {}});
    }
    work_ = std::move(work);
  } catch (const std::bad_alloc&) {
  }
}

void YccBandStream::StartHelpers() {
  WorkerPool& pool = WorkerPool::Shared();
  while (work_->helpers < static_cast<int>(pool.concurrency()) - 1) {
    ++work_->helpers;
    try {
      pool.Submit([work = work_] { Help(work); });
    } catch (...) {
      --work_->helpers;  // the encoder decodes what no helper takes
      return;
    }
  }
}

// Whether every image that crosses the band has been decoded that far.
bool YccBandStream::DecodedFor(int64_t top, int count) {
  for (const Lane& lane : work_->lanes) {
    const Rect& r = lane.piece->rect;
    const Rect rows = RowsInBand(r, top, count);
    if (rows.height == 0) continue;
    if (lane.decoded < CeilBands(top + rows.y + rows.height - r.y)) return false;
  }
  return true;
}

// Bands wholly above `top` are done with: their slots may be decoded into.
void YccBandStream::Release(int64_t top) {
  for (Lane& lane : work_->lanes) {
    const int64_t above = std::max<int64_t>(0, (top - lane.piece->rect.y) / kYccBandRows);
    lane.released = std::clamp(above, lane.released, lane.decoded);
    if (lane.released == lane.bands) std::vector<uint8_t>().swap(lane.ring);
  }
}

std::optional<YccRows> YccBandStream::Rows(int top) {
  const int count = static_cast<int>(std::min<int64_t>(kYccBandRows, height_ - top));
  {
    std::unique_lock lock(work_->mutex);
    Release(top);
    work_->horizon = top + count + kLaneBands * kYccBandRows;
    StartHelpers();
    while (!DecodedFor(top, count)) {
      if (work_->closed || stopper_.stopped()) return std::nullopt;
      // The band's own images first, then whatever is needed next.
      Lane* lane = nullptr;
      for (Lane& candidate : work_->lanes) {
        if (candidate.Ready(work_->horizon) &&
            RowsInBand(candidate.piece->rect, top, count).height > 0) {
          lane = &candidate;
        }
      }
      if (lane == nullptr) lane = PickLocked(*work_);
      if (lane == nullptr) {
        work_->changed.wait(lock);
        continue;
      }
      lane->busy = true;
      DecodeBand(*work_, *lane, lock);
    }
    if (work_->closed || stopper_.stopped()) return std::nullopt;
  }
  Copy(top, count);
  return YccRows{band_.luma.data(), y_stride_, band_.blue.data(), band_.red.data(), y_stride_ / 2};
}

void YccBandStream::Abandon() {
  if (!work_) return;
  std::unique_lock lock(work_->mutex);
  work_->closed = true;
  work_->changed.wait(lock, [this] {
    return std::none_of(work_->lanes.begin(), work_->lanes.end(),
                        [](const Lane& lane) { return lane.busy; });
  });
}

// Copies the images' rows of the band from their rings. The slots read are
// decoded and not released, so no helper writes them meanwhile.
void YccBandStream::Copy(int64_t top, int count) {
  std::vector<Rect> covered;
  for (const Lane& lane : work_->lanes) {
    const Rect rows = RowsInBand(lane.piece->rect, top, count);
    if (rows.height > 0) covered.push_back(rows);
  }
  Clear(covered);
  band_.drawn = covered;
  const size_t c_stride = y_stride_ / 2;
  for (Lane& lane : work_->lanes) {
    const Rect& r = lane.piece->rect;
    const Rect rows = RowsInBand(r, top, count);
    for (int64_t row = top + rows.y; row < top + rows.y + rows.height; row += 2) {
      const int64_t own = row - r.y;  // even, as are the band's rows
      const YccRows slot = lane.Slot(own / kYccBandRows);
      const int64_t in_slot = own % kYccBandRows;
      const int64_t to = row - top;
      for (int i = 0; i < 2; ++i) {
        std::memcpy(band_.luma.data() + (to + i) * y_stride_ + r.x,
                    slot.y + (in_slot + i) * slot.y_stride, r.width);
      }
      const size_t at = (to / 2) * c_stride + r.x / 2;
      std::memcpy(band_.blue.data() + at, slot.cb + (in_slot / 2) * slot.c_stride, r.width / 2);
      std::memcpy(band_.red.data() + at, slot.cr + (in_slot / 2) * slot.c_stride, r.width / 2);
    }
  }
}

// Sets back to the background what the band's last rows drew, except where
// an image copied now covers it anyway. The padding is the writer's alone.
void YccBandStream::Clear(const std::vector<Rect>& next) {
  const size_t c_stride = y_stride_ / 2;
  for (const Rect& r : band_.drawn) {
    if (std::any_of(next.begin(), next.end(), [&r](const Rect& n) { return n.Contains(r); })) {
      continue;
    }
    for (int64_t y = r.y; y < r.y + r.height; ++y) {
      std::memset(band_.luma.data() + y * y_stride_ + r.x, background_[0], r.width);
    }
    for (int64_t y = r.y / 2; y < (r.y + r.height) / 2; ++y) {
      std::memset(band_.blue.data() + y * c_stride + r.x / 2, background_[1], r.width / 2);
      std::memset(band_.red.data() + y * c_stride + r.x / 2, background_[2], r.width / 2);
    }
  }
}

}  // namespace

bool CanPassYccPlanes(const StripPieces& attempt) {
  if (attempt.pieces.empty()) return false;
  return Even(attempt.layout.width) && Even(attempt.layout.height) &&
         std::all_of(attempt.pieces.begin(), attempt.pieces.end(), [](const PlacedPicture& piece) {
           const Rect& r = piece.rect;
           return Even(r.x) && Even(r.y) && Even(r.width) && Even(r.height) &&
                  piece.source->OffersYccRows();
         });
}

bool WriteYccStrip(StripPieces& attempt, PlanesWriter write_planes, const std::string& path,
                   Stopper& stopper, const ProgressCallback& progress, int* error) {
  YccBandStream stream(attempt, stopper);
  if (!stream.Ready()) {
    if (error != nullptr) *error = ENOMEM;
    return false;
  }
  const YccRowSource source = [&stream](int top) { return stream.Rows(top); };
  const int width = static_cast<int>(attempt.layout.width);
  const int height = static_cast<int>(attempt.layout.height);
  const bool saved = SaveEncodedFile(
      path, [&](std::FILE* file) { return write_planes(source, width, height, file, progress); },
      error);
  stream.Abandon();
  if (!saved && error != nullptr && stream.OutOfMemory()) *error = ENOMEM;
  return saved && !attempt.any_failed.load();
}

}  // namespace quillon
