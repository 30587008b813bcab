#include "imagefiles/colour_profile.h"

#include <lcms2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

// QUILLON_PORTABLE_COLOUR builds the loop that machines without SSE2 run,
// so that a test holds it to the same answers on any machine.
#if defined(__SSE2__) && !defined(QUILLON_PORTABLE_COLOUR)
#define QUILLON_SSE2_COLOUR 1
#include <emmintrin.h>
#endif

#include "imagefiles/read_warnings.h"

namespace quillon {
namespace {

std::atomic<bool> colour_management{true};

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using TransformHandle = std::unique_ptr<void, TransformDeleter>;

// lcms2 keeps a one-pixel cache in each transform unless told not to; with
// it switched off a transform holds nothing that a conversion writes, so
// every worker may use the one shared transform at once.
constexpr cmsUInt32Number kTransformFlags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE;

// Grey samples are read from the first byte of each pixel (blue; all three
// hold the same value) and written back as blue, green, red.
cmsUInt32Number InputFormat(StoredColours stored, int bytes_per_pixel) {
  switch (stored) {
    case StoredColours::kGrey:
      return COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) |
             EXTRA_SH(static_cast<cmsUInt32Number>(bytes_per_pixel - 1));
    case StoredColours::kCmyk:
      return TYPE_CMYK_8_REV;  // Adobe's JPEGs store 255 for no ink
    case StoredColours::kCmykUninverted:
      return TYPE_CMYK_8;
    case StoredColours::kRgb:
      break;
  }
  return bytes_per_pixel == 4 ? TYPE_BGRA_8 : TYPE_BGR_8;
}

cmsColorSpaceSignature ProfileSpace(StoredColours stored) {
  switch (stored) {
    case StoredColours::kGrey:
      return cmsSigGrayData;
    case StoredColours::kCmyk:
    case StoredColours::kCmykUninverted:
      return cmsSigCmykData;
    case StoredColours::kRgb:
      break;
  }
  return cmsSigRgbData;
}

class LcmsTransform final : public ColourTransform {
 public:
  LcmsTransform(TransformHandle transform, int input_bytes, int bytes_per_pixel)
      : transform_(std::move(transform)),
        input_bytes_(input_bytes),
        bytes_per_pixel_(bytes_per_pixel) {}

  void ConvertPixels(uint8_t* pixels, size_t count) const override { Run(pixels, pixels, count); }

  void ConvertCmyk(const uint8_t* cmyk, uint8_t* bgr, size_t count) const override {
    Run(cmyk, bgr, count);
    if (bytes_per_pixel_ != 4) return;
    for (size_t i = 0; i < count; ++i) bgr[i * 4 + 3] = 255;
  }

 private:
  // lcms2 counts pixels in 32 bits.
  void Run(const uint8_t* in, uint8_t* out, size_t count) const {
    constexpr size_t kMaxRun = size_t{1} << 30;
    const size_t in_step = kMaxRun * static_cast<size_t>(input_bytes_);
    const size_t out_step = kMaxRun * static_cast<size_t>(bytes_per_pixel_);
    while (count > 0) {
      const size_t run = std::min(count, kMaxRun);
      cmsDoTransform(transform_.get(), in, out, static_cast<cmsUInt32Number>(run));
      count -= run;
      in += in_step;
      out += out_step;
    }
  }

