// korvanta-cli whose hide seals at the cheapest key-derivation cost, for
// bench/cli_bench.sh: a sealed hide less its key derivation, timed directly.
// Everything else (parsing, reading, sealing, laying, writing) is korvanta-cli's
// own code; a reveal reads the cost from the container, so the ordinary
// korvanta-cli opens what this one sealed just as cheaply. Never installed.

#include <cstdio>
#include <exception>

#include "cli/CliApp.h"
#include "cli/CommandSupport.h"
#include "cli/Translate.h"

// Starts as korvanta-cli's main does, so that both pay the same start-up.
int main(int argc, char** argv)
{
    korvanta::KeepSecretsOutOfCoreDumps();
    korvanta::SetUpLanguage();
    try {
        return korvanta::RunKorvantaCli(argc, argv, korvanta::kMinSealCost);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quick_seal_cli: %s\n", e.what());
    }
    return korvanta::kExitFailure;
}
