// korvanta-cli: hide, reveal and info for BMP pictures from the command line.

#include "cli/Commands.h"

int main(int argc, char** argv) { return korvanta::RunKorvantaCli(argc, argv); }