  TransformHandle transform_;
  const int input_bytes_;
  const int bytes_per_pixel_;
};

// Whether the transform gives back the values it is given (to within what
// two sRGB profiles' differing curve tables make of them): the file's
// profile is sRGB, and its pixels are kept exactly as stored.
bool IsIdentity(void* transform, StoredColours stored, int bytes_per_pixel) {
  constexpr int kTolerance = 2;
  const size_t pixel = static_cast<size_t>(bytes_per_pixel);
  std::vector<uint8_t> samples;
  if (stored == StoredColours::kGrey) {
    for (int v = 0; v < 256; ++v) samples.insert(samples.end(), pixel, static_cast<uint8_t>(v));
  } else {
    constexpr int kSteps = 17;
    for (int b = 0; b < kSteps; ++b) {
      for (int g = 0; g < kSteps; ++g) {
        for (int r = 0; r < kSteps; ++r) {
          const uint8_t bgr[4] = {static_cast<uint8_t>(std::min(255, b * 16)),
                                  static_cast<uint8_t>(std::min(255, g * 16)),
                                  static_cast<uint8_t>(std::min(255, r * 16)), 255};
          samples.insert(samples.end(), bgr, bgr + pixel);
        }
      }
    }
  }
  std::vector<uint8_t> converted = samples;
  const size_t count = samples.size() / pixel;
  cmsDoTransform(transform, samples.data(), converted.data(), static_cast<cmsUInt32Number>(count));
  for (size_t i = 0; i < count; ++i) {
    for (size_t c = 0; c < 3; ++c) {
      const int expected = samples[i * pixel + (stored == StoredColours::kGrey ? 0 : c)];
      if (std::abs(converted[i * pixel + c] - expected) > kTolerance) return false;
    }
  }
  return true;
}

// lcms2 converts 8-bit pixels at about 10 Mpx/s: a strip of tagged camera
// photos would take nearly twice as long as the same photos untagged. The
// profiles that photos carry (Adobe RGB, Display P3, ProPhoto, most camera
// and phone profiles) are matrix/TRC profiles, which convert as three
// curves, one 3x3 matrix and sRGB's own curve; a grey profile's conversion
// is one table of 256 values. Those two are done here, built from the
// profile's tags and checked against lcms2's transform on a grid of colours
// before use; every other profile goes through lcms2 itself.
class GreyTable final : public ColourTransform {
 public:
  GreyTable(const uint8_t table[256], int bytes_per_pixel) : bytes_per_pixel_(bytes_per_pixel) {
    std::copy(table, table + 256, table_);
  }

  void ConvertPixels(uint8_t* pixels, size_t count) const override {
    for (size_t i = 0; i < count; ++i, pixels += bytes_per_pixel_) {
      const uint8_t value = table_[pixels[0]];
      pixels[0] = value;
      pixels[1] = value;
      pixels[2] = value;
    }
  }
  void ConvertCmyk(const uint8_t*, uint8_t*, size_t) const override {}  // never for CMYK

 private:
  uint8_t table_[256];
  const int bytes_per_pixel_;
};

class MatrixShaper final : public ColourTransform {
 public:
  static constexpr int kEncodeSteps = 1 << 14;  // of linear light, finer than 8-bit sRGB's darkest
  static constexpr int kMatrixShift = 12;
  static constexpr int32_t kMatrixOne = 1 << kMatrixShift;

  // One stored value's share of the three outputs, in the pixel's byte
  // order (blue, green, red; the fourth lane is unused). A pixel is then
  // the sum of three table entries: no multiply, and four lanes at a time.
  using Lanes = int32_t __attribute__((vector_size(16)));

  explicit MatrixShaper(int bytes_per_pixel) : bytes_per_pixel_(bytes_per_pixel) {}

  void ConvertPixels(uint8_t* pixels, size_t count) const override {
    if (bytes_per_pixel_ == 4) {
      Convert<4>(pixels, count);
    } else {
      Convert<3>(pixels, count);
    }
  }
  void ConvertCmyk(const uint8_t*, uint8_t*, size_t) const override {}  // never for CMYK
  bool fixed_point() const override { return true; }

  // Fixed point: linear light in units of 1/kEncodeSteps, weighted by the
  // matrix in units of 1/kMatrixOne; blue's shares also hold the rounding.
  Lanes share_[3][256];  // indexed by the stored red, green and blue
  uint8_t encode_[kEncodeSteps + 1];

