// Resampling with results rounded half up exactly: only a value that is
// truly k + 1/2 goes up to k + 1, however close another value comes to it.
//
// Area averaging works in integers throughout. The Mitchell-Netravali filter
// has rational weights, so it is computed in doubles, and a sample whose
// double lies too close to a half for the double's own error to tell is
// settled again in integers from the exact weights.
#include "image/resize.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <vector>

namespace quillon {
namespace {

using Int128 = __int128;

// The Mitchell filter's scratch holds one value per sample of the source
// width for every target row; a hostile size must not exhaust memory.
constexpr int64_t kMaxScratchBytes = int64_t{1} << 30;

// The double estimate of a Mitchell sample is within about 1e-8 of the true
// value even for the longest filters (2^18 taps, weights summing in
// absolute value to well under 2); anything nearer a half than this is
// decided exactly.
constexpr double kNearHalf = 1e-6;

// The source samples that make one target sample, their weights as exact
// integers and the sum of those weights.
struct Taps {
  int first = 0;
  std::vector<int64_t> weights;
  Int128 sum = 0;
};

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// 18 d^3 k(n / d) for the Mitchell-Netravali cubic k with B = C = 1/3: an
// integer for every integer n and d. With d up to 2 * 65500 every term stays
// far inside 64 bits, and the result is below 16 d^3 < 2^56.
int64_t MitchellWeight(int64_t n, int64_t d) {
  n = std::abs(n);
  if (n < d) return 21 * n * n * n - 36 * n * n * d + 16 * d * d * d;
  if (n < 2 * d) return -7 * n * n * n + 36 * n * n * d - 60 * n * d * d + 32 * d * d * d;
  return 0;
}

// Target pixel i is centred on source position (i + 1/2) src / dst - 1/2;
// when shrinking the filter is widened by src / dst. In lowest terms
// (s = src / g, t = dst / g) the filter argument of source pixel j is
// (2 j t + t - (2 i + 1) s) / d with d = 2 max(s, t).
std::vector<Taps> MitchellTaps(int src, int dst) {
  const int64_t g = std::gcd(src, dst);
  const int64_t s = src / g;
  const int64_t t = dst / g;
  const int64_t d = 2 * std::max(s, t);
  std::vector<Taps> all(dst);
  for (int64_t i = 0; i < dst; ++i) {
    const int64_t offset = t - (2 * i + 1) * s;
    // Only arguments strictly inside (-2, 2) weigh anything.
    const int64_t first = std::max<int64_t>(0, FloorDiv(-2 * d - offset, 2 * t) + 1);
    const int64_t last = std::min<int64_t>(src - 1, -FloorDiv(offset - 2 * d, 2 * t) - 1);
    Taps& taps = all[i];
    taps.first = static_cast<int>(first);
    for (int64_t j = first; j <= last; ++j) {
      const int64_t w = MitchellWeight(2 * j * t + offset, d);
      taps.weights.push_back(w);
      taps.sum += w;
    }
  }
  return all;
}

// Target pixel i covers source positions i s / t to (i + 1) s / t; in units
// of 1 / t of a source pixel every overlap is an integer and they add up to
// s. Keeping s small (lowest terms) keeps the sums exact in floats below.
std::vector<Taps> AreaTaps(int src, int dst) {
  const int64_t g = std::gcd(src, dst);
  const int64_t s = src / g;
  const int64_t t = dst / g;
  std::vector<Taps> all(dst);
  for (int64_t i = 0; i < dst; ++i) {
    const int64_t begin = i * s;
    const int64_t end = (i + 1) * s;
    Taps& taps = all[i];
    taps.first = static_cast<int>(begin / t);
    for (int64_t j = begin / t; j * t < end; ++j) {
      const int64_t w = std::min((j + 1) * t, end) - std::max(j * t, begin);
      taps.weights.push_back(w);
      taps.sum += w;
    }
  }
  return all;
}

// ---- Area averaging (24-bit) -------------------------------------------

// Adds `weight` times the sum of rows first..first+count-1 into `acc`.
// Area averaging gives most rows the same weight, so those rows are summed
// as integers first (255 * 257 still fits 16 bits) and weighed once. Every
// value here is an integer below 255 * s < 2^24, so the floats are exact.
void AddWeightedRows(const Image& src, int first, int count, float weight, float* acc,
                     std::vector<uint16_t>& sums) {
  const size_t row_len = src.stride();
  if (count == 1) {
    const uint8_t* in = src.Row(first);
    for (size_t i = 0; i < row_len; ++i) acc[i] += weight * in[i];
    return;
  }
  std::fill(sums.begin(), sums.end(), uint16_t{0});
  for (int r = 0; r < count; ++r) {
    const uint8_t* in = src.Row(first + r);
    for (size_t i = 0; i < row_len; ++i) sums[i] = static_cast<uint16_t>(sums[i] + in[i]);
  }
  for (size_t i = 0; i < row_len; ++i) acc[i] += weight * sums[i];
}

// The vertical sums of one target row: `acc` gets one value per sample of
// the source row.
void AreaVerticalSums(const Image& src, const Taps& taps, float* acc, std::vector<uint16_t>& sums) {
  constexpr size_t kMaxSummedRows = 257;
  std::fill(acc, acc + src.stride(), 0.0f);
  size_t k = 0;
  while (k < taps.weights.size()) {
    size_t end = k + 1;
    while (end < taps.weights.size() && taps.weights[end] == taps.weights[k] &&
           end - k < kMaxSummedRows) {
      ++end;
    }
    AddWeightedRows(src, taps.first + static_cast<int>(k), static_cast<int>(end - k),
                    static_cast<float>(taps.weights[k]), acc, sums);
    k = end;
  }
}

void AreaHorizontalRow(const float* row, const std::vector<Taps>& cols, uint64_t total,
                       uint8_t* out) {
  constexpr int kChannels = 3;
  for (size_t x = 0; x < cols.size(); ++x) {
    const Taps& taps = cols[x];
    double sum[kChannels] = {0, 0, 0};
    const float* p = row + static_cast<size_t>(taps.first) * kChannels;
    for (int64_t w : taps.weights) {
      for (int c = 0; c < kChannels; ++c) sum[c] += static_cast<double>(w) * p[c];
      p += kChannels;
    }
    for (int c = 0; c < kChannels; ++c) {
      const uint64_t whole = static_cast<uint64_t>(sum[c]);
      out[x * kChannels + c] = static_cast<uint8_t>((2 * whole + total) / (2 * total));
    }
  }
}

// One target row at a time, rows first: the source is still read once, row
// by row, and the scratch is a single row. A scratch for every target row
// would be zeroed and faulted in on each call, which cost a shrunk
// thumbnail a fifth of its time.
void AreaResize(const Image& src, Image& dst) {
  const std::vector<Taps> rows = AreaTaps(src.height(), dst.height());
  const std::vector<Taps> cols = AreaTaps(src.width(), dst.width());
  const uint64_t total = static_cast<uint64_t>(rows[0].sum) * static_cast<uint64_t>(cols[0].sum);
  std::vector<float> acc(src.stride());
  std::vector<uint16_t> sums(src.stride());
  for (int y = 0; y < dst.height(); ++y) {
    AreaVerticalSums(src, rows[y], acc.data(), sums);
    AreaHorizontalRow(acc.data(), cols, total, dst.Row(y));
  }
}

// ---- Mitchell-Netravali (32-bit) ---------------------------------------

std::vector<double> Normalised(const Taps& taps) {
  std::vector<double> out;
  out.reserve(taps.weights.size());
  const double sum = static_cast<double>(taps.sum);
  for (int64_t w : taps.weights) out.push_back(static_cast<double>(w) / sum);
  return out;
}

void MitchellVerticalPass(const Image& src, const std::vector<Taps>& rows,
                          std::vector<double>& out) {
  const size_t row_len = src.stride();
  for (size_t y = 0; y < rows.size(); ++y) {
    double* acc = out.data() + y * row_len;
    std::fill(acc, acc + row_len, 0.0);
    const std::vector<double> weights = Normalised(rows[y]);
    for (size_t k = 0; k < weights.size(); ++k) {
      const uint8_t* in = src.Row(rows[y].first + static_cast<int>(k));
      const double w = weights[k];
      for (size_t i = 0; i < row_len; ++i) acc[i] += w * in[i];
    }
  }
}

constexpr Int128 kLow64 = (Int128{1} << 64) - 1;

// Adds weight * value to the number high * 2^64 + low (0 <= low < 2^64),
// so that sums far beyond 128 bits keep their exact sign. |weight| < 2^56
// and |value| < 2^90 keep every product inside 127 bits.
void AddProduct(int64_t weight, Int128 value, Int128& high, Int128& low) {
  high += weight * (value >> 64);
  low += weight * (value & kLow64);
  high += low >> 64;
  low &= kLow64;
}

// The exact vertical sums (in units of the integer weights) of one target
// row, worked out column by column only when a sample needs them.
class ExactColumns {
 public:
  ExactColumns(const Image& src, const Taps& rows)
      : src_(src), rows_(rows), sums_(src.stride()), known_(src.stride(), false) {}

