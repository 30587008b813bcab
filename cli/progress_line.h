// The one-line progress indicator that quillon-strip shows on a terminal.
#ifndef QUILLON_CLI_PROGRESS_LINE_H_
#define QUILLON_CLI_PROGRESS_LINE_H_

#include <ostream>

namespace quillon {

// Rewrites one line of `out` with the percentage done, like curl or wget, and
// ends the line when the work is over so that later messages start clean.
class ProgressLine {
 public:
  explicit ProgressLine(std::ostream& out) : out_(out) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { End(); }

  // Shows `fraction_done` (0 to 1) when its whole percentage has changed.
  void Show(double fraction_done);
  // Ends the line, if one was shown.
  void End();

 private:
  std::ostream& out_;
  int shown_percent_ = -1;
};

}  // namespace quillon

#endif  // QUILLON_CLI_PROGRESS_LINE_H_
