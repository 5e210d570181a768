#pragma once
// The whole of korvanta-cli but its error trap: builds the command line of
// the three subcommands, parses it (usage errors print their line and give
// kExitUsage; --help and --version print and give kExitOk) and runs the
// chosen subcommand through its callback, raising its errors.

namespace korvanta {

int RunKorvantaCli(int argc, char** argv);

}  // namespace korvanta
