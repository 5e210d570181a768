#pragma once
// korvanta-cli hide COVER SECRET -o OUT: lays SECRET into the picture COVER
// and writes the result as a new BMP file OUT (see CommandSupport.h).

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
    bool Force = false;
    std::optional<std::string> PassphraseFile;
};

// Adds the subcommand to app; its callback runs RunHide.
void SetupHide(CLI::App& app, THideOptions& options, const TCliContext& context);
void RunHide(const THideOptions& options, const TCliContext& context);

}  // namespace korvanta
