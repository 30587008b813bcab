#include "page/ycc_strip.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "fileio/durable_save.h"
#include "imagefiles/ycc_rows.h"

namespace quillon {
namespace {

// Bands of its own planes that a picture keeps decoded. A strip band of
// kYccBandRows rows straddles at most two of them (a picture's bands start
// at its own top), and a picture is drawn by one thread at a time, a band
// after the other: the next of its bands goes where the one before last
// was.
constexpr int64_t kCachedBands = 2;

bool Even(int64_t v) { return v % 2 == 0; }

int64_t CeilBands(int64_t rows) { return (rows + kYccBandRows - 1) / kYccBandRows; }

// One picture's planes on their way to the strip: its last bands decoded,
// made when the first is decoded and let go after the last is copied, so
// that a vertical strip of many photos holds only those near the rows at
// hand.
struct PlanesCache {
  size_t y_stride = 0;
  std::vector<uint8_t> bands;
  int64_t decoded = 0;  // bands of the picture decoded so far

  size_t LumaBytes() const { return y_stride * kYccBandRows; }
  size_t BandBytes() const { return LumaBytes() * 3 / 2; }
  YccRows Band(int64_t band) {
    uint8_t* y = bands.data() + static_cast<size_t>(band % kCachedBands) * BandBytes();
    uint8_t* cb = y + LumaBytes();
    return {y, y_stride, cb, cb + LumaBytes() / 4, y_stride / 2};
  }
};

// Bands of the strip's planes: the encoder holds one while the next is
// drawn. A third, to draw two ahead, measured no faster.
constexpr size_t kPlanesBands = 2;

// One band of the strip's planes, padded to whole blocks as the encoder
// reads them, with what was copied onto it.
struct YccBand {
  std::vector<uint8_t> luma;
  std::vector<uint8_t> blue;
  std::vector<uint8_t> red;
  std::vector<Rect> drawn;  // in the band's rows, the strip's columns
};

// The sink of stored planes: the bands of the strip's planes, for the
// stream to draw ahead while the encoder reads one, and each picture's
// cache of its own.
class PlanesTarget : public BandTarget {
 public:
  // Nothing without the memory for the bands.
  static std::unique_ptr<PlanesTarget> Make(const StripPieces& attempt);

  YccRows Rows(size_t buffer) {
    YccBand& band = bands_[buffer];
    return {band.luma.data(), y_stride_, band.blue.data(), band.red.data(), y_stride_ / 2};
  }

  void Prepare(size_t buffer, int64_t top, int count, const std::vector<size_t>& crossing) override;
  DrawEnd Draw(size_t buffer, int64_t top, int count, PlacedPicture& piece) override;

 private:
  explicit PlanesTarget(const StripPieces& attempt);
  void Clear(YccBand& band, const std::vector<Rect>& next);
  void Copy(YccBand& band, int64_t top, int count, const PlacedPicture& piece, PlanesCache& cache);

