// Local date and time written through a mask of %-tokens.
#ifndef QUILLON_APP_DATE_MASK_H_
#define QUILLON_APP_DATE_MASK_H_

#include <string>
#include <string_view>

namespace quillon {

struct LocalDateTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Replaces %yyyy, %yy, %mm, %dd, %hh, %ii and %ss (in any letter case) with
// the four-digit year, the year's last two digits, month, day, hour (00-23),
// minute and second, two-digit values zero-padded; every other character is
// copied as it stands.
std::string FormatDateMask(const LocalDateTime& when, std::string_view mask);

}  // namespace quillon

#endif  // QUILLON_APP_DATE_MASK_H_
