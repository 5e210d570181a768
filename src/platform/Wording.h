#pragma once
// Wording: the core's messages are English patterns ("The file \"{0}\" cannot
// be {1}: {2}.") with names and figures set in by Fill. A front end words a
// message in its language through a TWording, which looks each pattern up in
// that front end's catalogue (po/<language>.po: korvanta-cli reads it through
// gettext, the desktop program has it built in) and remembers whether every
// pattern had a translation, so that a front end can fall back on the whole
// English sentence rather than show a line that is half one language and half
// another.

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace korvanta {

// Marks a text for extraction into the catalogues where it is stored before
// it is translated (a table of texts, a pattern the core hands on).
constexpr const char* TrLater(const char* english) { return english; }

// pattern with each "{0}" ... "{9}" replaced by that value; any other brace
// stays as it is.
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values);

class TWording {
public:
    // The translation of an English pattern, or nothing where the catalogue
    // has none.
    using TLookup = std::function<std::optional<std::string>(const char* english)>;

    explicit TWording(TLookup lookup) : lookup_(std::move(lookup)) {}

    // The pattern in the catalogue's words; english itself, and the wording
    // no longer complete, where the catalogue lacks it.
    std::string operator()(const char* english);
    // The same with values set in (Fill).
    std::string operator()(const char* english, std::initializer_list<std::string_view> values);
    // Whether every pattern asked for so far had a translation.
    bool Complete() const { return complete_; }

private:
    TLookup lookup_;
    bool complete_ = true;
};

}  // namespace korvanta
