#include "cli/CliApp.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>
#include <regex>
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

// CLI11's messages for the command lines it refuses, as its sources word
// them, and korvanta-cli's words for each (the captured parts in order).
struct TParseMessage {
    const char* Pattern;
    const char* English;
};
const TParseMessage kParseMessages[] = {
    {"The following arguments? (?:was|were) not expected: (.*)", TrLater("unexpected argument: {0}")},
    {"(.*) is required", TrLater("{0} is required")},
    {"(.*): ([0-9]+) required (.*) missing", TrLater("{0} needs a value ({2})")},
    {"(.*) excludes (.*)", TrLater("{0} cannot be given together with {1}")},
    {"(.*) requires (.*)", TrLater("{0} needs {1} as well")},
    {"(.*): too many inputs for a flag", TrLater("{0} takes no value")},
    {"(.*): At Most ([0-9]+) required but received ([0-9]+)", TrLater("{0} is given more than once")},
    {"Could not convert: (.*) = (.*)", TrLater("{0} does not take the value {1}")},
};
// What korvanta-cli says of a message no pattern matches.
constexpr const char* kCommandLineRefused = TrLater("the command line cannot be used as given.");

// A refusal of CLI11's in the run's language: its own English message where
// that is the language.
std::string ParseErrorText(const CLI::ParseError& error)
{
    const std::string message = error.what();
    if (!HasTranslation(kCommandLineRefused)) return message;
    for (const TParseMessage& known : kParseMessages) {
        std::smatch parts;
        if (!std::regex_match(message, parts, std::regex(known.Pattern))) continue;
        std::vector<std::string> values;
        for (std::size_t i = 1; i < parts.size(); ++i) values.push_back(parts[i].str());
        values.resize(3);
        return Fill(Tr(known.English), {values[0], values[1], values[2]});
    }
    return Tr(kCommandLineRefused);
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
    CLI::App app{Tr("korvanta-cli: hides a file in the pixels of a BMP or PNG picture and reveals it again."),
                 "korvanta-cli"};
    // The headings of --help, and the groups every command's options and
    // the commands are listed under, in the run's language; the
    // subcommands take them over from app.
    const std::shared_ptr<CLI::Formatter> formatter = std::make_shared<CLI::Formatter>();
    formatter->label("Usage", Tr("Usage"));
    formatter->label("OPTIONS", Tr("OPTIONS"));
    formatter->label("SUBCOMMAND", Tr("SUBCOMMAND"));
    formatter->label("Positionals", Tr("Positionals"));
    formatter->label("REQUIRED", Tr("REQUIRED"));
    formatter->label("Excludes", Tr("Excludes"));
    formatter->label("Needs", Tr("Needs"));
    app.formatter(formatter);
    app.option_defaults()->group(Tr("Options"));
    app.set_help_flag("-h,--help", Tr("Print this help message and exit"));
    app.set_version_flag("-V,--version", std::string("korvanta-cli ") + kVersion,
                         Tr("Display program version information and exit"));
    app.require_subcommand(1, 1);
    app.footer(Tr(kPassphraseNote));

    TCliContext context;
    context.ProgressOnStderr = ::isatty(STDERR_FILENO) == 1;
    context.InputIsTerminal = ::isatty(STDIN_FILENO) == 1;
    context.OutputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    context.SealCost = sealCost;
    THideOptions hide;
    TRevealOptions reveal;
    TInfoOptions info;
    // A command line that starts with its command parses and runs that one
    // alone (a second command's name is only ever an argument of the first),
    // so the others are not built: their options and help texts would cost
    // every short run for nothing. help and the options of korvanta-cli
    // itself need them all.
    const std::string_view named = argc >= 2 && IsCommand(argv[1]) ? argv[1] : "";
    if (named.empty() || named == "hide") SetupHide(app, hide, context);
    if (named.empty() || named == "reveal") SetupReveal(app, reveal, context);
    if (named.empty() || named == "info") SetupInfo(app, info, context);
    for (CLI::App* command : app.get_subcommands({})) {
        command->group(Tr("Subcommands"));
        // A subcommand's help flag is made before it takes over app's group.
        command->get_help_ptr()->group(Tr("Options"));
    }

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
        return UsageError(ParseErrorText(e));
    } catch (const ECliUsage& e) {
        return UsageError(e.what());
    }
    FinishStandardOutput();
    return kExitOk;
}

}  // namespace korvanta
