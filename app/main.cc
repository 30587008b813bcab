// Quillon GFX: builds an image strip from the files dropped on its slots.
#include "app/startup.h"

int main(int argc, char** argv) { return quillon::RunProgram(argc, argv); }
