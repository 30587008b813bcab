// quillon-strip: makes an image strip from files without any window.
#include <iostream>
#include <string>
#include <vector>

#include "cli/strip_command.h"
#include "imagefiles/codec_registry.h"

int main(int argc, char** argv) {
  quillon::RegisterImageCodecs();
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = quillon::RunStripProgram(args, std::cout, std::cerr);
  std::cout.flush();
  return std::cout.fail() ? quillon::kExitFailure : status;
}
