#pragma once
// Where korvanta-cli takes the passphrase from, in this order: the file named
// by --passphrase-file ("-" for standard input; its first line without the
// line end, at most 64 KiB; a pipe or terminal will do), the environment variable KORVANTA_PASSPHRASE, or the terminal,
// asked without echo (twice when hiding, and the two must agree by
// PassphraseConfirmed; the key comes from the first entry as typed). Never
// from the command line, where other users can read it.

#include <optional>
#include <string>

namespace korvanta {

inline constexpr char kPassphraseVariable[] = "KORVANTA_PASSPHRASE";

// Throws EKorvantaError with a clear sentence when no source gives one, the
// file cannot be read, or the two terminal entries do not agree.
std::string ObtainPassphrase(const std::optional<std::string>& passphraseFile, bool confirm);

}  // namespace korvanta
