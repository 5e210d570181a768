#include "cli/StoredName.h"

#include <cstdio>

namespace korvanta {

namespace {
bool isControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 32 || byte == 127;
}
}  // namespace

std::optional<std::string> SanitizeStoredName(std::string_view stored)
{
    if (const std::size_t cut = stored.find_last_of("/\\"); cut != std::string_view::npos)
        stored = stored.substr(cut + 1);
    std::string name;
    name.reserve(stored.size());
    for (const char c : stored) name.push_back(isControl(c) ? '_' : c);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

bool HasControlCharacters(std::string_view text)
{
    for (const char c : text)
        if (isControl(c)) return true;
    return false;
}

std::string PrintableName(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (isControl(c) || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escaped;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace korvanta
