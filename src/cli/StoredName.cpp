/*
 * Decodes text one UTF-8 step at a time and judges or escapes it by what each step yields. The
 * checks and the printing share one decoder and one list of hostile code points, so they agree on
 * what is unfit to show. A stored name is first tested whole for plausibility, then cut to its
 * last path part, and that part is tested as a file name.
 */
#include "cli/StoredName.h"

#include <cstdint>
#include <cstdio>

#include "cli/Translate.h"

namespace korvanta {

namespace {

// One step through UTF-8: the code point at the front of text and its length
// in bytes, or nothing when the bytes there are not valid UTF-8 (then the
// first byte alone is taken as the step).
struct TUtf8Step {
    std::optional<char32_t> CodePoint;
    std::size_t Length = 1;
};

// text must not be empty, since its first byte is read unchecked. The lead byte fixes the length
// and gives the top bits, and each following byte adds six more: E2 80 AE gives 2, then 0x80, then
// 0x202E.
TUtf8Step NextCodePoint(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;  // the smallest code point of this length: below it the form is overlong
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07u, least = 0x10000;
    } else {
        return {};
    }
    if (text.size() < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80u) return {};
        value = (value << 6) | (byte(i) & 0x3Fu);
    }
    // The byte ranges alone let some bad forms through: E0 80 80 yields 0, below 0x800; ED A0 80
    // yields the surrogate 0xD800; F4 90 80 80 yields 0x110000.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
    return {value, length};
}

}  // namespace

bool IsHostileCodePoint(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

bool HasHostileCharacters(std::string_view text)
{
    while (!text.empty()) {
        const TUtf8Step step = NextCodePoint(text);
        if (!step.CodePoint || IsHostileCodePoint(*step.CodePoint)) return true;
        text.remove_prefix(step.Length);
    }
    return false;
}

bool IsPlausibleStoredName(std::string_view stored) { return !stored.empty() && !HasHostileCharacters(stored); }

const char* WhyNotAFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..") return TrLater("it names no file");
    if (name.front() == '.') return TrLater("it would make a hidden file");
    if (name.front() == '-') return TrLater("it would pass for an option");
    if (name.back() == ' ' || name.back() == '.') return TrLater("it ends in a blank or a dot");
    return nullptr;
}

std::optional<std::string> SanitizeStoredName(std::string_view stored)
{
    if (!IsPlausibleStoredName(stored)) return std::nullopt;
    // The cut comes before the file name check because it can leave a bad part: "a/.." leaves ".."
    // and "a/" leaves nothing, both refused below.
    if (const std::size_t cut = stored.find_last_of("/\\"); cut != std::string_view::npos)
        stored = stored.substr(cut + 1);
    if (WhyNotAFileName(stored) != nullptr) return std::nullopt;
    return std::string(stored);
}

std::string PrintableText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const TUtf8Step step = NextCodePoint(text);
        char escaped[12];
        // Backslash is escaped too, or a name spelling out \x1B would print just like an escaped
        // control. An invalid step is one byte long, so decoding resumes at the very next byte.
        if (!step.CodePoint || *step.CodePoint < 0x20 || *step.CodePoint == 0x7F || *step.CodePoint == '\\') {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(static_cast<std::uint8_t>(text[0])));
            out += escaped;
        } else if (IsHostileCodePoint(*step.CodePoint)) {
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(*step.CodePoint));
            out += escaped;
        } else {
            out.append(text.substr(0, step.Length));
        }
        text.remove_prefix(step.Length);
    }
    return out;
}

}  // namespace korvanta
