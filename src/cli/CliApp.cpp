#include "cli/CliApp.h"

#include <unistd.h>

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "cli/HideCommand.h"
#include "cli/InfoCommand.h"
#include "cli/RevealCommand.h"
#include "platform/Version.h"

namespace korvanta {

int RunKorvantaCli(int argc, char** argv)
{
    CLI::App app{"korvanta-cli: hides a file in the pixels of a BMP picture and reveals it again."};
    app.set_version_flag("--version", std::string("korvanta-cli ") + kVersion);
    app.require_subcommand(1, 1);
    app.footer(kPassphraseNote);

    TCliContext context;
    context.ProgressOnStderr = ::isatty(STDERR_FILENO) == 1;
    THideOptions hide;
    TRevealOptions reveal;
    TInfoOptions info;
    SetupHide(app, hide, context);
    SetupReveal(app, reveal, context);
    SetupInfo(app, info, context);

    // The chosen subcommand's callback runs inside parse; its errors pass
    // through to the caller.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        std::cerr << "korvanta-cli: " << e.what() << "\nRun 'korvanta-cli --help' for usage.\n";
        return kExitUsage;
    }
    return kExitOk;
}

}  // namespace korvanta
