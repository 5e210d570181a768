#pragma once
// What korvanta-cli's subcommands share: the exit codes, the note on what the
// passphrase protects, the context a command runs in, and the two failures a
// command raises with a sentence that is complete as it stands (one for exit
// code 1, one for a usage error, exit code 2).
//
// Each subcommand is a file of its own (HideCommand, RevealCommand,
// InfoCommand): an options struct, a Setup function that binds the options to
// a CLI11 subcommand whose callback runs it, and a Run function that calls
// only the core. Run functions raise core errors; main turns them into one
// line on stderr (PrintableText of the sentence) and exit code 1.
//
// "-" stands for standard input where a command reads a picture or a secret,
// and for standard output after -o. Standard input carries one thing at a
// time; standard output never takes binary data on a terminal.
//
// info and reveal take several pictures. Each picture's failure is reported
// in its turn as main reports a failure, the others go on, and the command
// ends with exit code 1 when any failed (RunEachPicture, then the command's
// summary line).

#include <exception>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/Errors.h"
#include "seal/Container.h"

namespace korvanta {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The name that stands for standard input or output on the command line.
inline constexpr char kStandardStreamArgument[] = "-";

// What the passphrase protects and where it comes from, for every --help.
extern const char* const kPassphraseNote;

struct TCliContext {
    bool ProgressOnStderr = false;   // stderr is a terminal
    bool InputIsTerminal = false;    // stdin
    bool OutputIsTerminal = false;   // stdout
    // The key-derivation cost of the files a hide seals. Only the benchmark
    // lowers it, to time everything else a sealed hide does.
    TSealCost SealCost = kDefaultSealCost;
};

// A failure whose message is complete as it stands.
class ECliFailure : public EKorvantaError {
public:
    using EKorvantaError::EKorvantaError;
};

// A command line that cannot work as given, found by a command (CLI11 finds
// the others): exit code 2.
class ECliUsage : public EKorvantaError {
public:
    using EKorvantaError::EKorvantaError;
};

// Usage checks shared by the commands, each throwing ECliUsage.
// A picture is not typed on a terminal: argument "-" is refused there.
void RefusePictureFromTerminal(const std::string& argument, const TCliContext& context);
// -o - writes binary data, which a terminal does not take.
void RefuseBinaryToTerminal(const std::string& output, const TCliContext& context);
// Standard input carries what (the picture, the secret): the passphrase
// cannot come from it as well. what is marked with TrLater.
void RefusePassphraseFromCarriedInput(const std::optional<std::string>& passphraseFile, const char* what);

// "-" may stand for standard input once among a command's pictures.
void RefuseStandardInputTwice(const std::vector<std::string>& pictures);

// The one line on stderr that reports a failure: "korvanta-cli: " and the
// PrintableText of its message in the run's language (ErrorText).
void ReportFailure(const std::exception& failure);

// Runs work on each picture in turn; a picture whose work throws one of
// Korvanta's errors is reported with ReportFailure and the rest go on.
// Returns the pictures that failed, as given. Other exceptions (out of
// memory) end the batch.
std::vector<std::string> RunEachPicture(const std::vector<std::string>& pictures,
                                        const std::function<void(const std::string&)>& work);

// The pictures quoted and listed for a summary line: "a", "b".
std::string QuotedList(const std::vector<std::string>& pictures);

// Where a command's status lines go: stdout, or stderr when stdout carries data.
std::ostream& StatusStream(bool stdoutCarriesData);

// Puts std::cout on a buffer of korvanta-cli's own, which writes standard
// output with write(2) and keeps the cause of the first write that failed
// (the C library's buffer forgets it once it has given up).
void RouteStandardOutput();

// Flushes std::cout and closes standard output; throws ECliFailure, with the
// cause, when what was written there did not all arrive (a full disk, a
// closed pipe).
void FinishStandardOutput();

}  // namespace korvanta
