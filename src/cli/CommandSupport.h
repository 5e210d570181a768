#pragma once
// What korvanta-cli's subcommands share: the exit codes, the note on what the
// passphrase protects, the context a command runs in, the failure whose
// sentence is complete as it stands, a passphrase that is wiped when it goes,
// and the command line's rules for output files.
//
// Each subcommand is a file of its own (HideCommand, RevealCommand,
// InfoCommand): an options struct, a Setup function that binds the options to
// a CLI11 subcommand whose callback runs it, and a Run function that calls
// only the core. Run functions raise core errors; main turns them into one
// line on stderr and exit code 1.

#include <memory>
#include <optional>
#include <string>

#include "platform/Errors.h"

namespace korvanta {

class TOutputFile;

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// What the passphrase protects, for every --help.
extern const char* const kPassphraseNote;

struct TCliContext {
    bool ProgressOnStderr = false;  // stderr is a terminal
};

// A failure whose message is complete as it stands.
class ECliFailure : public EKorvantaError {
public:
    using EKorvantaError::EKorvantaError;
};

// A passphrase, overwritten when it goes out of scope.
class TPassphrase {
public:
    explicit TPassphrase(std::string text) : text_(std::move(text)) {}
    ~TPassphrase();
    TPassphrase(const TPassphrase&) = delete;
    TPassphrase& operator=(const TPassphrase&) = delete;
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// An output file of the command line: never an existing file without
// --force (force), never anything but a regular file, complete or absent.
// mode: see TOutputOptions::Mode. An existing file is refused with the
// command line's sentence naming --force, as the output is opened and again
// at CommitOutput.
std::unique_ptr<TOutputFile> OpenOutput(const std::string& path, bool force, std::optional<unsigned> mode);
void CommitOutput(TOutputFile& output);

// The permission bits of files that hold revealed content: the owner's alone.
inline constexpr unsigned kRevealedMode = 0600;

}  // namespace korvanta
