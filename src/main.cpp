// Program start: module start-ups (the folder module last), the resident
// windows in their fixed order, then the main loop.
#include "app/program.h"

int main(int argc, char** argv) { return MainProgram(argc, argv); }