 private:
#if defined(QUILLON_SSE2_COLOUR)
  // Two pixels at a time: their six sums are clamped together, as 16-bit
  // lanes, which also lifts them out of the vector without sign extension.
  template <int kBytes>
  void Convert(uint8_t* pixels, size_t count) const {
    const uint8_t* encode = encode_;
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi16(kEncodeSteps);
    const auto linear = [this](const uint8_t* pixel) {
      const auto share = [this](int channel, uint8_t value) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(&share_[channel][value]));
      };
      const __m128i sum =
          _mm_add_epi32(_mm_add_epi32(share(0, pixel[2]), share(1, pixel[1])), share(2, pixel[0]));
      return _mm_srai_epi32(sum, kMatrixShift);
    };
    for (size_t i = 0; i < count; i += 2) {
      uint8_t* first = pixels + i * kBytes;
      uint8_t* second = i + 1 < count ? first + kBytes : first;  // an odd last pixel twice
      __m128i both = _mm_packs_epi32(linear(first), linear(second));
      both = _mm_min_epi16(_mm_max_epi16(both, zero), top);
      first[0] = encode[_mm_extract_epi16(both, 0)];
      first[1] = encode[_mm_extract_epi16(both, 1)];
      first[2] = encode[_mm_extract_epi16(both, 2)];
      second[0] = encode[_mm_extract_epi16(both, 4)];
      second[1] = encode[_mm_extract_epi16(both, 5)];
      second[2] = encode[_mm_extract_epi16(both, 6)];
    }
  }
#else
  template <int kBytes>
  void Convert(uint8_t* pixels, size_t count) const {
    const uint8_t* encode = encode_;
    const Lanes zero = {0, 0, 0, 0};
    const Lanes top = {kEncodeSteps, kEncodeSteps, kEncodeSteps, 0};
    for (size_t i = 0; i < count; ++i, pixels += kBytes) {
      Lanes linear =
          (share_[0][pixels[2]] + share_[1][pixels[1]] + share_[2][pixels[0]]) >> kMatrixShift;
      linear = linear < zero ? zero : linear;
      linear = linear > top ? top : linear;
      pixels[0] = encode[linear[0]];
      pixels[1] = encode[linear[1]];
      pixels[2] = encode[linear[2]];
    }
  }
#endif

  const int bytes_per_pixel_;
};

// The columns of a matrix/TRC profile's colorants (XYZ, adapted to D50).
bool ReadColorants(void* profile, double m[3][3]) {
  const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                   cmsSigBlueColorantTag};
  for (int c = 0; c < 3; ++c) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[c]));
    if (xyz == nullptr) return false;
    m[0][c] = xyz->X;
    m[1][c] = xyz->Y;
    m[2][c] = xyz->Z;
  }
  return true;
}

bool Invert(const double m[3][3], double out[3][3]) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (std::abs(det) < 1e-9) return false;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      out[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
    }
  }
  return true;
}

std::shared_ptr<MatrixShaper> BuildMatrixShaper(void* source, void* srgb, int bytes_per_pixel) {
  if (!cmsIsMatrixShaper(source)) return nullptr;
  double source_m[3][3], srgb_m[3][3], srgb_inverse[3][3];
  if (!ReadColorants(source, source_m) || !ReadColorants(srgb, srgb_m) ||
      !Invert(srgb_m, srgb_inverse)) {
    return nullptr;
  }
  int32_t matrix[3][3];  // linear sRGB from the profile's linear RGB
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += srgb_inverse[r][k] * source_m[k][c];
      // A photo profile's matrix entries stay well under 4 in magnitude,
      // which, with linear light under 2, keeps every sum of products
      // inside 32 bits; a damaged one goes to lcms2.
      if (!(std::abs(sum) <= 4)) return nullptr;
      matrix[r][c] = static_cast<int32_t>(std::lround(sum * MatrixShaper::kMatrixOne));
    }
  }
  auto shaper = std::make_shared<MatrixShaper>(bytes_per_pixel);
  const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (int c = 0; c < 3; ++c) {
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(source, curves[c]));
    if (curve == nullptr) return nullptr;
    for (int v = 0; v < 256; ++v) {
      const double linear = cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(v / 255.0));
      // A curve of a damaged or hostile profile may run far outside the
      // light it describes, or give no number: lcms2 converts by that one.
      if (!(linear >= -1 && linear <= 2)) return nullptr;
      const auto scaled = static_cast<int32_t>(std::lround(linear * MatrixShaper::kEncodeSteps));
      // Lanes in byte order: blue (sRGB row 2), green, red.
      const int32_t rounding = c == 2 ? MatrixShaper::kMatrixOne / 2 : 0;
      shaper->share_[c][v] =
          MatrixShaper::Lanes{matrix[2][c] * scaled + rounding, matrix[1][c] * scaled + rounding,
                              matrix[0][c] * scaled + rounding, 0};
    }
  }
  for (int i = 0; i <= MatrixShaper::kEncodeSteps; ++i) {
    const double linear = static_cast<double>(i) / MatrixShaper::kEncodeSteps;
    const double encoded =
        linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    shaper->encode_[i] = static_cast<uint8_t>(std::lround(std::clamp(encoded, 0.0, 1.0) * 255));
  }
  return shaper;
}

