// quillon-strip: makes an image strip from files without any window.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/strip_command.h"
#include "imagefiles/codec_registry.h"

int main(int argc, char** argv) {
  quillon::RegisterImageCodecs();
  std::vector<std::string> args(argv + 1, argv + argc);
  // The progress line is for people watching a terminal; scripts that
  // capture the messages see exactly what they always saw.
  const int status =
      quillon::RunStripProgram(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
  std::cout.flush();
  return std::cout.fail() ? quillon::kExitFailure : status;
}
