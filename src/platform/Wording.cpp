#include "platform/Wording.h"

namespace korvanta {

std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values)
{
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 1] >= '0' && pattern[i + 1] <= '9' &&
            pattern[i + 2] == '}') {
            const auto n = static_cast<std::size_t>(pattern[i + 1] - '0');
            if (n < values.size()) {
                out.append(values.begin()[n]);
                i += 2;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

std::string TWording::operator()(const char* english)
{
    std::optional<std::string> translated = lookup_(english);
    if (!translated) {
        complete_ = false;
        return english;
    }
    return std::move(*translated);
}

std::string TWording::operator()(const char* english, std::initializer_list<std::string_view> values)
{
    return Fill((*this)(english), values);
}

}  // namespace korvanta
