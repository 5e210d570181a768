#pragma once
// Where korvanta-cli takes the passphrase from, and how it holds it.
//
// Sources, in this order: the file named by --passphrase-file ("-" for
// standard input), the environment variable KORVANTA_PASSPHRASE, or the
// terminal, asked without echo. Never the command line, where other users
// can read it. Each source gives its first line: a leading UTF-8 byte-order
// mark and the line end (LF or CR LF) are not part of the passphrase, which
// is otherwise taken byte for byte, blanks included. A source that is a
// terminal (standard input on one, say) is asked like the prompt.
//
// Every failure to read a source fails the command: a passphrase is never
// made up from what could be read. One longer than kMaxPassphraseBytes is
// refused, never cut. A hide refuses the empty passphrase unless it is asked
// for (--empty-passphrase); a reveal takes it, as the desktop program can
// hide with one. On the terminal a hide asks twice and the two entries must
// be the same bytes; after three pairs that differ it gives up. Echo comes
// back when the prompt ends, also when a signal (Ctrl-C) ends the program
// there.
//
// The passphrase lives in guarded memory (TGuardedBytes) and nowhere else:
// it is read straight into it, and the environment variable is overwritten
// and removed from the environment as soon as it has been read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "seal/GuardedBytes.h"

namespace korvanta {

inline constexpr char kPassphraseVariable[] = "KORVANTA_PASSPHRASE";
inline constexpr std::size_t kMaxPassphraseBytes = 4096;

// A passphrase in guarded memory, wiped when it goes or at Clear.
class TPassphrase {
public:
    explicit TPassphrase(TGuardedBytes bytes) : bytes_(std::move(bytes)) {}
    std::string_view Text() const { return bytes_.View(); }
    const TGuardedBytes& Bytes() const { return bytes_; }
    bool Empty() const { return bytes_.Empty(); }
    void Clear() noexcept { bytes_.Clear(); }

private:
    TGuardedBytes bytes_;
};

struct TPassphraseRequest {
    std::optional<std::string> File;  // --passphrase-file
    bool Hiding = false;              // asks twice on a terminal; refuses "" unless AllowEmpty
    bool AllowEmpty = false;          // --empty-passphrase
};

// Throws ECliFailure (or the EInOutError of a failed read) with one sentence.
TPassphrase ObtainPassphrase(const TPassphraseRequest& request);

// The passphrase within what a source gave: its first line, without a
// leading byte-order mark and without the line end. Throws ECliFailure
// naming source when it is longer than kMaxPassphraseBytes.
std::span<const std::uint8_t> PassphraseOfLine(std::span<const std::uint8_t> bytes, std::string_view source);

}  // namespace korvanta
