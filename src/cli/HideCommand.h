#pragma once
// korvanta-cli hide COVER SECRET -o OUT: lays SECRET into the picture COVER
// (BMP or PNG) and writes the result as a new picture OUT, a PNG file when
// its name ends in ".png" and a BMP file otherwise (see CommandSupport.h).
// A picture with transparency written as BMP keeps its alpha values in the
// fourth byte of its pixels, with a warning that viewers ignore them there.
//
// By default the file is sealed (cli/Sealing.h): the record stores
// "sealed.kvs" and carries SECRET's full name (or --name NAME) and content,
// encrypted and authenticated under the passphrase. --plain lays the content
// as it is and stores the name shortened to 12 bytes. A name that a reveal
// would not take for one (empty, control characters, characters that turn
// text around, bytes that are not UTF-8) is refused before anything is
// written; a name that a reveal will not write a file under by itself (a
// leading "." or "-", say) is hidden with a note.
// COVER "-" and SECRET "-" read standard input (the secret then needs
// --name); OUT "-" writes standard output, in COVER's format, and the status
// line goes to stderr.

#include <optional>
#include <string>

#include "cli/CommandSupport.h"

namespace CLI {
class App;
}

namespace korvanta {

struct THideOptions {
    std::string Cover;
    std::string Secret;
    std::string Output;
    std::optional<std::string> Name;
    bool Plain = false;
    bool Force = false;
    bool EmptyPassphrase = false;
    std::optional<std::string> PassphraseFile;
};

// Adds the subcommand to app; its callback runs RunHide.
void SetupHide(CLI::App& app, THideOptions& options, const TCliContext& context);
void RunHide(const THideOptions& options, const TCliContext& context);

}  // namespace korvanta