// Whether `fast` gives what lcms2's `transform` gives, to within one level,
// on a grid of colours (grey: on every value).
bool AgreesWithLcms(const ColourTransform& fast, void* transform, StoredColours stored,
                    int bytes_per_pixel) {
  const size_t pixel = static_cast<size_t>(bytes_per_pixel);
  std::vector<uint8_t> samples;
  constexpr int kSteps = 18;  // 0, 15, ... 255
  for (int i = 0; i < kSteps * kSteps * kSteps; ++i) {
    const uint8_t b = static_cast<uint8_t>(i % kSteps * 15);
    const uint8_t g = static_cast<uint8_t>(i / kSteps % kSteps * 15);
    const uint8_t r = static_cast<uint8_t>(i / (kSteps * kSteps) * 15);
    const uint8_t bgr[4] = {b, stored == StoredColours::kGrey ? b : g,
                            stored == StoredColours::kGrey ? b : r, 255};
    samples.insert(samples.end(), bgr, bgr + pixel);
  }
  if (stored == StoredColours::kGrey) {
    for (int v = 0; v < 256; ++v) samples.insert(samples.end(), pixel, static_cast<uint8_t>(v));
  }
  std::vector<uint8_t> reference(samples.size());
  std::vector<uint8_t> ours = samples;
  const size_t count = samples.size() / pixel;
  cmsDoTransform(transform, samples.data(), reference.data(), static_cast<cmsUInt32Number>(count));
  fast.ConvertPixels(ours.data(), count);
  for (size_t i = 0; i < count; ++i) {
    for (size_t c = 0; c < 3; ++c) {
      if (std::abs(ours[i * pixel + c] - reference[i * pixel + c]) > 1) return false;
    }
  }
  return true;
}

// The grey profile's conversion as lcms2 makes it, value by value, when it
// keeps greys grey.
std::shared_ptr<GreyTable> BuildGreyTable(void* transform, int bytes_per_pixel) {
  const size_t pixel = static_cast<size_t>(bytes_per_pixel);
  std::vector<uint8_t> values;
  for (int v = 0; v < 256; ++v) values.insert(values.end(), pixel, static_cast<uint8_t>(v));
  std::vector<uint8_t> converted(values.size());
  cmsDoTransform(transform, values.data(), converted.data(), 256);
  uint8_t table[256];
  for (int v = 0; v < 256; ++v) {
    const uint8_t* p = converted.data() + pixel * static_cast<size_t>(v);
    if (std::abs(p[0] - p[1]) > 1 || std::abs(p[2] - p[1]) > 1) return nullptr;
    table[v] = p[1];
  }
  return std::make_shared<GreyTable>(table, bytes_per_pixel);
}

