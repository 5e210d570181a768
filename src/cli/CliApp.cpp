#include "cli/CliApp.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "cli/HideCommand.h"
#include "cli/InfoCommand.h"
#include "cli/RevealCommand.h"
#include "cli/StoredName.h"
#include "cli/Translate.h"
#include "platform/Version.h"

namespace korvanta {

namespace {

constexpr std::string_view kCommands[] = {"hide", "reveal", "info"};

bool IsCommand(std::string_view word)
{
    for (const std::string_view command : kCommands)
        if (word == command) return true;
    return false;
}

int UsageError(const std::string& message)
{
    std::cerr << "korvanta-cli: " << PrintableText(message) << '\n' << Tr("Run 'korvanta-cli --help' for usage.")
              << '\n';
    return kExitUsage;
}

std::string UnknownCommand(std::string_view word)
{
    return Fill(Tr("unknown command '{0}'; the commands are hide, reveal and info."), {word});
}

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer inspects the process at exit from a helper that the kernel
// lets in only while the process is dumpable.
void LetTheLeakCheckIn() { ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0); }
#endif

}  // namespace

void KeepSecretsOutOfCoreDumps()
{
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
#if defined(__SANITIZE_ADDRESS__)
    std::atexit(LetTheLeakCheckIn);
#endif
}

int RunKorvantaCli(int argc, char** argv, TSealCost sealCost)
{
    RouteStandardOutput();
    CLI::App app{"korvanta-cli: hides a file in the pixels of a BMP or PNG picture and reveals it again.", "korvanta-cli"};
    app.set_version_flag("-V,--version", std::string("korvanta-cli ") + kVersion);
    app.require_subcommand(1, 1);
    app.footer(kPassphraseNote);

    TCliContext context;
    context.ProgressOnStderr = ::isatty(STDERR_FILENO) == 1;
    context.InputIsTerminal = ::isatty(STDIN_FILENO) == 1;
    context.OutputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    context.SealCost = sealCost;
    THideOptions hide;
    TRevealOptions reveal;
    TInfoOptions info;
    SetupHide(app, hide, context);
    SetupReveal(app, reveal, context);
    SetupInfo(app, info, context);

    // What CLI11 would call "a subcommand is required": said plainly.
    if (argc < 2) return UsageError(Tr("no command given; the commands are hide, reveal and info."));
    const std::string_view first = argv[1];
    if (first == "help") {
        if (argc == 2) {
            std::cout << app.help();
        } else if (argc == 3 && IsCommand(argv[2])) {
            std::cout << app.get_subcommand(argv[2])->help(app.get_name());
        } else {
            return UsageError(argc == 3 ? UnknownCommand(argv[2]) : Tr("help takes at most one command."));
        }
        FinishStandardOutput();
        return kExitOk;
    }
    if (!first.starts_with('-') && !IsCommand(first)) return UsageError(UnknownCommand(first));

    // The chosen subcommand's callback runs inside parse; its errors pass
    // through to the caller, but for the usage errors it finds.
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            const int code = app.exit(e);
            FinishStandardOutput();
            return code;
        }
        return UsageError(e.what());
    } catch (const ECliUsage& e) {
        return UsageError(e.what());
    }
    FinishStandardOutput();
    return kExitOk;
}

}  // namespace korvanta
