#include "cli/HideCommand.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <sstream>

#include "cli/Passphrase.h"
#include "cli/PictureFile.h"
#include "cli/StoredName.h"
#include "cli/TerminalProgress.h"
#include "engine/FileContent.h"
#include "engine/Record.h"
#include "engine/Texts.h"
#include "keys/PRNG.h"
#include "platform/InputFile.h"
#include "platform/IoError.h"
#include "platform/OutputFile.h"

namespace korvanta {

void SetupHide(CLI::App& app, THideOptions& options, const TCliContext& context)
{
    CLI::App* hide = app.add_subcommand("hide", "Hide the file SECRET in the picture COVER and write the result as OUT");
    hide->add_option("COVER", options.Cover, "BMP picture to hide in (1, 4, 8, 16, 24 or 32 bits per pixel)")->required();
    hide->add_option("SECRET", options.Secret, "file to hide")->required();
    hide->add_option("-o,--output", options.Output, "BMP file to write (never replaced without --force)")->required();
    hide->add_flag("-f,--force", options.Force, "replace OUT if it exists");
    hide->add_option("--passphrase-file", options.PassphraseFile, "read the passphrase from FILE (- for standard input)");
    hide->footer(kPassphraseNote);
    hide->callback([&options, &context] { RunHide(options, context); });
}

void RunHide(const THideOptions& options, const TCliContext& context)
{
    const TInputFile cover(options.Cover);
    TPictureFile picture(cover);
    // Opened before the work, so that a taken name or an unwritable folder is
    // said at once; it shows under its name only when it is complete.
    const std::unique_ptr<TOutputFile> output = OpenOutput(options.Output, options.Force, std::nullopt);
    const auto size = static_cast<std::int64_t>(RegularFileSize(options.Secret));
    const std::int32_t capacity = CapacityOf(picture.Width(), picture.Height());
    const std::int64_t largest = LargestHideableSize(capacity);
    if (size > largest) {
        std::ostringstream message;
        message << kTooLargeText << ": \"" << options.Secret << "\" has " << size << " bytes, \"" << options.Cover
                << "\" takes " << (largest >= 0 ? "at most " + std::to_string(largest) + " bytes" : "no file at all")
                << " (capacity " << capacity << " bytes less " << kMaxHeaderBytes << " for the header).";
        throw ECliFailure(message.str());
    }

    const TPassphrase passphrase(ObtainPassphrase(options.PassphraseFile, true));
    // Opened now, after the passphrase, and read while it is laid in; a file
    // that grew meanwhile is refused.
    const TInputFile secret(options.Secret);
    if (secret.Size() > static_cast<std::uint64_t>(size))
        throw TooLargeError(options.Secret, secret.Size(), static_cast<std::uint64_t>(size));
    TFileContentSource content(secret);
    const std::string name = options.Secret.substr(options.Secret.find_last_of('/') + 1);

    TTerminalProgressHost host(context.ProgressOnStderr);
    host.SetLabel("hiding");
    TKeystream keystream;
    keystream.init_PRNG(passphrase.Text());
    // No flush to disk: it would make a hide cost many times a copy of the picture.
    picture.Hide(keystream, host, name, content.Size(), content, *output);
    keystream.Close_PRNG();
    CommitOutput(*output);
    host.Finish();

    std::cout << "Hidden: " << PrintableName(name) << " (" << content.Size() << " bytes, stored as \""
              << PrintableName(ShortenStoredName(name)) << "\") in " << options.Output << " ("
              << BitsPerPixel(picture.PixelFormat()) << " bits per pixel)\n";
}

}  // namespace korvanta
