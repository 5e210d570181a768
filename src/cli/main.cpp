// korvanta-cli: hide, reveal and info for BMP and PNG pictures from the command line.

#include <cstdio>
#include <exception>
#include <new>

#include "cli/CliApp.h"
#include "cli/CommandSupport.h"
#include "cli/StoredName.h"

int main(int argc, char** argv)
{
    korvanta::KeepSecretsOutOfCoreDumps();
    try {
        return korvanta::RunKorvantaCli(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("korvanta-cli: out of memory.\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvanta-cli: %s\n", korvanta::PrintableText(e.what()).c_str());
    }
    return korvanta::kExitFailure;
}
