/*
 * Builds the command line of hide, reveal and info and runs the one that was chosen.
 * RunKorvantaCli owns the three option structs; the Setup functions bind CLI11 options to them by
 * reference, so they must live through the parse that fills them. The chosen Run function then
 * gets its struct and the context. Hide and reveal make their cheap refusals before the costly
 * work and put the result in place with a final Commit. Parse errors are handled here, while
 * errors from the Run functions pass on to the caller.
 */
#include "cli/Commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <sstream>

#include "cipher/Wipe.h"
#include "cli/AtomicOutput.h"
#include "cli/Passphrase.h"
#include "cli/PictureFile.h"
#include "cli/StoredName.h"
#include "cli/TerminalProgress.h"
#include "engine/Operation.h"
#include "keys/PRNG.h"
#include "platform/Bitmap.h"
#include "platform/BmpCodec.h"
#include "platform/FileOps.h"
#include "platform/Errors.h"
#include "platform/Version.h"

namespace korvanta {

const char* const kPassphraseNote =
    "The passphrase scrambles only the header of the hidden record (the stored file name and size).\n"
    "The file's content lies in the picture in plain bit order: a file that must stay secret should\n"
    "be encrypted before it is hidden.\n"
    "The passphrase is read from --passphrase-file FILE (- for standard input; its first line), from\n"
    "the environment variable KORVANTA_PASSPHRASE, or asked on the terminal without echo; never from\n"
    "the command line.";

namespace {

// Both are the opening words of a longer message: RunHide and RunReveal append a colon and the
// details.
constexpr char kTooLarge[] = "Penyembunyian gagal, data terlalu besar untuk wadah citra";
constexpr char kNoHiddenData[] = "Tidak ada data tersembunyi";

// A failure whose message is complete as it stands.
class ECliFailure : public EKorvantaError {
public:
    using EKorvantaError::EKorvantaError;
};

// Owns the passphrase text and hands its bytes to secureZero on destruction, which also happens
// when an exception unwinds RunHide or RunReveal. Copying is deleted so that no second holder of
// the text arises by accident.
class TPassphrase {
public:
    explicit TPassphrase(std::string text) : text_(std::move(text)) {}
    ~TPassphrase() { secureZero(text_.data(), text_.size()); }
    TPassphrase(const TPassphrase&) = delete;
    TPassphrase& operator=(const TPassphrase&) = delete;
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Gives the size before the file is read, so RunHide can refuse a file that is too large without
// loading it. stat follows symbolic links, so a link to a regular file is accepted; a folder, pipe
// or device is refused because its st_size is not a content length.
std::int64_t sizeOfSecret(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throw EInOutError("Cannot open \"" + path + "\": " + std::strerror(errno) + ".", errno);
    if (!S_ISREG(info.st_mode)) throw ECliFailure("Cannot hide \"" + path + "\": it is not a regular file.");
    return info.st_size;
}

// An empty folder leaves the name relative to the current directory. Both "out" and "out/" with
// "a.txt" give "out/a.txt".
std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        // char may be signed, and a UTF-8 byte such as 0xC3 would then be negative and fall under
        // the test for control characters. As an unsigned value it is copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 32) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(byte));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace

// ------------------------------------------------------------------ hide

void SetupHide(CLI::App& app, THideOptions& options)
{
    CLI::App* hide = app.add_subcommand("hide", "Hide the file SECRET in the picture COVER and write the result as OUT");
    hide->add_option("COVER", options.Cover, "BMP picture to hide in (1, 4, 8, 16, 24 or 32 bits per pixel)")->required();
    hide->add_option("SECRET", options.Secret, "file to hide")->required();
    hide->add_option("-o,--output", options.Output, "BMP file to write (never replaced without --force)")->required();
    hide->add_flag("-f,--force", options.Force, "replace OUT if it exists");
    hide->add_option("--passphrase-file", options.PassphraseFile, "read the passphrase from FILE (- for standard input)");
    hide->footer(kPassphraseNote);
}

// The order matters to the user: an unreadable cover, a taken output name and a secret that does
// not fit are reported before the passphrase is obtained.
int RunHide(const THideOptions& options, const TCliContext& context)
{
    TPictureFile picture(options.Cover, TPictureFile::TUse::Change);
    // An early check that spares useless work. It does not replace the one at Commit, which gets
    // Force again because OUT may appear in the meantime.
    RefuseToOverwrite(options.Output, options.Force);
    const std::int64_t size = sizeOfSecret(options.Secret);
    const std::int32_t capacity = CapacityOf(picture.Width(), picture.Height());
    // Room is kept for the largest header, whatever the name's length. A 100 x 100 picture has a
    // capacity of 3750 bytes and takes at most 3733. At 4 x 4 the capacity is 6 and the limit -11,
    // so even an empty file is refused, with the words "no file at all".
    if (size > std::int64_t{capacity} - kMaxHeaderBytes) {
        const std::int64_t largest = std::int64_t{capacity} - kMaxHeaderBytes;
        std::ostringstream message;
        message << kTooLarge << ": \"" << options.Secret << "\" has " << size << " bytes, \"" << options.Cover
                << "\" takes " << (largest >= 0 ? "at most " + std::to_string(largest) + " bytes" : "no file at all")
                << " (capacity " << capacity << " bytes less " << kMaxHeaderBytes << " for the header).";
        throw ECliFailure(message.str());
    }

    const TPassphrase passphrase(ObtainPassphrase(options.PassphraseFile, true));
    // Read now, after the passphrase; a file that grew meanwhile is refused.
    const std::vector<std::uint8_t> content = ReadWholeFile(options.Secret, static_cast<std::uint64_t>(size));
    // Drops the folders: "docs/a.txt" gives "a.txt". Without a slash find_last_of returns npos,
    // and adding 1 wraps to 0, which keeps the whole path.
    const std::string name = options.Secret.substr(options.Secret.find_last_of('/') + 1);

    TTerminalProgressHost host(context.ProgressOnStderr);
    host.SetLabel("hiding");
    TKeystream keystream;
    // RunReveal seeds its keystream from the passphrase in the same way; a change on one side
    // alone would make existing headers unreadable.
    keystream.init_PRNG(passphrase.text());
    picture.Hide(keystream, host, name, content);
    keystream.Close_PRNG();

    host.SetLabel("writing");
    // Written here rather than through SaveToFile: one temporary file that
    // refuses to replace an existing OUT at the last step, and no flush to
    // disk, which would make a hide cost many times a copy of the picture.
    TAtomicOutput output(options.Output);
    picture.WriteTo(output);
    output.Commit(options.Force);
    host.Finish();

    // Printed after Commit, so success is not claimed for a file that was not put in place. The
    // name appears both in full and as ShortenStoredName cuts it, since a reveal gives back the
    // stored form.
    std::cout << "Hidden: " << PrintableName(name) << " (" << content.size() << " bytes, stored as \""
              << PrintableName(ShortenStoredName(name)) << "\") in " << options.Output << " ("
              << BitsPerPixel(picture.PixelFormat()) << " bits per pixel)\n";
    return kExitOk;
}

// ---------------------------------------------------------------- reveal

void SetupReveal(CLI::App& app, TRevealOptions& options)
{
    CLI::App* reveal = app.add_subcommand("reveal", "Reveal the file hidden in the picture STEGO");
    reveal->add_option("STEGO", options.Stego, "BMP picture that holds a hidden file")->required();
    CLI::Option* output = reveal->add_option("-o,--output", options.Output, "write the revealed file as OUT");
    CLI::Option* directory = reveal->add_option(
        "-d,--directory", options.Directory, "write the revealed file under its stored name into DIR (default: .)");
    // Giving both options is a parse error with exit code 2, so RunReveal can test Output first
    // without silently ignoring a folder.
    output->excludes(directory);
    reveal->add_flag("-f,--force", options.Force,
                     "replace an existing file, and write the bytes even when the header looks like a wrong "
                     "passphrase");
    reveal->add_option("--passphrase-file", options.PassphraseFile, "read the passphrase from FILE (- for standard input)");
    reveal->footer(kPassphraseNote);
}

// Works in two stages: the header is read and judged first, and the content is extracted once the
// record looks plausible and the target is settled. The same engine and record serve both stages.
int RunReveal(const TRevealOptions& options, const TCliContext& context)
{
    const TPictureFile picture(options.Stego, TPictureFile::TUse::Read);
    const TPassphrase passphrase(ObtainPassphrase(options.PassphraseFile, false));

    TKeystream keystream;
    keystream.init_PRNG(passphrase.text());
    TOperationEngine engine;
    TExtractResult record = picture.ReadRecordHeader(engine, keystream);
    // The keystream is needed for the header alone; ExtractContent below takes the engine and the
    // record but no keystream.
    keystream.Close_PRNG();

    // A negative size leaves nothing to extract, so --force does not override this refusal, unlike
    // the next one.
    if (record.DataSize < 0)
        throw ECliFailure(std::string(kNoHiddenData) + ": \"" + options.Stego + "\" holds no hidden file for this passphrase.");
    // Either sign is enough: the reader had to use its fallback, or the stored name holds control
    // characters. A wrong passphrase tends to show up this way, as the header is then unscrambled
    // with another keystream.
    const bool implausible = record.UsedFallback || HasControlCharacters(record.StoredName);
    if (implausible && !options.Force)
        throw ECliFailure("No hidden file found in \"" + options.Stego +
                          "\" with this passphrase (its header does not read plausibly); nothing was written. "
                          "--force writes the bytes read anyway.");

    std::string target;
    if (options.Output) {
        target = *options.Output;
    } else {
        // This name comes from the picture and not from the command line, so it passes
        // SanitizeStoredName before it becomes part of a path. A name given with -o is used as it
        // stands.
        const std::optional<std::string> name = SanitizeStoredName(record.StoredName);
        if (!name)
            throw ECliFailure("The stored name \"" + PrintableName(record.StoredName) +
                              "\" cannot name a file; give one with -o FILE.");
        target = joinPath(options.Directory.value_or(""), *name);
    }
    // Checked before the content is extracted, for the default name as well as for -o; Commit
    // applies Force once more at the end.
    RefuseToOverwrite(target, options.Force);

    TTerminalProgressHost host(context.ProgressOnStderr);
    host.SetLabel("revealing");
    // Fills record.Content, which is written out below.
    picture.ExtractContent(engine, host, record);
    TAtomicOutput output(target);
    output.Write(record.Content.data(), record.Content.size());
    output.Commit(options.Force);
    host.Finish();

    std::cout << "Revealed: " << PrintableName(record.StoredName) << " (" << record.DataSize << " bytes) -> "
              << target << "\n";
    return kExitOk;
}

// ------------------------------------------------------------------ info

TPictureFacts FactsOf(int width, int height, TPixelFormat format)
{
    TPictureFacts facts;
    facts.Width = width;
    facts.Height = height;
    facts.BitsPerPixel = BitsPerPixel(format);
    // Widened before the multiplication: 50000 x 50000 is 2,500,000,000 pixels, more than a 32-bit
    // int holds.
    const std::int64_t pixels = std::int64_t{facts.Width} * facts.Height;
    switch (format) {
    // Two pixels share a byte and the division rounds down over the whole picture, not per row: 5
    // x 5 pixels give 12 bytes.
    case TPixelFormat::pf4bit: facts.Memory = pixels / 2; break;
    case TPixelFormat::pf8bit: facts.Memory = pixels; break;
    case TPixelFormat::pf24bit: facts.Memory = pixels * 3; break;
    // The other formats by the same measure: bits per pixel over the pixels.
    case TPixelFormat::pf15bit:
    // Two bytes a pixel for both, so the result for pf15bit does not depend on the depth
    // BitsPerPixel reports for it.
    case TPixelFormat::pf16bit: facts.Memory = pixels * 2; break;
    // Multiplies before dividing, as a depth below 8 divided by 8 first would be 0. At 1 bit per
    // pixel, 100 pixels give 12 bytes.
    default: facts.Memory = pixels * facts.BitsPerPixel / 8; break;
    }
    facts.Capacity = CapacityOf(width, height);
    const std::int64_t largest = std::int64_t{facts.Capacity} - kMaxHeaderBytes;
    // Zero and -1 differ: a capacity of 17 still takes an empty file, while 16 takes none. RunInfo
    // relies on the sign to choose its wording.
    facts.LargestFile = largest >= 0 ? largest : -1;
    return facts;
}

void SetupInfo(CLI::App& app, TInfoOptions& options)
{
    CLI::App* info = app.add_subcommand("info", "Show a picture's size, colour depth, memory and capacity");
    info->add_option("PICTURE", options.Picture, "BMP picture")->required();
    info->add_flag("--json", options.Json, "print one JSON object instead of text");
    info->footer(kPassphraseNote);
}

// Needs no passphrase and does not look for a hidden record; the figures follow from the picture's
// dimensions and pixel format.
int RunInfo(const TInfoOptions& options, const TCliContext&)
{
    const TPictureFile picture(options.Picture, TPictureFile::TUse::Read);
    const TPictureFacts f = FactsOf(picture.Width(), picture.Height(), picture.PixelFormat());
    if (options.Json) {
        // The path goes through jsonString because quotes, backslashes or control characters in it
        // would break the object. When no file fits, largest_file_bytes is null, so a reader does
        // not take -1 for a size.
        std::cout << "{\"file\": " << jsonString(options.Picture) << ", \"width\": " << f.Width
                  << ", \"height\": " << f.Height << ", \"bits_per_pixel\": " << f.BitsPerPixel
                  << ", \"memory_bytes\": " << f.Memory << ", \"capacity_bytes\": " << f.Capacity
                  << ", \"largest_file_bytes\": " << (f.LargestFile >= 0 ? std::to_string(f.LargestFile) : "null")
                  << "}\n";
        return kExitOk;
    }
    std::cout << "File:           " << options.Picture << "\n"
              << "Width:          " << f.Width << "\n"
              << "Height:         " << f.Height << "\n"
              << "Bits per pixel: " << f.BitsPerPixel << "\n"
              << "Memory:         " << f.Memory << " bytes\n"
              << "Capacity:       " << f.Capacity << " bytes\n"
              << "Largest file:   "
              << (f.LargestFile >= 0 ? std::to_string(f.LargestFile) + " bytes" : "none (the picture is too small)")
              << "\n";
    return kExitOk;
}

// ------------------------------------------------------------------ main

int RunKorvantaCli(int argc, char** argv)
{
    CLI::App app{"korvanta-cli: hides a file in the pixels of a BMP picture and reveals it again."};
    app.set_version_flag("--version", std::string("korvanta-cli ") + kVersion);
    // At least one and at most one subcommand, which is what lets the last return below run info
    // without asking for it.
    app.require_subcommand(1, 1);
    app.footer(kPassphraseNote);
    THideOptions hide;
    TRevealOptions reveal;
    TInfoOptions info;
    SetupHide(app, hide);
    SetupReveal(app, reveal);
    SetupInfo(app, info);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also reports --help and --version as exceptions, with exit code 0; app.exit prints
        // the text they ask for. Real errors give kExitUsage below, whatever code CLI11 assigns to
        // them.
        if (e.get_exit_code() == 0) return app.exit(e);
        std::cerr << "korvanta-cli: " << e.what() << "\nRun 'korvanta-cli --help' for usage.\n";
        return kExitUsage;
    }

    TCliContext context;
    // Tests stderr, not stdout, so redirecting the result lines to a file does not turn progress
    // off.
    context.ProgressOnStderr = ::isatty(STDERR_FILENO) == 1;
    if (app.got_subcommand("hide")) return RunHide(hide, context);
    if (app.got_subcommand("reveal")) return RunReveal(reveal, context);
    return RunInfo(info, context);
}

}  // namespace korvanta
