#include "cli/HideCommand.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "cli/CommandOutput.h"
#include "cli/Passphrase.h"
#include "cli/PictureFile.h"
#include "cli/Sealing.h"
#include "cli/StoredName.h"
#include "cli/Streams.h"
#include "cli/TerminalProgress.h"
#include "cli/Translate.h"
#include "engine/FileContent.h"
#include "engine/Record.h"
#include "keys/PRNG.h"
#include "platform/InputFile.h"
#include "platform/IoError.h"
#include "platform/Wipe.h"
#include "seal/Container.h"

namespace korvanta {

namespace {

// Usage errors, found before anything is read.
void CheckUsage(const THideOptions& options, const TCliContext& context)
{
    const bool coverFromInput = options.Cover == kStandardStreamArgument;
    const bool secretFromInput = options.Secret == kStandardStreamArgument;
    if (coverFromInput && secretFromInput)
        throw ECliUsage(Tr("Standard input carries the picture or the secret, not both."));
    if (coverFromInput) RefusePassphraseFromCarriedInput(options.PassphraseFile, TrLater("the picture"));
    if (secretFromInput) {
        RefusePassphraseFromCarriedInput(options.PassphraseFile, TrLater("the secret"));
        if (!options.Name)
            throw ECliUsage(Tr("A secret read from standard input has no name: give one with --name NAME."));
    }
    if (options.Name && options.Name->find('/') != std::string::npos)
        throw ECliUsage(Fill(Tr("--name takes a file name, not a path: \"{0}\"."), {*options.Name}));
    RefusePictureFromTerminal(options.Cover, context);
    RefuseBinaryToTerminal(options.Output, context);
}

// The file's name as the record keeps it (the shortened name of a plain
// record, the full name inside a sealed one), refused when a reveal would not
// take it for one.
std::string NameToKeep(const THideOptions& options)
{
    const std::string name = options.Name ? *options.Name : options.Secret.substr(options.Secret.find_last_of('/') + 1);
    const std::string kept = options.Plain ? ShortenStoredName(name) : name;
    const char* why = nullptr;
    if (kept.empty())
        why = Tr("it is empty");
    else if (!IsPlausibleStoredName(kept))
        why = Tr("it holds a control character, a character that turns text around or bytes that are not UTF-8");
    else if (!options.Plain && kept.size() > kMaxSealedNameBytes)
        why = Tr("a sealed file keeps names of at most 255 bytes");
    if (why != nullptr)
        throw ECliFailure(Fill(Tr("The name \"{0}\" cannot be stored: {1}, and a reveal would find no hidden file. "
                                  "Rename the file or give a name with --name NAME."),
                               {name, why}));
    return name;
}

// what: the secret, as the sentence names it; size: its size, as a figure
// or a bound.
[[noreturn]] void RefuseTooLarge(const std::string& what, const std::string& size, const THideOptions& options,
                                 std::int32_t capacity, const TFileRoom& room)
{
    const auto takes = [](std::int64_t n) {
        return n >= 0 ? Fill(Tr("at most {0} bytes"), {std::to_string(n)}) : std::string(Tr("no file at all"));
    };
    const std::string cover = options.Cover == kStandardStreamArgument ? Tr(kStandardInputName) : options.Cover;
    if (options.Plain)
        throw ECliFailure(Fill(Tr("{0}: {1} has {2} bytes, \"{3}\" takes {4} (capacity {5} bytes less {6} for the "
                                  "header)."),
                               {Tr("Hiding failed, the data is too large for the picture"), what, size, cover,
                                takes(room.Plain), std::to_string(capacity), std::to_string(kMaxHeaderBytes)}));
    throw ECliFailure(Fill(Tr("{0}: {1} has {2} bytes, \"{3}\" takes {4} sealed under this name, {5} with --plain "
                              "(capacity {6} bytes less {7} for the header, {8} and the name's length for the seal)."),
                           {Tr("Hiding failed, the data is too large for the picture"), what, size, cover,
                            takes(room.Sealed), takes(room.Plain), std::to_string(capacity),
                            std::to_string(kMaxHeaderBytes), std::to_string(kSealOverheadBytes)}));
}

// The record's content when it is sealed: the container as a TSealingReader
// makes it, straight into the engine's block.
class TSealedContent final : public TContentSource {
public:
    explicit TSealedContent(TSealingReader* sealing) : sealing_(sealing) {}
    void Read(std::uint8_t* buffer, std::size_t size) override { sealing_->Read({buffer, size}); }

private:
    TSealingReader* sealing_;
};

// The secret's size, refused when the picture cannot take it; standard
// input is read into content (no further than the room there is), a file
// only asked its size.
std::int64_t SizeOfSecret(const THideOptions& options, std::int32_t capacity, const TFileRoom& room,
                          std::vector<std::uint8_t>& content)
{
    const std::int64_t largest = options.Plain ? room.Plain : room.Sealed;
    if (options.Secret != kStandardStreamArgument) {
        const auto size = static_cast<std::int64_t>(RegularFileSize(options.Secret));
        if (size > largest)
            RefuseTooLarge(Fill("\"{0}\"", {options.Secret}), std::to_string(size), options, capacity, room);
        return size;
    }
    const auto cap = static_cast<std::uint64_t>(std::max<std::int64_t>(largest, 0));
    try {
        content = ReadStandardInput(cap);
    } catch (const EInOutError& e) {
        if (e.Fault != TIoFault::TooLarge) throw;
        RefuseTooLarge(Tr(kStandardInputName), Fill(Tr("more than {0}"), {std::to_string(cap)}), options, capacity,
                       room);
    }
    const auto size = static_cast<std::int64_t>(content.size());
    if (size > largest) RefuseTooLarge(Tr(kStandardInputName), std::to_string(size), options, capacity, room);
    return size;
}

struct THidden {
    std::string Name;    // the secret's name, kept in a sealed record
    std::string Stored;  // the record's stored name
    std::int64_t Size = 0;
    std::int32_t RecordBytes = 0;
};

// The line that says what was hidden where, and the notes about what a
// later reveal or viewer will make of it.
void ReportHidden(const THideOptions& options, TPictureFile& picture, const TCommandOutput& output,
                  const THidden& hidden, TPictureFormat format)
{
    const std::string& name = hidden.Name;
    const std::string& stored = hidden.Stored;
    std::ostream& status = StatusStream(output.IsStandardOutput());
    const std::string depth = std::to_string(BitsPerPixel(picture.PixelFormat()));
    status << PrintableText(
                  options.Plain
                      ? Fill(Tr("Hidden: {0} ({1} bytes, plain, stored as \"{2}\") in {3} ({4} bits per pixel)"),
                             {name, std::to_string(hidden.Size), stored, output.Name(), depth})
                      : Fill(Tr("Hidden: {0} ({1} bytes, sealed, {2} bytes in the picture) in {3} ({4} bits per "
                                "pixel)"),
                             {name, std::to_string(hidden.Size), std::to_string(hidden.RecordBytes), output.Name(),
                              depth}))
           << "\n";
    // A reveal writes a file under the name the record keeps (the stored
    // name, or the sealed file's own) only when it is a plain base name.
    const std::string kept = options.Plain ? stored : name;
    if (const char* why = WhyNotAFileName(kept.substr(kept.find_last_of("/\\") + 1));
        why != nullptr || kept.find('\\') != std::string::npos)
        std::cerr << "korvanta-cli: "
                  << PrintableText(Fill(Tr("note: a reveal will not write a file under the name \"{0}\" ({1}); "
                                           "reveal it with -o FILE."),
                                        {kept, why != nullptr ? Tr(why) : Tr("it holds a path separator")}))
                  << "\n";
    // The fourth bytes keep the alpha values exactly, so a later hide into a
    // PNG file gets them back; but viewers take a BMP file's for padding.
    if (format == TPictureFormat::Bmp && picture.Transparent())
        std::cerr << "korvanta-cli: "
                  << PrintableText(Fill(Tr("warning: \"{0}\" keeps the picture's transparency in the fourth byte of "
                                           "each pixel, which most programs ignore in a BMP file and show as opaque; "
                                           "write a file ending in .png to keep it visible."),
                                        {output.Name()}))
                  << "\n";
}

}  // namespace

void SetupHide(CLI::App& app, THideOptions& options, const TCliContext& context)
{
    CLI::App* hide = app.add_subcommand(
        "hide",
        Tr("Hide the file SECRET in the picture COVER, sealed under the passphrase, and write the result as OUT"));
    hide->add_option("COVER", options.Cover,
                     Tr("BMP picture (1, 4, 8, 16, 24 or 32 bits per pixel) or PNG picture (8 bits per value or "
                        "fewer) to hide in; - reads it from standard input"))
        ->required()
        ->type_name("");
    hide->add_option("SECRET", options.Secret,
                     Tr("file to hide; - reads it from standard input (its name then comes from --name)"))
        ->required()
        ->type_name("");
    hide->add_option("-o,--output", options.Output,
                     Tr("picture to write, PNG when its name ends in .png and BMP otherwise, never replacing a "
                        "file without --force; - writes the picture to standard output in COVER's format"))
        ->required()
        ->type_name(Tr("OUT"));
    hide->add_option("--name", options.Name,
                     Tr("the name to keep instead of SECRET's own (sealed: up to 255 bytes; with --plain at most 12 "
                        "bytes are stored)"))
        ->type_name(Tr("NAME"));
    hide->add_flag("--plain", options.Plain,
                   Tr("lay the file's content as it is, unencrypted, under its name shortened to 12 bytes (as the "
                      "desktop program's hide does)"));
    hide->add_flag("-f,--force", options.Force, Tr("replace OUT if it exists"));
    hide->add_option("--passphrase-file", options.PassphraseFile,
                     Tr("read the passphrase from FILE (- for standard input)"))
        ->type_name(Tr("FILE"));
    hide->add_flag("--empty-passphrase", options.EmptyPassphrase,
                   Tr("hide even when the passphrase is empty (it is refused otherwise)"));
    hide->footer(Tr(kPassphraseNote));
    hide->callback([&options, &context] { RunHide(options, context); });
}

void RunHide(const THideOptions& options, const TCliContext& context)
{
    CheckUsage(options, context);
    const std::string name = NameToKeep(options);
    const std::string stored = options.Plain ? ShortenStoredName(name) : std::string(kSealedStoredName);

    std::unique_ptr<TInputSource> cover;
    if (options.Cover == kStandardStreamArgument)
        cover = std::make_unique<TMemoryInput>(Tr(kStandardInputName), ReadStandardInput(kMaxPictureFileBytes));
    else
        cover = std::make_unique<TInputFile>(options.Cover);
    TPictureFile picture(*cover);
    // Standard output has no name to go by: the picture keeps its format.
    const TPictureFormat format =
        options.Output == kStandardStreamArgument ? picture.Format() : OutputFormatFor(options.Output);
    // Opened before the work, so that a taken name or an unwritable folder is
    // said at once; it shows under its name only when it is complete.
    TOutputRules rules;
    rules.Replace = options.Force;
    const std::unique_ptr<TCommandOutput> output = OpenOutput(options.Output, true, rules);

    const std::int32_t capacity = CapacityOf(picture.Width(), picture.Height());
    const TFileRoom room = RoomFor(capacity, name.size());
    std::vector<std::uint8_t> content;
    std::int64_t size = SizeOfSecret(options, capacity, room, content);

    TPassphraseRequest request;
    request.File = options.PassphraseFile;
    request.Hiding = true;
    request.AllowEmpty = options.EmptyPassphrase;
    TPassphrase passphrase = ObtainPassphrase(request);
    TTerminalProgressHost host(context.ProgressOnStderr);
    // A secret file is opened now, after the passphrase; one that grew
    // meanwhile is refused. A plain record reads it while it is laid in; a
    // sealed one too, sealed on its way: the key is derived first, then the
    // container is made block by block as the record takes it.
    std::unique_ptr<TInputSource> secret;
    if (options.Secret != kStandardStreamArgument) {
        secret = std::make_unique<TInputFile>(options.Secret);
        if (secret->Size() > static_cast<std::uint64_t>(size))
            throw TooLargeError(options.Secret, secret->Size(), static_cast<std::uint64_t>(size));
        size = static_cast<std::int64_t>(secret->Size());
    } else if (options.Plain) {
        secret = std::make_unique<TMemoryInput>(Tr(kStandardInputName), std::move(content));
    }
    std::optional<TFileContentSource> plainSource;
    if (secret) plainSource.emplace(*secret);
    // Standard input's bytes for a sealed record are held here and wiped
    // when the hide ends, whether or not it succeeded.
    std::size_t taken = 0;
    const std::unique_ptr<std::vector<std::uint8_t>, void (*)(std::vector<std::uint8_t>*)> wipeContent(
        &content, [](std::vector<std::uint8_t>* bytes) { SecureZero(bytes->data(), bytes->size()); });
    std::unique_ptr<TSealingReader> sealing;
    if (!options.Plain) {
        const auto readContent = [&](std::span<std::uint8_t> into) {
            if (plainSource) return plainSource->Read(into.data(), into.size());
            std::copy_n(content.begin() + static_cast<std::ptrdiff_t>(taken), into.size(), into.begin());
            taken += into.size();
        };
        TSealSteps steps(host);
        sealing = std::make_unique<TSealingReader>(name, static_cast<std::uint64_t>(size), readContent,
                                                   passphrase.Bytes(), context.SealCost, &steps);
    }
    TSealedContent sealedSource(sealing.get());
    TContentSource& source = sealing ? static_cast<TContentSource&>(sealedSource) : *plainSource;
    const auto recordBytes = static_cast<std::int32_t>(sealing ? sealing->Size() : std::uint64_t(plainSource->Size()));

    host.SetLabel(Tr("hiding"));
    TKeystream keystream;
    keystream.init_PRNG(passphrase.Text());
    passphrase.Clear();
    // No flush to disk: it would make a hide cost many times a copy of the picture.
    picture.Hide(keystream, host, stored, recordBytes, source, format, *output);
    keystream.Close_PRNG();
    output->Commit();
    host.Finish();

    ReportHidden(options, picture, *output, {name, stored, size, recordBytes}, format);
}

}  // namespace korvanta