  const StripPieces& attempt_;
  const size_t y_stride_;
  const std::array<uint8_t, 3> background_;
  std::array<YccBand, kPlanesBands> bands_;
  std::vector<PlanesCache> caches_;  // by piece
};

std::unique_ptr<PlanesTarget> PlanesTarget::Make(const StripPieces& attempt) {
  try {
    return std::unique_ptr<PlanesTarget>(new PlanesTarget(attempt));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

PlanesTarget::PlanesTarget(const StripPieces& attempt)
    : attempt_(attempt),
      y_stride_(YccLumaStride(attempt.layout.width)),
      background_(YccOf(RedOf(attempt.layout.background), GreenOf(attempt.layout.background),
                        BlueOf(attempt.layout.background))) {
  for (YccBand& band : bands_) {
    band.luma.assign(y_stride_ * kYccBandRows, background_[0]);
    band.blue.assign(y_stride_ * kYccBandRows / 4, background_[1]);
    band.red.assign(y_stride_ * kYccBandRows / 4, background_[2]);
  }
  for (const PlacedPicture& piece : attempt.pieces) {
    caches_.push_back({YccLumaStride(piece.rect.width), {}, 0});
  }
}

void PlanesTarget::Prepare(size_t buffer, int64_t top, int count,
                           const std::vector<size_t>& crossing) {
  std::vector<Rect> covered;
  for (size_t k : crossing) covered.push_back(RowsInBand(attempt_.pieces[k].rect, top, count));
  YccBand& band = bands_[buffer];
  Clear(band, covered);
  band.drawn = std::move(covered);
}

DrawEnd PlanesTarget::Draw(size_t buffer, int64_t top, int count, PlacedPicture& piece) {
  PlanesCache& cache = caches_[static_cast<size_t>(&piece - attempt_.pieces.data())];
  const Rect& r = piece.rect;
  const Rect rows = RowsInBand(r, top, count);
  const int64_t needed = CeilBands(top + rows.y + rows.height - r.y);
  try {
    if (cache.bands.empty()) cache.bands.resize(cache.BandBytes() * kCachedBands);
  } catch (const std::bad_alloc&) {
    return DrawEnd::kNoMemory;
  }
  for (; cache.decoded < needed; ++cache.decoded) {
    if (!piece.source->ReadYccBand(cache.Band(cache.decoded))) return DrawEnd::kFileFailed;
  }
  piece.rows_drawn = static_cast<int>(std::min(cache.decoded * kYccBandRows, r.height));
  Copy(bands_[buffer], top, count, piece, cache);
  if (cache.decoded == CeilBands(r.height) && top + count >= r.y + r.height) {
    std::vector<uint8_t>().swap(cache.bands);
  }
  return DrawEnd::kDrawn;
}

// Copies the picture's rows of the band from its cache.
void PlanesTarget::Copy(YccBand& band, int64_t top, int count, const PlacedPicture& piece,
                        PlanesCache& cache) {
  const Rect& r = piece.rect;
  const Rect rows = RowsInBand(r, top, count);
  const size_t c_stride = y_stride_ / 2;
  for (int64_t row = top + rows.y; row < top + rows.y + rows.height; row += 2) {
    const int64_t own = row - r.y;  // even, as are the band's rows
    const YccRows planes = cache.Band(own / kYccBandRows);
    const int64_t in_band = own % kYccBandRows;
    const int64_t to = row - top;
    for (int i = 0; i < 2; ++i) {
      std::memcpy(band.luma.data() + (to + i) * y_stride_ + r.x,
                  planes.y + (in_band + i) * planes.y_stride, r.width);
    }
    const size_t at = (to / 2) * c_stride + r.x / 2;
    std::memcpy(band.blue.data() + at, planes.cb + (in_band / 2) * planes.c_stride, r.width / 2);
    std::memcpy(band.red.data() + at, planes.cr + (in_band / 2) * planes.c_stride, r.width / 2);
  }
}

// Sets back to the background what the band's last rows drew, except where
// a picture copied now covers it anyway. The padding is the writer's alone.
void PlanesTarget::Clear(YccBand& band, const std::vector<Rect>& next) {
  const size_t c_stride = y_stride_ / 2;
  for (const Rect& r : band.drawn) {
    if (std::any_of(next.begin(), next.end(), [&r](const Rect& n) { return n.Contains(r); })) {
      continue;
    }
    for (int64_t y = r.y; y < r.y + r.height; ++y) {
      std::memset(band.luma.data() + y * y_stride_ + r.x, background_[0], r.width);
    }
    for (int64_t y = r.y / 2; y < (r.y + r.height) / 2; ++y) {
      std::memset(band.blue.data() + y * c_stride + r.x / 2, background_[1], r.width / 2);
      std::memset(band.red.data() + y * c_stride + r.x / 2, background_[2], r.width / 2);
    }
  }
  band.drawn.clear();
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
  std::unique_ptr<PlanesTarget> target = PlanesTarget::Make(attempt);
  if (!target) {
    if (error != nullptr) *error = ENOMEM;
    return false;
  }
  BandPump pump(attempt, *target);
  BandStream stream(pump, stopper, kPlanesBands);
  const int width = static_cast<int>(attempt.layout.width);
  const int height = static_cast<int>(attempt.layout.height);
  const YccRowSource source = [&](int top) -> std::optional<YccRows> {
    const int count = std::min(kYccBandRows, height - top);
    const std::optional<size_t> buffer = stream.Rows(top, count);
    if (!buffer) return std::nullopt;
    return target->Rows(*buffer);
  };
  const bool saved = SaveEncodedFile(
      path, [&](std::FILE* file) { return write_planes(source, width, height, file, progress); },
      error);
  stream.Abandon();
  if (!saved && error != nullptr && pump.no_memory()) *error = ENOMEM;
  return saved && !attempt.any_failed.load();
}

}  // namespace quillon
