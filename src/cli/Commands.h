#pragma once
// korvanta-cli's three commands. Each is an options struct, a Setup function
// that binds the options to a CLI11 subcommand, and a Run function that calls
// only the core library. Run functions raise core errors; main turns them into
// one line on stderr and exit code 1. Exit codes: 0 done, 1 failed, 2 wrong usage.

#include <cstdint>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace korvanta {

enum class TPixelFormat : std::uint8_t;

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// What the passphrase protects, for every --help.
extern const char* const kPassphraseNote;

struct TCliContext {
    bool ProgressOnStderr = false;  // stderr is a terminal
};

struct THideOptions {
    std::string Cover;
    std::string Secret;
    std::string Output;
    bool Force = false;
    std::optional<std::string> PassphraseFile;
};
void SetupHide(CLI::App& app, THideOptions& options);
int RunHide(const THideOptions& options, const TCliContext& context);

struct TRevealOptions {
    std::string Stego;
    std::optional<std::string> Output;
    std::optional<std::string> Directory;
    bool Force = false;
    std::optional<std::string> PassphraseFile;
};
void SetupReveal(CLI::App& app, TRevealOptions& options);
int RunReveal(const TRevealOptions& options, const TCliContext& context);

struct TInfoOptions {
    std::string Picture;
    bool Json = false;
};
void SetupInfo(CLI::App& app, TInfoOptions& options);
int RunInfo(const TInfoOptions& options, const TCliContext& context);

// The figures of the properties dialog, and what hiding can take.
struct TPictureFacts {
    int Width = 0;
    int Height = 0;
    int BitsPerPixel = 0;
    std::int64_t Memory = 0;    // pixel data alone: no row padding, palette or header
    std::int32_t Capacity = 0;  // C = (W x H x 3) div 8
    std::int64_t LargestFile = -1;  // C - 17, or -1 when not even an empty file fits
};
TPictureFacts FactsOf(int width, int height, TPixelFormat format);

// The whole program but its error trap: parses the command line (usage errors
// print their line and give kExitUsage) and runs the command, raising its errors.
int RunKorvantaCli(int argc, char** argv);

}  // namespace korvanta
