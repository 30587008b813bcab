/*
 * Builds RGB profiles in memory from a white point, primaries and one curve shared by the three
 * channels, and serialises a profile to bytes without closing it; closing stays with the caller.
 */
#include "tests/readers/built_profiles.h"

namespace quillon::testing {

cmsHPROFILE DisplayP3Profile() {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  // Gamma, a, b, c, d: (a x + b)^2.4 from 0.04045 up, c x below, so 0.04 gives about 0.0031.
  const cmsFloat64Number srgb_curve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb_curve);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE p3 = cmsCreateRGBProfile(&white, &primaries, curves);
  // The profile keeps its own copy, and the three entries are one pointer, so one free is right.
  cmsFreeToneCurve(curve);
  return p3;
}

std::vector<uint8_t> ProfileBytes(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  // Without a buffer this only reports the size to allocate.
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> icc(size);
  cmsSaveProfileToMem(profile, icc.data(), &size);
  return icc;
}

cmsHPROFILE RunawayCurveProfile() {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  // Gamma, a, b: an input of 0.001 already gives 1.0, and 0.5 gives 500.
  const cmsFloat64Number runaway[3] = {1.0, 1000.0, 0.0};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 2, runaway);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  return profile;
}

}  // namespace quillon::testing
