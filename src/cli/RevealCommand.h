#pragma once
// korvanta-cli reveal STEGO [-o OUT | -d DIR]: reads the hidden record of the
// picture STEGO and writes its content, as OUT (- for standard output) or
// under its stored name, into DIR or the working folder (see
// CommandSupport.h). Revealed files are created with mode 0600.
//
// reveal STEGO... -d DIR reveals several pictures, each under its own name
// into DIR, with one passphrase, asked before the first picture and kept
// until the last; a picture that fails does not stop the others, and a
// summary line ends the batch (on stderr, with exit code 1, when any failed).
// Several pictures need -d: each needs a name of its own, and a batch that
// spilled files into the working folder by accident would be hard to undo.
//
// A record whose header does not read plausibly (a size out of bounds, a
// stored name that IsPlausibleStoredName refuses) is taken for a wrong
// passphrase: nothing is written, unless --raw asks for the bytes read, which
// go only to a target named with -o. A file is written under its stored name
// only when the name passes SanitizeStoredName, and never over an existing
// file; --force replaces only an OUT named with -o. STEGO "-" reads standard
// input; with -o - the status line goes to stderr.

#include <optional>
#include <string>
#include <vector>

#include "cli/CommandSupport.h"

namespace CLI {
class App;
}

namespace korvanta {

struct TRevealOptions {
    std::vector<std::string> Stegos;
    std::optional<std::string> Output;
    std::optional<std::string> Directory;
    bool Force = false;
    bool Raw = false;
    std::optional<std::string> PassphraseFile;
};

// Adds the subcommand to app; its callback runs RunReveal.
void SetupReveal(CLI::App& app, TRevealOptions& options, const TCliContext& context);
void RunReveal(const TRevealOptions& options, const TCliContext& context);

}  // namespace korvanta