std::string SpaceName(cmsColorSpaceSignature space) {
  switch (space) {
    case cmsSigGrayData:
      return "grey";
    case cmsSigRgbData:
      return "RGB";
    case cmsSigCmykData:
      return "CMYK";
    default:
      return "another colour space's";
  }
}

// The conversion that a profile asks for, or null with `*problem` saying
// why the profile cannot be used (null and no problem: none is needed).
std::shared_ptr<const ColourTransform> BuildTransform(std::span<const uint8_t> icc,
                                                      StoredColours stored, int bytes_per_pixel,
                                                      std::string* problem) {
  // lcms2 reads a profile's tags only when a transform needs them, so a
  // profile cut short is told by the size its header declares.
  const uint64_t declared = icc.size() < 4 ? 0
                                           : uint64_t{icc[0]} << 24 | uint64_t{icc[1]} << 16 |
                                                 uint64_t{icc[2]} << 8 | icc[3];
  if (declared > icc.size()) {
    *problem = "truncated after " + std::to_string(icc.size()) + " of its " +
               std::to_string(declared) + " bytes";
    return nullptr;
  }
  ProfileHandle source(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
  if (!source) {
    *problem = "damaged profile";
    return nullptr;
  }
  if (cmsGetColorSpace(source.get()) != ProfileSpace(stored)) {
    *problem = "a " + SpaceName(cmsGetColorSpace(source.get())) + " profile on " +
               SpaceName(ProfileSpace(stored)) + " pixels";
    return nullptr;
  }
  ProfileHandle srgb(cmsCreate_sRGBProfile());
  if (!srgb) return nullptr;
  const cmsUInt32Number output = bytes_per_pixel == 4 ? TYPE_BGRA_8 : TYPE_BGR_8;
  TransformHandle transform(cmsCreateTransform(source.get(), InputFormat(stored, bytes_per_pixel),
                                               srgb.get(), output, INTENT_RELATIVE_COLORIMETRIC,
                                               kTransformFlags));
  if (!transform) {
    *problem = "lcms2 cannot convert from it";
    return nullptr;
  }
  const bool cmyk = stored == StoredColours::kCmyk || stored == StoredColours::kCmykUninverted;
  if (!cmyk && IsIdentity(transform.get(), stored, bytes_per_pixel)) return nullptr;
  std::shared_ptr<ColourTransform> fast;
  if (stored == StoredColours::kGrey) fast = BuildGreyTable(transform.get(), bytes_per_pixel);
  if (stored == StoredColours::kRgb)
    fast = BuildMatrixShaper(source.get(), srgb.get(), bytes_per_pixel);
  if (fast && AgreesWithLcms(*fast, transform.get(), stored, bytes_per_pixel)) return fast;
  const int input_bytes = cmyk ? 4 : bytes_per_pixel;
  return std::make_shared<LcmsTransform>(std::move(transform), input_bytes, bytes_per_pixel);
}

// Photos from one camera or phone carry the same profile bytes, so the
// bytes themselves (with what they are asked to convert) are the key; a
// profile that needs no conversion is remembered as null. The cache is
// bounded: a folder of many differently tagged files only rebuilds. A
// profile that cannot be used is remembered with why, which every file
// that carries it is warned of.
class TransformCache {
 public:
  std::shared_ptr<const ColourTransform> Find(std::span<const uint8_t> icc, StoredColours stored,
                                              int bytes_per_pixel, std::string* problem) {
    std::string key(reinterpret_cast<const char*>(icc.data()), icc.size());
    key.push_back(static_cast<char>(stored));
    key.push_back(static_cast<char>(bytes_per_pixel));
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = transforms_.find(key);
    if (found != transforms_.end()) {
      *problem = found->second.problem;
      return found->second.transform;
    }
    constexpr size_t kMaxEntries = 64;
    if (transforms_.size() >= kMaxEntries) transforms_.clear();
    auto transform = BuildTransform(icc, stored, bytes_per_pixel, problem);
    transforms_.emplace(std::move(key), Entry{transform, *problem});
    return transform;
  }

 private:
  struct Entry {
    std::shared_ptr<const ColourTransform> transform;
    std::string problem;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> transforms_;
};

TransformCache& Cache() {
  static TransformCache* cache = new TransformCache;  // used by workers up to exit
  return *cache;
}

struct CurveFreer {
  void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using CurveHandle = std::unique_ptr<cmsToneCurve, CurveFreer>;

// The H.273 transfer curves as lcms2 curves: the sRGB and BT.709 shapes
// (a power law above a linear knee, lcms2's parametric type 4) and pure
// power laws. Null for the curves of HDR and log video.
CurveHandle TransferCurve(int transfer) {
  switch (transfer) {
    case 2:     // unspecified: taken as sRGB, as browsers do
    case 13: {  // IEC 61966-2-1 (sRGB)
      const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
      return CurveHandle(cmsBuildParametricToneCurve(nullptr, 4, srgb));
    }
    case 1:     // BT.709
    case 6:     // BT.601
    case 14:    // BT.2020, 10 bits
    case 15: {  // BT.2020, 12 bits
      const cmsFloat64Number bt709[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
      return CurveHandle(cmsBuildParametricToneCurve(nullptr, 4, bt709));
    }
    case 4:
      return CurveHandle(cmsBuildGamma(nullptr, 2.2));
    case 5:
      return CurveHandle(cmsBuildGamma(nullptr, 2.8));
    case 8:
      return CurveHandle(cmsBuildGamma(nullptr, 1.0));
    default:
      return nullptr;
  }
}

}  // namespace

std::shared_ptr<const ColourTransform> FindColourTransform(std::span<const uint8_t> icc,
                                                           StoredColours stored,
                                                           int bytes_per_pixel) {
  if (icc.empty() || !ColourManagementEnabled()) return nullptr;
  if (bytes_per_pixel != 3 && bytes_per_pixel != 4) return nullptr;
  std::string problem;
  std::shared_ptr<const ColourTransform> transform;
  if (icc.size() > kMaxProfileBytes) {
    // Parsing (and keying the cache by) a profile of hundreds of MB costs
    // seconds and its size again in memory, for what is at most a few
    // hundred KB in any real file.
    problem = "a profile of " + std::to_string(icc.size() >> 20) + " MB, more than the " +
              std::to_string(kMaxProfileBytes >> 20) + " MB that Quillon reads";
  } else {
    transform = Cache().Find(icc, stored, bytes_per_pixel, &problem);
  }
  if (!problem.empty()) {
    const std::string warning = "colour profile ignored: " + problem;
    ReportReadWarning(ReadingFile::Current(), warning.c_str());
  }
  return transform;
}

void ConvertImageColours(const ColourTransform* transform, Image& image) {
  if (transform == nullptr) return;
  const size_t width = static_cast<size_t>(image.width());
  for (int y = 0; y < image.height(); ++y) transform->ConvertPixels(image.Row(y), width);
}

std::vector<uint8_t> BuildRgbProfile(const float primaries_xy[8], int transfer) {
  CurveHandle curve = TransferCurve(transfer);
  if (!curve) return {};
  const cmsCIExyY white{primaries_xy[6], primaries_xy[7], 1.0};
  const cmsCIExyYTRIPLE primaries{{primaries_xy[0], primaries_xy[1], 1.0},
                                  {primaries_xy[2], primaries_xy[3], 1.0},
                                  {primaries_xy[4], primaries_xy[5], 1.0}};
  cmsToneCurve* curves[3] = {curve.get(), curve.get(), curve.get()};
  ProfileHandle profile(cmsCreateRGBProfile(&white, &primaries, curves));
  if (!profile) return {};
  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(profile.get(), nullptr, &size) || size == 0) return {};
  std::vector<uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) return {};
  return bytes;
}

void SetColourManagement(bool enabled) { colour_management.store(enabled); }

bool ColourManagementEnabled() { return colour_management.load(); }

}  // namespace quillon
