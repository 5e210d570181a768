#include "cli/RevealCommand.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/CommandOutput.h"
#include "cli/ContentWindows.h"
#include "cli/Passphrase.h"
#include "cli/PictureFile.h"
#include "cli/Sealing.h"
#include "cli/StoredName.h"
#include "cli/Streams.h"
#include "cli/TerminalProgress.h"
#include "cli/Translate.h"
#include "engine/Operation.h"
#include "keys/PRNG.h"
#include "platform/Errors.h"
#include "platform/InputFile.h"
#include "platform/OutputFile.h"
#include "platform/PopulatedMemory.h"
#include "seal/Container.h"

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
    if (options.Stegos.size() > 1 && !options.Directory)
        throw ECliUsage(Tr("Several pictures are revealed only into a folder: give -d DIR (each file is written "
                           "there under its own name)."));
    RefuseStandardInputTwice(options.Stegos);
    if (options.Force && !options.Output)
        throw ECliUsage(Tr("--force replaces only a file named with -o; a file revealed under its stored name "
                           "never replaces one."));
    if (options.Raw && !options.Output)
        throw ECliUsage(Tr("--raw writes the bytes read only to a file named with -o (or - for standard output)."));
    for (const std::string& stego : options.Stegos) {
        if (stego == kStandardStreamArgument)
            RefusePassphraseFromCarriedInput(options.PassphraseFile, TrLater("the picture"));
        RefusePictureFromTerminal(stego, context);
    }
    if (options.Output) RefuseBinaryToTerminal(*options.Output, context);
}

TOutputRules RevealedFileRules(bool replace, bool underStoredName, bool oneOfSeveral = false)
{
    TOutputRules rules;
    rules.Replace = replace;
    rules.UnderStoredName = underStoredName;
    rules.OneOfSeveral = oneOfSeveral;
    rules.Mode = kRevealedMode;
    return rules;
}


// Where the record's content goes: its first bytes decide. A sealed
// container (its magic, and not --raw) is gathered in memory to be opened,
// since nothing of it may be written before its tag verified; anything else
// streams to the output, opened when the first bytes are known. The engine
// reveals straight into the container, and, for a large plain record, into
// the windows written beside (TContentWindows).
class TRevealedContent final : public TContentSink {
public:
    // contentBytes: the record's size, the room a container takes, set aside
    // at once with its pages provided (it is filled whole just after).
    TRevealedContent(bool recogniseSealed, std::size_t contentBytes, std::function<TCommandOutput&()> openOutput)
        : deciding_(recogniseSealed), contentBytes_(contentBytes), openOutput_(std::move(openOutput))
    {
    }

    std::uint8_t* Buffer(std::size_t bytes) override
    {
        if (deciding_) return nullptr;
        if (sealed_) return bytes <= container_.Size() - held_ ? container_.Data() + held_ : nullptr;
        if (windows_ == nullptr && contentBytes_ - passed_ >= kWrittenBesideFrom)
            windows_ = std::make_unique<TContentWindows>(Output(), passed_);
        return windows_ != nullptr ? windows_->Buffer(bytes) : nullptr;
    }

    void Write(const std::uint8_t* data, std::size_t size) override
    {
        if (deciding_) {
            const std::size_t take = std::min(size, kSealMagic.size() - magicBytes_);
            std::copy_n(data, take, magic_.begin() + static_cast<std::ptrdiff_t>(magicBytes_));
            magicBytes_ += take;
            data += take;
            size -= take;
            if (magicBytes_ < kSealMagic.size()) return;
            deciding_ = false;
            sealed_ = IsSealed(magic_);
            if (sealed_) {
                container_ = TPopulatedMemory(contentBytes_);
                hold(magic_.data(), magic_.size());
            } else {
                Pass(magic_.data(), magic_.size());
            }
        }
        if (sealed_)
            hold(data, size);
        else
            Pass(data, size);
    }

    // After the last content byte (a record too short for the magic is
    // plain), once every byte is written.
    void Finish()
    {
        if (deciding_) {
            deciding_ = false;
            Pass(magic_.data(), magicBytes_);
        }
        if (windows_ != nullptr) windows_->Finish();
        if (!sealed_) Output();
    }

    bool Sealed() const { return sealed_; }
    // The container gathered, in memory that stays the content's.
    std::span<std::uint8_t> Container() { return container_.Bytes().first(held_); }

private:
    // Writing beside pays for its thread (about a millisecond) from some
    // 8 MiB of content on: 18 MB took some 4 ms to write, on the caller's
    // thread, in 64 KiB blocks.
    static constexpr std::size_t kWrittenBesideFrom = std::size_t{8} << 20;

    TCommandOutput& Output()
    {
        if (output_ == nullptr) output_ = &openOutput_();
        return *output_;
    }

