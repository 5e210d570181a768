#include "cli/HideCommand.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "cli/CommandOutput.h"
#include "cli/Passphrase.h"
#include "cli/PictureFile.h"
#include "cli/StoredName.h"
#include "cli/Streams.h"
#include "cli/TerminalProgress.h"
#include "engine/FileContent.h"
#include "engine/Record.h"
#include "engine/Texts.h"
#include "keys/PRNG.h"
#include "platform/BmpLayout.h"
#include "platform/InputFile.h"
#include "platform/IoError.h"

namespace korvanta {

namespace {

// Usage errors, found before anything is read.
void CheckUsage(const THideOptions& options, const TCliContext& context)
{
    const bool coverFromInput = options.Cover == kStandardStreamArgument;
    const bool secretFromInput = options.Secret == kStandardStreamArgument;
    if (coverFromInput && secretFromInput)
        throw ECliUsage("Standard input carries the picture or the secret, not both.");
    if (coverFromInput) RefusePassphraseFromCarriedInput(options.PassphraseFile, "the picture");
    if (secretFromInput) {
        RefusePassphraseFromCarriedInput(options.PassphraseFile, "the secret");
        if (!options.Name) throw ECliUsage("A secret read from standard input has no name: give one with --name NAME.");
    }
    if (options.Name && options.Name->find('/') != std::string::npos)
        throw ECliUsage("--name takes a file name, not a path: \"" + *options.Name + "\".");
    RefusePictureFromTerminal(options.Cover, context);
    RefuseBinaryToTerminal(options.Output, context);
}

// The name to store, refused when a reveal would not take it for one.
std::string NameToStore(const THideOptions& options)
{
    const std::string name = options.Name ? *options.Name : options.Secret.substr(options.Secret.find_last_of('/') + 1);
    const std::string stored = ShortenStoredName(name);
    if (!IsPlausibleStoredName(stored))
        throw ECliFailure("The name \"" + name + "\" cannot be stored: " +
                          (stored.empty() ? std::string("it is empty")
                                          : "it holds a control character, a character that turns text around "
                                            "or bytes that are not UTF-8") +
                          ", and a reveal would find no hidden file. Rename the file or give a name with --name "
                          "NAME.");
    return name;
}

[[noreturn]] void RefuseTooLarge(const std::string& what, const std::string& size, const THideOptions& options,
                                 std::int32_t capacity, std::int64_t largest)
{
    std::ostringstream message;
    message << kTooLargeText << ": " << what << " has " << size << " bytes, \""
            << (options.Cover == kStandardStreamArgument ? kStandardInputName : options.Cover) << "\" takes "
            << (largest >= 0 ? "at most " + std::to_string(largest) + " bytes" : "no file at all") << " (capacity "
            << capacity << " bytes less " << kMaxHeaderBytes << " for the header).";
    throw ECliFailure(message.str());
}

}  // namespace

void SetupHide(CLI::App& app, THideOptions& options, const TCliContext& context)
{
    CLI::App* hide = app.add_subcommand("hide", "Hide the file SECRET in the picture COVER and write the result as OUT");
    hide->add_option("COVER", options.Cover,
                     "BMP picture to hide in (1, 4, 8, 16, 24 or 32 bits per pixel); - reads it from standard input")
        ->required()
        ->type_name("");
    hide->add_option("SECRET", options.Secret,
                     "file to hide; - reads it from standard input (its name then comes from --name)")
        ->required()
        ->type_name("");
    hide->add_option("-o,--output", options.Output,
                     "BMP file to write, never replacing one without --force; - writes the picture to standard "
                     "output")
        ->required()
        ->type_name("OUT");
    hide->add_option("--name", options.Name,
                     "the name to store instead of SECRET's own (at most 12 bytes are kept, as for any name)")
        ->type_name("NAME");
    hide->add_flag("-f,--force", options.Force, "replace OUT if it exists");
    hide->add_option("--passphrase-file", options.PassphraseFile,
                     "read the passphrase from FILE (- for standard input)")
        ->type_name("FILE");
    hide->add_flag("--empty-passphrase", options.EmptyPassphrase,
                   "hide even when the passphrase is empty (it is refused otherwise)");
    hide->footer(kPassphraseNote);
    hide->callback([&options, &context] { RunHide(options, context); });
}

void RunHide(const THideOptions& options, const TCliContext& context)
{
    CheckUsage(options, context);
    const std::string name = NameToStore(options);
    const std::string stored = ShortenStoredName(name);

    std::unique_ptr<TInputSource> cover;
    if (options.Cover == kStandardStreamArgument)
        cover = std::make_unique<TMemoryInput>(kStandardInputName, ReadStandardInput(bmp::kMaxFileBytes));
    else
        cover = std::make_unique<TInputFile>(options.Cover);
    TPictureFile picture(*cover);
    // Opened before the work, so that a taken name or an unwritable folder is
    // said at once; it shows under its name only when it is complete.
    TOutputRules rules;
    rules.Replace = options.Force;
    const std::unique_ptr<TCommandOutput> output = OpenOutput(options.Output, true, rules);

    const std::int32_t capacity = CapacityOf(picture.Width(), picture.Height());
    const std::int64_t largest = LargestHideableSize(capacity);
    std::vector<std::uint8_t> content;
    std::int64_t size = 0;
    if (options.Secret == kStandardStreamArgument) {
        try {
            content = ReadStandardInput(static_cast<std::uint64_t>(std::max<std::int64_t>(largest, 0)));
        } catch (const EInOutError& e) {
            if (e.Fault != TIoFault::TooLarge) throw;
            RefuseTooLarge("standard input", "more than " + std::to_string(std::max<std::int64_t>(largest, 0)),
                           options, capacity, largest);
        }
        size = static_cast<std::int64_t>(content.size());
        if (size > largest) RefuseTooLarge("standard input", std::to_string(size), options, capacity, largest);
    } else {
        size = static_cast<std::int64_t>(RegularFileSize(options.Secret));
        if (size > largest) RefuseTooLarge("\"" + options.Secret + "\"", std::to_string(size), options, capacity, largest);
    }

    TPassphraseRequest request;
    request.File = options.PassphraseFile;
    request.Hiding = true;
    request.AllowEmpty = options.EmptyPassphrase;
    TPassphrase passphrase = ObtainPassphrase(request);
    // A secret file is opened now, after the passphrase, and read while it is
    // laid in; one that grew meanwhile is refused.
    std::unique_ptr<TInputSource> secret;
    if (options.Secret == kStandardStreamArgument) {
        secret = std::make_unique<TMemoryInput>(kStandardInputName, std::move(content));
    } else {
        secret = std::make_unique<TInputFile>(options.Secret);
        if (secret->Size() > static_cast<std::uint64_t>(size))
            throw TooLargeError(options.Secret, secret->Size(), static_cast<std::uint64_t>(size));
    }
    TFileContentSource source(*secret);

    TTerminalProgressHost host(context.ProgressOnStderr);
    host.SetLabel("hiding");
    TKeystream keystream;
    keystream.init_PRNG(passphrase.Text());
    passphrase.Clear();
    // No flush to disk: it would make a hide cost many times a copy of the picture.
    picture.Hide(keystream, host, name, source.Size(), source, *output);
    keystream.Close_PRNG();
    output->Commit();
    host.Finish();

    std::ostream& status = StatusStream(output->IsStandardOutput());
    status << PrintableText("Hidden: " + name + " (" + std::to_string(source.Size()) + " bytes, stored as \"" +
                            stored + "\") in " + output->Name() + " (" +
                            std::to_string(BitsPerPixel(picture.PixelFormat())) + " bits per pixel)")
           << "\n";
    if (const char* why = WhyNotAFileName(stored.substr(stored.find_last_of("/\\") + 1));
        why != nullptr || stored.find('\\') != std::string::npos)
        std::cerr << PrintableText("korvanta-cli: note: a reveal will not write a file under the stored name \"" +
                                   stored + "\" (" + (why != nullptr ? why : "it holds a path separator") +
                                   "); reveal it with -o FILE.")
                  << "\n";
}

}  // namespace korvanta
