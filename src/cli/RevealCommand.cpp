#include "cli/RevealCommand.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "cli/Passphrase.h"
#include "cli/PictureFile.h"
#include "cli/StoredName.h"
#include "cli/TerminalProgress.h"
#include "engine/FileContent.h"
#include "engine/Operation.h"
#include "engine/Texts.h"
#include "keys/PRNG.h"
#include "platform/InputFile.h"
#include "platform/OutputFile.h"

namespace korvanta {

namespace {

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

void SetupReveal(CLI::App& app, TRevealOptions& options, const TCliContext& context)
{
    CLI::App* reveal = app.add_subcommand("reveal", "Reveal the file hidden in the picture STEGO");
    reveal->add_option("STEGO", options.Stego, "BMP picture that holds a hidden file")->required();
    CLI::Option* output = reveal->add_option("-o,--output", options.Output, "write the revealed file as OUT");
    CLI::Option* directory = reveal->add_option(
        "-d,--directory", options.Directory, "write the revealed file under its stored name into DIR (default: .)");
    output->excludes(directory);
    reveal->add_flag("-f,--force", options.Force,
                     "replace an existing file, and write the bytes even when the header looks like a wrong "
                     "passphrase");
    reveal->add_option("--passphrase-file", options.PassphraseFile, "read the passphrase from FILE (- for standard input)");
    reveal->footer(kPassphraseNote);
    reveal->callback([&options, &context] { RunReveal(options, context); });
}

void RunReveal(const TRevealOptions& options, const TCliContext& context)
{
    const TInputFile stego(options.Stego);
    TPictureFile picture(stego);
    const TPassphrase passphrase(ObtainPassphrase(options.PassphraseFile, false));

    TKeystream keystream;
    keystream.init_PRNG(passphrase.Text());
    TOperationEngine engine;
    TExtractResult record = picture.ReadRecordHeader(engine, keystream);
    keystream.Close_PRNG();

    if (record.DataSize < 0)
        throw ECliFailure(std::string(kNothingHiddenText) + ": \"" + options.Stego +
                          "\" holds no hidden file for this passphrase.");
    const bool implausible = record.UsedFallback || HasControlCharacters(record.StoredName);
    if (implausible && !options.Force)
        throw ECliFailure("No hidden file found in \"" + options.Stego +
                          "\" with this passphrase (its header does not read plausibly); nothing was written. "
                          "--force writes the bytes read anyway.");

    std::string target;
    if (options.Output) {
        target = *options.Output;
    } else {
        const std::optional<std::string> name = SanitizeStoredName(record.StoredName);
        if (!name)
            throw ECliFailure("The stored name \"" + PrintableName(record.StoredName) +
                              "\" cannot name a file; give one with -o FILE.");
        target = JoinPath(options.Directory.value_or(""), *name);
    }
    const std::unique_ptr<TOutputFile> output = OpenOutput(target, options.Force, kRevealedMode);

    TTerminalProgressHost host(context.ProgressOnStderr);
    host.SetLabel("revealing");
    TFileContentSink sink(*output);
    picture.ExtractContent(engine, host, record, sink);
    CommitOutput(*output);
    host.Finish();

    std::cout << "Revealed: " << PrintableName(record.StoredName) << " (" << record.DataSize << " bytes) -> "
              << target << "\n";
}

}  // namespace korvanta
