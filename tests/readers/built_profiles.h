// ICC profiles built with lcms2 for the colour tests, as a file would
// carry them.
#ifndef QUILLON_TESTS_READERS_BUILT_PROFILES_H_
#define QUILLON_TESTS_READERS_BUILT_PROFILES_H_

#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace quillon::testing {

// Display P3 as phones tag their photos, built from its primaries.
cmsHPROFILE DisplayP3Profile();

// Display P3's primaries with a curve that runs far past full light, as a
// damaged profile's may: (1000 x)^1.
cmsHPROFILE RunawayCurveProfile();

// The profile as the bytes of an ICC file.
std::vector<uint8_t> ProfileBytes(cmsHPROFILE profile);

}  // namespace quillon::testing

#endif  // QUILLON_TESTS_READERS_BUILT_PROFILES_H_
