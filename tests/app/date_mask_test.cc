/*
 * Checks that percent tokens in a mask become zero-padded date and time fields while other
 * characters are copied, and that the build text carries its start time down to the minute.
 */
#include "app/date_mask.h"

#include <gtest/gtest.h>

#include "app/startup.h"

namespace quillon {
namespace {

struct MaskCase {
  const char* mask;
  const char* expected;
};

class FormatDateMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(FormatDateMaskTest, WritesTokensAndCopiesTheRest) {
  const LocalDateTime when{2024, 3, 5, 9, 7, 4};
  EXPECT_EQ(FormatDateMask(when, GetParam().mask), GetParam().expected);
}

// Single-digit fields make lost padding visible: month 3 must read 03. In "%yyy" the two-digit
// year matches and the third y is copied, giving 24y. In "%%mm" the first percent sign is copied
// and %mm still becomes 03.
INSTANTIATE_TEST_SUITE_P(Masks, FormatDateMaskTest,
                         ::testing::Values(MaskCase{"%yyyy/%mm/%dd %hh:%ii", "2024/03/05 09:07"},
                                           MaskCase{"%yyyy-%mm-%dd_%hh%ii%ss", "2024-03-05_090704"},
                                           MaskCase{"%YYYY-%Mm-%DD %HH%II%SS", "2024-03-05 090704"},
                                           MaskCase{"%yy", "24"}, MaskCase{"%yyy", "24y"},
                                           MaskCase{"100% %x %", "100% %x %"}, MaskCase{"", ""},
                                           MaskCase{"%%mm", "%03"}));

TEST(FormatDateMaskTest, PadsSmallYearsAndKeepsLateHours) {
  EXPECT_EQ(FormatDateMask({987, 12, 31, 23, 59, 58}, "%yyyy|%yy|%hh:%ii:%ss"), "0987|87|23:59:58");
}

TEST(BuildTextTest, NamesVersionAndStartMinute) {
  EXPECT_EQ(MakeBuildText({2024, 3, 5, 9, 7, 59}), "Quillon GFX - v0.3 Build: 2024/03/05 09:07");
}

}  // namespace
}  // namespace quillon