    void Pass(const std::uint8_t* data, std::size_t size)
    {
        passed_ += size;
        if (windows_ == nullptr) {
            Output().Write(std::span<const std::uint8_t>(data, size));
            return;
        }
        // Bytes revealed into a window stay there; any others join it.
        std::uint8_t* const place = windows_->Buffer(size);
        if (place == nullptr) throw EInvalidOperation("Revealed content came in a block larger than a window.");
        if (place != data) std::copy_n(data, size, place);
        windows_->Filled(size);
    }

    void hold(const std::uint8_t* data, std::size_t size)
    {
        // The engine hands over exactly the record's size.
        if (size > container_.Size() - held_)
            throw EInvalidOperation("More content was revealed than the record holds.");
        if (data != container_.Data() + held_) std::copy_n(data, size, container_.Data() + held_);
        held_ += size;
    }

    bool deciding_;
    std::size_t contentBytes_;
    bool sealed_ = false;
    std::array<std::uint8_t, kSealMagic.size()> magic_{};
    std::size_t magicBytes_ = 0;
    TPopulatedMemory container_;
    std::size_t held_ = 0;
    std::function<TCommandOutput&()> openOutput_;
    TCommandOutput* output_ = nullptr;
    std::size_t passed_ = 0;  // plain bytes handed to the output
    std::unique_ptr<TContentWindows> windows_;
};

// The file a name read from the picture (the stored name, or a sealed
// file's own) gives in the folder of -d; refused, with the reason, when it
// does not name one as it stands. whose is marked with TrLater. Of several
// pictures, -o names none: the hints say what does.
std::unique_ptr<TCommandOutput> OpenUnderItsName(const std::string& name, const TRevealOptions& options,
                                                 const char* whose)
{
    const bool oneOfSeveral = options.Stegos.size() > 1;
    const std::optional<std::string> file = SanitizeStoredName(name);
    if (!file) {
        const std::string base = name.substr(name.find_last_of("/\\") + 1);
        const char* why = WhyNotAFileName(base);
        const char* pattern = oneOfSeveral ? Tr("The {0} \"{1}\" is not written as a file name ({2}); nothing was "
                                                "written. Reveal this picture on its own with -o FILE to give the "
                                                "file a name.")
                                           : Tr("The {0} \"{1}\" is not written as a file name ({2}); nothing was "
                                                "written. Give the file a name with -o FILE.");
        throw ECliFailure(Fill(pattern, {Tr(whose), name, Tr(why != nullptr ? why : TrLater("it names no file"))}));
    }
    return OpenFileOutput(JoinPath(options.Directory.value_or(""), *file),
                          RevealedFileRules(false, true, oneOfSeveral));
}

TPassphraseRequest PassphraseRequest(const TRevealOptions& options)
{
    TPassphraseRequest request;
    request.File = options.PassphraseFile;
    return request;
}

}  // namespace

void SetupReveal(CLI::App& app, TRevealOptions& options, const TCliContext& context)
{
    CLI::App* reveal = app.add_subcommand("reveal", Tr("Reveal the file hidden in the picture STEGO"));
    reveal->add_option("STEGO", options.Stegos,
                       Tr("BMP or PNG picture that holds a hidden file, or several with -d; - reads one from "
                          "standard input"))
        ->required()
        ->type_name("");
    CLI::Option* output = reveal->add_option(
        "-o,--output", options.Output,
        Tr("write the revealed file as OUT, never replacing one without --force; - writes it to standard output"))
        ->type_name(Tr("OUT"));
    CLI::Option* directory =
        reveal
            ->add_option("-d,--directory", options.Directory,
                         Tr("write the revealed file under its stored name into DIR (default: the working folder); "
                            "it never replaces a file there"))
            ->type_name(Tr("DIR"));
    output->excludes(directory);
    reveal->add_flag("-f,--force", options.Force, Tr("replace OUT if it exists (only with -o)"));
    reveal->add_flag("--raw", options.Raw,
                     Tr("write the bytes read even when the header does not read plausibly, as with a wrong "
                        "passphrase (only with -o)"));
    reveal->add_option("--passphrase-file", options.PassphraseFile,
                       Tr("read the passphrase from FILE (- for standard input)"))
        ->type_name(Tr("FILE"));
    reveal->footer(Tr(kPassphraseNote));
    reveal->callback([&options, &context] { RunReveal(options, context); });
}

