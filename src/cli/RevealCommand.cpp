#include "cli/RevealCommand.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "cli/CommandOutput.h"
#include "cli/Passphrase.h"
#include "cli/PictureFile.h"
#include "cli/StoredName.h"
#include "cli/Streams.h"
#include "cli/TerminalProgress.h"
#include "engine/Operation.h"
#include "engine/Texts.h"
#include "keys/PRNG.h"
#include "platform/BmpLayout.h"
#include "platform/InputFile.h"

namespace korvanta {

namespace {

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Usage errors, found before anything is read.
void CheckUsage(const TRevealOptions& options, const TCliContext& context)
{
    if (options.Force && !options.Output)
        throw ECliUsage("--force replaces only a file named with -o; a file revealed under its stored name never "
                        "replaces one.");
    if (options.Raw && !options.Output)
        throw ECliUsage("--raw writes the bytes read only to a file named with -o (or - for standard output).");
    if (options.Stego == kStandardStreamArgument) RefusePassphraseFromCarriedInput(options.PassphraseFile, "the picture");
    RefusePictureFromTerminal(options.Stego, context);
    if (options.Output) RefuseBinaryToTerminal(*options.Output, context);
}

TOutputRules RevealedFileRules(bool replace, bool underStoredName)
{
    TOutputRules rules;
    rules.Replace = replace;
    rules.UnderStoredName = underStoredName;
    rules.Mode = kRevealedMode;
    return rules;
}

// Revealed content as it is read, straight to the output.
class TOutputSink final : public TContentSink {
public:
    explicit TOutputSink(TCommandOutput& output) : output_(output) {}
    void Write(const std::uint8_t* data, std::size_t size) override
    {
        output_.Write(std::span<const std::uint8_t>(data, size));
    }

private:
    TCommandOutput& output_;
};

}  // namespace

void SetupReveal(CLI::App& app, TRevealOptions& options, const TCliContext& context)
{
    CLI::App* reveal = app.add_subcommand("reveal", "Reveal the file hidden in the picture STEGO");
    reveal->add_option("STEGO", options.Stego, "BMP picture that holds a hidden file; - reads it from standard input")
        ->required()
        ->type_name("");
    CLI::Option* output = reveal->add_option(
        "-o,--output", options.Output, "write the revealed file as OUT, never replacing one without --force; - writes it to standard output")
        ->type_name("OUT");
    CLI::Option* directory =
        reveal
            ->add_option("-d,--directory", options.Directory,
                         "write the revealed file under its stored name into DIR (default: the working folder); "
                         "it never replaces a file there")
            ->type_name("DIR");
    output->excludes(directory);
    reveal->add_flag("-f,--force", options.Force, "replace OUT if it exists (only with -o)");
    reveal->add_flag("--raw", options.Raw,
                     "write the bytes read even when the header does not read plausibly, as with a wrong "
                     "passphrase (only with -o)");
    reveal->add_option("--passphrase-file", options.PassphraseFile, "read the passphrase from FILE (- for standard input)")
        ->type_name("FILE");
    reveal->footer(kPassphraseNote);
    reveal->callback([&options, &context] { RunReveal(options, context); });
}

void RunReveal(const TRevealOptions& options, const TCliContext& context)
{
    CheckUsage(options, context);
    std::unique_ptr<TInputSource> stego;
    if (options.Stego == kStandardStreamArgument)
        stego = std::make_unique<TMemoryInput>(kStandardInputName, ReadStandardInput(bmp::kMaxFileBytes));
    else
        stego = std::make_unique<TInputFile>(options.Stego);
    const std::string stegoName = stego->Path();
    TPictureFile picture(*stego);
    // A target named with -o is opened before the passphrase is asked, so
    // that a taken name or an unwritable folder is said at once.
    std::unique_ptr<TCommandOutput> output;
    if (options.Output) output = OpenOutput(*options.Output, false, RevealedFileRules(options.Force, false));

    TPassphraseRequest request;
    request.File = options.PassphraseFile;
    TPassphrase passphrase = ObtainPassphrase(request);
    TKeystream keystream;
    keystream.init_PRNG(passphrase.Text());
    passphrase.Clear();
    TOperationEngine engine;
    TExtractResult record = picture.ReadRecordHeader(engine, keystream);
    keystream.Close_PRNG();

    if (record.DataSize < 0)
        throw ECliFailure(std::string(kNothingHiddenText) + ": \"" + stegoName +
                          "\" holds no hidden file for this passphrase.");
    const bool plausible = !record.UsedFallback && IsPlausibleStoredName(record.StoredName);
    if (!plausible && !options.Raw)
        throw ECliFailure("No hidden file found in \"" + stegoName +
                          "\" with this passphrase (its header does not read plausibly); nothing was written. "
                          "--raw -o FILE writes the bytes read anyway.");

    if (!output) {
        const std::optional<std::string> name = SanitizeStoredName(record.StoredName);
        if (!name) {
            const std::string base = record.StoredName.substr(record.StoredName.find_last_of("/\\") + 1);
            const char* why = WhyNotAFileName(base);
            throw ECliFailure("The stored name \"" + record.StoredName + "\" is not written as a file name (" +
                              (why != nullptr ? why : "it names no file") +
                              "); nothing was written. Give the file a name with -o FILE.");
        }
        output = OpenFileOutput(JoinPath(options.Directory.value_or(""), *name), RevealedFileRules(false, true));
    }

    TTerminalProgressHost host(context.ProgressOnStderr);
    host.SetLabel("revealing");
    TOutputSink sink(*output);
    picture.ExtractContent(engine, host, record, sink);
    output->Commit();
    host.Finish();

    StatusStream(output->IsStandardOutput())
        << PrintableText("Revealed: " + record.StoredName + " (" + std::to_string(record.DataSize) + " bytes) -> " +
                         output->Name() + (plausible ? "" : " (raw bytes: the header did not read plausibly)"))
        << "\n";
}

}  // namespace korvanta
