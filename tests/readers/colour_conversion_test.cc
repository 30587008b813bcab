// Our conversion of matrix/TRC profiles against lcms2. The test is also
// built with the conversion's portable loop, which machines without SSE2
// run, so that both loops are held to the same answers.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "imagefiles/colour_profile.h"
#include "tests/readers/built_profiles.h"

namespace quillon::testing {
namespace {

// Our conversion of a matrix/TRC profile gives what lcms2 gives, to within
// one level, on colours from all over the cube; an odd count ends on a
// lone pixel, and the fourth byte is never touched. Display P3 goes
// through our fixed point; a profile whose curve would overflow it is
// converted by lcms2 itself.
TEST(ColourProfileTest, ConversionAgreesWithLcmsAndLeavesTheFourthByte) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  for (const bool runaway : {false, true}) {
    cmsHPROFILE built = runaway ? RunawayCurveProfile() : DisplayP3Profile();
    // As a file carries it: the reference reads the same bytes.
    const std::vector<uint8_t> icc = ProfileBytes(built);
    cmsCloseProfile(built);
    cmsHPROFILE profile =
        cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    for (const int bytes : {3, 4}) {
      std::shared_ptr<const ColourTransform> ours =
          FindColourTransform(icc, StoredColours::kRgb, bytes);
      ASSERT_TRUE(ours) << bytes;
      EXPECT_EQ(ours->fixed_point(), !runaway) << bytes;
      const cmsUInt32Number format = bytes == 4 ? TYPE_BGRA_8 : TYPE_BGR_8;
      cmsHTRANSFORM lcms =
          cmsCreateTransform(profile, format, srgb, format, INTENT_RELATIVE_COLORIMETRIC,
                             cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
      for (const size_t count : {size_t{1}, size_t{2}, size_t{4099}}) {
        std::vector<uint8_t> stored(count * bytes);
        for (size_t i = 0; i < count; ++i) {
          const uint32_t colour = static_cast<uint32_t>(i * 2654435761u) >> 8;
          for (int c = 0; c < bytes; ++c) {
            stored[i * bytes + c] =
                c < 3 ? static_cast<uint8_t>(colour >> (8 * c)) : static_cast<uint8_t>(i);
          }
        }
        std::vector<uint8_t> want(stored.size());
        cmsDoTransform(lcms, stored.data(), want.data(), static_cast<cmsUInt32Number>(count));
        std::vector<uint8_t> got = stored;
        ours->ConvertPixels(got.data(), count);
        int off = 0;
        for (size_t i = 0; i < got.size(); ++i) {
          const bool alpha = i % bytes == 3;
          off += alpha ? got[i] != stored[i] : std::abs(got[i] - want[i]) > 1;
        }
        EXPECT_EQ(off, 0) << bytes << " bytes, " << count << " pixels";
      }
      cmsDeleteTransform(lcms);
    }
    cmsCloseProfile(profile);
  }
  cmsCloseProfile(srgb);
}

}  // namespace
}  // namespace quillon::testing