namespace {

// Reveals the picture given as argument. batchPassphrase: the batch's, kept
// for the next picture; null: asked once the picture and a target named with
// -o are open, and wiped as soon as it is needed no more.
void RevealPicture(const std::string& argument, const TRevealOptions& options, const TCliContext& context,
                   TPassphrase* batchPassphrase)
{
    std::unique_ptr<TInputSource> stego;
    if (argument == kStandardStreamArgument)
        stego = std::make_unique<TMemoryInput>(Tr(kStandardInputName), ReadStandardInput(kMaxPictureFileBytes));
    else
        stego = std::make_unique<TInputFile>(argument);
    const std::string stegoName = stego->Path();
    TPictureFile picture(*stego);
    // A target named with -o is opened before the passphrase is asked, so
    // that a taken name or an unwritable folder is said at once.
    std::unique_ptr<TCommandOutput> output;
    if (options.Output) output = OpenOutput(*options.Output, false, RevealedFileRules(options.Force, false));

    std::optional<TPassphrase> asked;
    if (batchPassphrase == nullptr) asked.emplace(ObtainPassphrase(PassphraseRequest(options)));
    TPassphrase& passphrase = batchPassphrase != nullptr ? *batchPassphrase : *asked;
    const auto wipe = [&] {
        if (asked) asked->Clear();
    };
    TKeystream keystream;
    keystream.init_PRNG(passphrase.Text());
    TOperationEngine engine;
    TExtractResult record = picture.ReadRecordHeader(engine, keystream);
    keystream.Close_PRNG();

    if (record.DataSize < 0)
        throw ECliFailure(Fill(Tr("{0}: \"{1}\" holds no hidden file for this passphrase."),
                               {Tr("No hidden data"), stegoName}));
    const bool plausible = !record.UsedFallback && IsPlausibleStoredName(record.StoredName);
    if (!plausible && !options.Raw)
        throw ECliFailure(Fill(Tr("No hidden file found in \"{0}\" with this passphrase (its header does not read "
                                  "plausibly); nothing was written. --raw -o FILE writes the bytes read anyway."),
                               {stegoName}));
    // --raw writes the record's content as it is, a sealed container too.
    if (options.Raw) wipe();

    TTerminalProgressHost host(context.ProgressOnStderr);
    host.SetLabel(Tr("revealing"));
    TRevealedContent content(!options.Raw, static_cast<std::size_t>(record.DataSize), [&]() -> TCommandOutput& {
        wipe();  // a plain record needs it no more
        if (!output)
            output = OpenUnderItsName(record.StoredName, options, TrLater("stored name"));
        return *output;
    });
    picture.ExtractContent(engine, host, record, content);
    content.Finish();

    std::string revealed = record.StoredName;
    std::int64_t size = record.DataSize;
    if (content.Sealed()) {
        TSealSteps steps(host);
        TSealOpener opener(content.Container(), passphrase.Bytes(), &steps, stegoName);
        wipe();
        if (!output)
            output = OpenUnderItsName(opener.Name(), options, TrLater("sealed file's name"));
        // Decrypted and written a piece at a time, while the piece is in the
        // cache, in the aligned pieces a file is best written in (1.1 MB took
        // 0.9 ms in one piece, 1.6 to 2.3 ms in 64 KiB pieces).
        for (auto piece = opener.Next(kAlignedWriteBytes); !piece.empty(); piece = opener.Next(kAlignedWriteBytes))
            output->Write(piece);
        revealed = opener.Name();
        size = static_cast<std::int64_t>(opener.ContentBytes());
    }
    wipe();
    output->Commit();
    host.Finish();

    const char* const pattern = content.Sealed() ? Tr("Revealed: {0} ({1} bytes, sealed) -> {2}")
                                : plausible      ? Tr("Revealed: {0} ({1} bytes) -> {2}")
                                                 : Tr("Revealed: {0} ({1} bytes) -> {2} (raw bytes: the header did not "
                                                      "read plausibly)");
    StatusStream(output->IsStandardOutput())
        << PrintableText(Fill(pattern, {revealed, std::to_string(size), output->Name()})) << "\n";
}

}  // namespace

void RunReveal(const TRevealOptions& options, const TCliContext& context)
{
    CheckUsage(options, context);
    if (options.Stegos.size() == 1) {
        RevealPicture(options.Stegos.front(), options, context, nullptr);
        return;
    }
    TPassphrase passphrase = ObtainPassphrase(PassphraseRequest(options));
    const std::vector<std::string> failed = RunEachPicture(
        options.Stegos, [&](const std::string& stego) { RevealPicture(stego, options, context, &passphrase); });
    passphrase.Clear();
    const std::size_t total = options.Stegos.size();
    const std::string revealed = std::to_string(total - failed.size());
    if (!failed.empty())
        throw ECliFailure(Fill(TrN("{0} of {1} picture revealed into \"{2}\"; {3} failed: {4}.",
                                   "{0} of {1} pictures revealed into \"{2}\"; {3} failed: {4}.", total),
                               {revealed, std::to_string(total), *options.Directory, std::to_string(failed.size()),
                                QuotedList(failed)}));
    const std::string summary = Fill(
        TrN("{0} of {1} picture revealed into \"{2}\".", "{0} of {1} pictures revealed into \"{2}\".", total),
        {revealed, std::to_string(total), *options.Directory});
    std::cout << PrintableText(summary) << "\n";
}

}  // namespace korvanta
