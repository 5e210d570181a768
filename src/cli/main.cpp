// korvanta-cli: hide, reveal and info for BMP and PNG pictures from the command line.

#include <cstdio>
#include <exception>
#include <new>

#include "cli/CliApp.h"
#include "cli/CommandSupport.h"
#include "cli/Translate.h"

int main(int argc, char** argv)
{
    korvanta::KeepSecretsOutOfCoreDumps();
    korvanta::SetUpLanguage();
    try {
        return korvanta::RunKorvantaCli(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "korvanta-cli: %s\n", korvanta::Tr("out of memory."));
    } catch (const std::exception& e) {
        korvanta::ReportFailure(e);
    }
    return korvanta::kExitFailure;
}
