#pragma once
// TCommandOutput: where a command's result goes, a file named with -o (or a
// file under its stored name) or standard output (-o -).
//
// A file is written through the platform's TOutputFile: never anything but a
// regular file, complete under its name or absent. An existing file is
// replaced only when the rules allow it (--force on a file named with -o);
// a file written under its stored name never replaces one, and the refusal
// says so and suggests -o. Revealed content takes mode 0600.
//
// Standard output takes the bytes as they come (Write), or, for a result
// written by position (a picture whose rows are put in place out of order),
// gathers them in memory and sends them at Commit. Either way a failed write
// is an EInOutError naming standard output.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace korvanta {

class TCommandOutput {
public:
    virtual ~TCommandOutput() = default;
    // The name in messages: the path as given, or "standard output".
    virtual const std::string& Name() const = 0;
    virtual bool IsStandardOutput() const = 0;
    // Appends all bytes.
    virtual void Write(std::span<const std::uint8_t> data) = 0;
    // Writes all bytes at offset, without moving where Write appends.
    virtual void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
    // Puts the result in place (a file) or sends what is held (standard output).
    virtual void Commit() = 0;
};

struct TOutputRules {
    bool Replace = false;               // --force: an existing regular file may be replaced
    bool UnderStoredName = false;       // the name came from the picture
    bool OneOfSeveral = false;          // one of several pictures revealed with -d, where -o names none
    std::optional<unsigned> Mode;       // see TOutputOptions::Mode
};

// Opens a file output at once, so that a taken name or an unwritable folder
// is said before any work. Throws ECliFailure for an existing file that may
// not be replaced, EInOutError for the rest.
std::unique_ptr<TCommandOutput> OpenFileOutput(const std::string& path, const TOutputRules& rules);

// Standard output; positional: WriteAt is used, so the bytes are held in
// memory (no more than the largest picture file) until Commit.
std::unique_ptr<TCommandOutput> OpenStandardOutput(bool positional);

// Opens "-" as standard output and anything else as a file.
std::unique_ptr<TCommandOutput> OpenOutput(const std::string& target, bool positional, const TOutputRules& rules);

// The permission bits of files that hold revealed content: the owner's alone.
inline constexpr unsigned kRevealedMode = 0600;

}  // namespace korvanta
