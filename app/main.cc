// Quillon GFX: builds an image strip from the files dropped on its slots.
#include "app/startup.h"
#include "fileio/temporary_cleanup.h"

int main(int argc, char** argv) {
  // A save cut short by SIGINT, SIGTERM or SIGHUP leaves no temporary file.
  quillon::InstallTemporaryFileCleanup();
  return quillon::RunProgram(argc, argv);
}
