#pragma once
// The rules for names that come from outside, and the one way korvanta-cli
// prints any name or path.
//
// A stored name is chosen by whoever made the picture, and a wrong passphrase
// turns it into random bytes. korvanta-cli takes it for a file's name only
// when it reads plausibly (IsPlausibleStoredName): not empty, valid UTF-8, and
// free of the characters that change what a terminal or a file list shows
// (IsHostileCodePoint). A hide refuses to store a name that a reveal would not
// take. Before a plausible name names a file under its own name it passes
// through FileNameForStoredName, which keeps it inside its folder and refuses
// names that would hide the file, pass for an option or look like another.
//
// Every name and path korvanta-cli prints, on the terminal, in a message or in
// JSON, is PrintableText of it: nothing hostile reaches the terminal.

#include <optional>
#include <string>
#include <string_view>

namespace korvanta {

// C0 controls and DEL, C1 controls (U+0080 to U+009F), the bidirectional
// formatting characters (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to
// U+2069) and the line and paragraph separators U+2028 and U+2029.
bool IsHostileCodePoint(char32_t c);

// Whether text holds a hostile code point or bytes that are not UTF-8 (an
// overlong form, a surrogate, a code point above U+10FFFF, a cut sequence).
bool HasHostileCharacters(std::string_view text);

// Whether a stored name read from a picture reads as one a hide wrote: not
// empty, and no hostile characters. A name that does not is taken for the
// sign of a wrong passphrase.
bool IsPlausibleStoredName(std::string_view stored);

// Why a plausible name cannot name a file under its own name in a folder,
// or nullptr when it can (an English text marked for translation). Refused: "", "." and "..", a leading "." (a hidden
// file), a leading "-" (it passes for an option in the next command), a
// trailing blank or "." (it looks like another name).
const char* WhyNotAFileName(std::string_view name);

// The file name a stored name gives when the file is written under it: the
// part after the last "/" or "\", when the stored name is plausible and that
// part passes WhyNotAFileName; otherwise nothing. The result never contains
// "/" and never leaves the folder it is placed in.
std::optional<std::string> SanitizeStoredName(std::string_view stored);

// The text as it may be printed: valid UTF-8 with nothing hostile. Each byte
// that is not part of valid UTF-8, each C0 control, DEL and backslash becomes
// \xNN, and each other hostile code point \uNNNN; everything else is kept.
// Distinct texts stay distinct.
std::string PrintableText(std::string_view text);

}  // namespace korvanta
