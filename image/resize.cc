#include "image/resize.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillon {
namespace {

// Intermediate buffers are floats; cap them well below what a thumbnail or a
// preview ever needs so that a hostile size cannot exhaust memory.
constexpr int64_t kMaxScratchFloats = int64_t{1} << 28;

// Float sums of exact halves can land a hair below .5; this keeps them up.
constexpr float kRoundingSlack = 1e-3f;

// The source samples and weights that make one target sample.
struct Taps {
  int first = 0;
  std::vector<float> weights;
};

double Mitchell(double x) {
  constexpr double kB = 1.0 / 3.0;
  constexpr double kC = 1.0 / 3.0;
  x = std::fabs(x);
  if (x < 1.0) {
    return ((12 - 9 * kB - 6 * kC) * x * x * x + (-18 + 12 * kB + 6 * kC) * x * x + (6 - 2 * kB)) /
           6.0;
  }
  if (x < 2.0) {
    return ((-kB - 6 * kC) * x * x * x + (6 * kB + 30 * kC) * x * x + (-12 * kB - 48 * kC) * x +
            (8 * kB + 24 * kC)) /
           6.0;
  }
  return 0.0;
}

void Normalise(Taps& taps, double sum) {
  if (sum == 0.0) return;
  for (float& w : taps.weights) w = static_cast<float>(w / sum);
}

std::vector<Taps> MitchellTaps(int src, int dst) {
  const double scale = static_cast<double>(src) / dst;
  const double widen = std::max(scale, 1.0);
  const double support = 2.0 * widen;
  std::vector<Taps> all(dst);
  for (int i = 0; i < dst; ++i) {
    const double center = (i + 0.5) * scale - 0.5;
    const int first = std::max(0, static_cast<int>(std::ceil(center - support)));
    const int last = std::min(src - 1, static_cast<int>(std::floor(center + support)));
    Taps& taps = all[i];
    taps.first = first;
    double sum = 0.0;
    for (int j = first; j <= last; ++j) {
      const double w = Mitchell((j - center) / widen);
      taps.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    Normalise(taps, sum);
  }
  return all;
}

std::vector<Taps> AreaTaps(int src, int dst) {
  const double scale = static_cast<double>(src) / dst;
  std::vector<Taps> all(dst);
  for (int i = 0; i < dst; ++i) {
    const double begin = i * scale;
    const double end = std::min<double>((i + 1) * scale, src);
    const int first = static_cast<int>(std::floor(begin));
    const int last = std::min(src - 1, static_cast<int>(std::ceil(end)) - 1);
    Taps& taps = all[i];
    taps.first = first;
    double sum = 0.0;
    for (int j = first; j <= last; ++j) {
      const double w = std::min<double>(j + 1, end) - std::max<double>(j, begin);
      taps.weights.push_back(static_cast<float>(std::max(w, 0.0)));
      sum += std::max(w, 0.0);
    }
    Normalise(taps, sum);
  }
  return all;
}

std::vector<Taps> MakeTaps(int src, int dst, int depth) {
  return depth == 32 ? MitchellTaps(src, dst) : AreaTaps(src, dst);
}

uint8_t ToSample(float v) {
  const float r = std::floor(v + 0.5f + kRoundingSlack);
  return static_cast<uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

// Adds `weight` times the sum of rows first..first+count-1 into `acc`.
// Area averaging gives most rows the same weight, so those rows are summed
// as integers first (255 * 257 still fits 16 bits) and weighed once.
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

// Rows first (vertical pass), so that the wide source is read once, row by
// row, and the horizontal pass works on the few target rows only.
void VerticalPass(const Image& src, const std::vector<Taps>& rows, std::vector<float>& out) {
  constexpr size_t kMaxSummedRows = 257;
  const size_t row_len = src.stride();
  std::vector<uint16_t> sums(row_len);
  for (size_t y = 0; y < rows.size(); ++y) {
    float* acc = out.data() + y * row_len;
    std::fill(acc, acc + row_len, 0.0f);
    const Taps& taps = rows[y];
    size_t k = 0;
    while (k < taps.weights.size()) {
      size_t end = k + 1;
      while (end < taps.weights.size() && taps.weights[end] == taps.weights[k] &&
             end - k < kMaxSummedRows) {
        ++end;
      }
      AddWeightedRows(src, taps.first + static_cast<int>(k), static_cast<int>(end - k),
                      taps.weights[k], acc, sums);
      k = end;
    }
  }
}

void CopyToFloats(const Image& src, std::vector<float>& out) {
  const uint8_t* in = src.data();
  for (size_t i = 0; i < src.byte_count(); ++i) out[i] = in[i];
}

void HorizontalPass(const std::vector<float>& in, int src_width, const std::vector<Taps>& cols,
                    int channels, Image& dst) {
  const size_t in_row = static_cast<size_t>(src_width) * channels;
  for (int y = 0; y < dst.height(); ++y) {
    const float* row = in.data() + y * in_row;
    uint8_t* out = dst.Row(y);
    for (size_t x = 0; x < cols.size(); ++x) {
      const Taps& taps = cols[x];
      float sum[4] = {0, 0, 0, 0};
      const float* p = row + static_cast<size_t>(taps.first) * channels;
      for (float w : taps.weights) {
        for (int c = 0; c < channels; ++c) sum[c] += w * p[c];
        p += channels;
      }
      for (int c = 0; c < channels; ++c) out[x * channels + c] = ToSample(sum[c]);
    }
  }
}

void RowsOnly(const std::vector<float>& in, Image& dst) {
  uint8_t* out = dst.data();
  for (size_t i = 0; i < dst.byte_count(); ++i) out[i] = ToSample(in[i]);
}

}  // namespace

bool ResizeImage(Image& image, int64_t width, int64_t height) {
  if (!ImageByteCount(width, height, image.depth())) return false;
  if (width == image.width() && height == image.height()) return true;
  const int channels = image.bytes_per_pixel();
  const int64_t scratch = height * image.width() * channels;
  if (scratch > kMaxScratchFloats) return false;

  std::optional<Image> result = Image::CreateUninitialized(width, height, image.depth());
  if (!result) return false;
  std::vector<float> rows(static_cast<size_t>(scratch));
  if (height != image.height()) {
    VerticalPass(image, MakeTaps(image.height(), static_cast<int>(height), image.depth()), rows);
  } else {
    CopyToFloats(image, rows);
  }
  if (width != image.width()) {
    HorizontalPass(rows, image.width(),
                   MakeTaps(image.width(), static_cast<int>(width), image.depth()), channels,
                   *result);
  } else {
    RowsOnly(rows, *result);
  }
  result->set_icon(image.is_icon());
  image = std::move(*result);
  return true;
}

}  // namespace quillon
