/*
 * Redraws a percentage in place by starting each update with a carriage return.
 */
#include "cli/progress_line.h"

#include <algorithm>
#include <cmath>

namespace quillon {

void ProgressLine::Show(double fraction_done) {
  const int percent = static_cast<int>(std::floor(std::clamp(fraction_done, 0.0, 1.0) * 100.0));
  if (percent == shown_percent_) return;
  shown_percent_ = percent;
  out_ << "\rquillon-strip: " << percent << "%" << std::flush;
}

void ProgressLine::End() {
  if (shown_percent_ < 0) return;
  out_ << "\n" << std::flush;
  // Makes a second End, such as the destructor's, write nothing.
  shown_percent_ = -1;
}

}  // namespace quillon
