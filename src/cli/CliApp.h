#pragma once
// The whole of korvanta-cli but its error trap: builds the command line of
// the three subcommands, parses it (usage errors print their line and give
// kExitUsage; --help, help and --version print and give kExitOk), runs the
// chosen subcommand through its callback, raising its errors, and makes sure
// that what was printed on standard output arrived there.

#include "seal/Container.h"

namespace korvanta {

// sealCost: the key-derivation cost of files a hide seals; korvanta-cli
// always gives the default, a benchmark a lower one.
int RunKorvantaCli(int argc, char** argv, TSealCost sealCost = kDefaultSealCost);

// Keeps the process out of core dumps and from being read by other processes
// of its user, since it holds passphrases and secrets: not dumpable, and a
// core size limit of 0.
void KeepSecretsOutOfCoreDumps();

}  // namespace korvanta