  // Below 2^71 * 255 < 2^80.
  Int128 At(size_t index) {
    if (!known_[index]) {
      Int128 sum = 0;
      for (size_t k = 0; k < rows_.weights.size(); ++k) {
        sum += Int128{rows_.weights[k]} * src_.Row(rows_.first + static_cast<int>(k))[index];
      }
      sums_[index] = sum;
      known_[index] = true;
    }
    return sums_[index];
  }
  Int128 weight_sum() const { return rows_.sum; }

 private:
  const Image& src_;
  const Taps& rows_;
  std::vector<Int128> sums_;
  std::vector<bool> known_;
};

// Whether the filtered sample lies at or above k + 1/2, in integers: the
// sign of sum_x w_x (2 column_x - (2k + 1) sum_y w_y).
bool AtOrAboveHalf(ExactColumns& columns, const Taps& cols, size_t channel, int64_t k) {
  constexpr size_t kChannels = 4;
  Int128 high = 0;
  Int128 low = 0;
  const Int128 offset = (2 * Int128{k} + 1) * columns.weight_sum();
  for (size_t n = 0; n < cols.weights.size(); ++n) {
    const size_t index = (static_cast<size_t>(cols.first) + n) * kChannels + channel;
    AddProduct(cols.weights[n], 2 * columns.At(index) - offset, high, low);
  }
  return high >= 0;
}

void MitchellHorizontalPass(const Image& src, const std::vector<Taps>& rows,
                            const std::vector<double>& in, const std::vector<Taps>& cols,
                            Image& dst) {
  constexpr int kChannels = 4;
  const size_t in_row = src.stride();
  std::vector<std::vector<double>> col_weights;
  for (const Taps& taps : cols) col_weights.push_back(Normalised(taps));
  for (int y = 0; y < dst.height(); ++y) {
    const double* row = in.data() + y * in_row;
    uint8_t* out = dst.Row(y);
    std::optional<ExactColumns> exact;
    for (size_t x = 0; x < cols.size(); ++x) {
      double sum[kChannels] = {0, 0, 0, 0};
      const double* p = row + static_cast<size_t>(cols[x].first) * kChannels;
      for (double w : col_weights[x]) {
        for (int c = 0; c < kChannels; ++c) sum[c] += w * p[c];
        p += kChannels;
      }
      for (int c = 0; c < kChannels; ++c) {
        const double floor = std::floor(sum[c]);
        // Below 0 or from 255 up, both neighbours clamp to the same sample.
        if (floor < 0 || floor >= 255) {
          out[x * kChannels + c] = floor < 0 ? 0 : 255;
          continue;
        }
        const double fraction = sum[c] - floor;
        bool up = fraction >= 0.5;
        if (std::fabs(fraction - 0.5) <= kNearHalf) {
          if (!exact) exact.emplace(src, rows[y]);
          up = AtOrAboveHalf(*exact, cols[x], c, static_cast<int64_t>(floor));
        }
        out[x * kChannels + c] = static_cast<uint8_t>(floor + (up ? 1 : 0));
      }
    }
  }
}

void MitchellResize(const Image& src, Image& dst, std::vector<double>& scratch) {
  const std::vector<Taps> rows = MitchellTaps(src.height(), dst.height());
  const std::vector<Taps> cols = MitchellTaps(src.width(), dst.width());
  MitchellVerticalPass(src, rows, scratch);
  MitchellHorizontalPass(src, rows, scratch, cols, dst);
}

}  // namespace

std::optional<Image> ResizedCopy(const Image& image, int64_t width, int64_t height) {
  if (!ImageByteCount(width, height, image.depth())) return std::nullopt;
  const bool mitchell = image.depth() == 32;
  const int64_t scratch_samples = height * static_cast<int64_t>(image.stride());
  if (mitchell && scratch_samples * int64_t{sizeof(double)} > kMaxScratchBytes) {
    return std::nullopt;
  }

  std::optional<Image> result = Image::CreateUninitialized(width, height, image.depth());
  if (!result) return std::nullopt;
  if (mitchell) {
    std::vector<double> scratch(static_cast<size_t>(scratch_samples));
    MitchellResize(image, *result, scratch);
  } else {
    AreaResize(image, *result);
  }
  result->set_blend_by_alpha(image.blend_by_alpha());
  return result;
}

bool ResizeImage(Image& image, int64_t width, int64_t height) {
  if (!ImageByteCount(width, height, image.depth())) return false;
  // A request for the size the image already has is no resize.
  if (width == image.width() && height == image.height()) return true;
  std::optional<Image> result = ResizedCopy(image, width, height);
  if (!result) return false;
  image = std::move(*result);
  return true;
}

}  // namespace quillon
