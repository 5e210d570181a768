#pragma once
// korvanta-cli reveal STEGO [-o FILE | -d DIR]: reads the hidden record of the
// picture STEGO and writes its content, under its stored name or as FILE
// (see CommandSupport.h). Revealed files are created with mode 0600.

#include <optional>
#include <string>

#include "cli/CommandSupport.h"

namespace CLI {
class App;
}

namespace korvanta {

struct TRevealOptions {
    std::string Stego;
    std::optional<std::string> Output;
    std::optional<std::string> Directory;
    bool Force = false;
    std::optional<std::string> PassphraseFile;
};

// Adds the subcommand to app; its callback runs RunReveal.
void SetupReveal(CLI::App& app, TRevealOptions& options, const TCliContext& context);
void RunReveal(const TRevealOptions& options, const TCliContext& context);

}  // namespace korvanta
