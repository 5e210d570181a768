#pragma once
// The name stored in a picture comes from outside: whoever made the picture
// chose it, and a wrong passphrase turns it into random bytes. Before it names
// a file on disk it passes through SanitizeStoredName.

#include <optional>
#include <string>
#include <string_view>

namespace korvanta {

// A safe file name for a stored name, or nothing when none can be made: only
// the part after the last "/" or "\" is kept, control characters (below 32,
// and 127) become "_", and "", "." and ".." are refused. The result never
// contains "/" and never leaves the folder it is placed in.
std::optional<std::string> SanitizeStoredName(std::string_view stored);

// Whether a stored name holds characters below 32 or 127: a sign that the
// header was read with another passphrase than the one that wrote it.
bool HasControlCharacters(std::string_view text);

// The text with bytes below 32, 127 and the backslash shown as escapes, for
// printing a name that may hold anything.
std::string PrintableName(std::string_view text);

}  // namespace korvanta
