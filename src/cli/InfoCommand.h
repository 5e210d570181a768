#pragma once
// korvanta-cli info PICTURE... [--json]: the figures of the properties dialog
// (engine/PictureFacts.h), and the file's format, as text or as one JSON object
// (see CommandSupport.h), for each picture in turn: blocks apart by a blank
// line, or JSON Lines (one object per line).
// The file's name is printed as PrintableText, in JSON too, so the JSON is
// valid UTF-8 whatever bytes the name holds. PICTURE "-" reads standard input.

#include <string>
#include <vector>

#include "cli/CommandSupport.h"

namespace CLI {
class App;
}

namespace korvanta {

struct TInfoOptions {
    std::vector<std::string> Pictures;
    bool Json = false;
};

// Adds the subcommand to app; its callback runs RunInfo.
void SetupInfo(CLI::App& app, TInfoOptions& options, const TCliContext& context);
void RunInfo(const TInfoOptions& options, const TCliContext& context);

}  // namespace korvanta
